// Software timer build of strovel: the defaults of TimerSizes.h (the
// reference build with 20 slots).
#pragma once

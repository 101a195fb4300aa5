// Software timer build of the unit tests: the defaults of TimerSizes.h (the
// reference build with 20 slots).
#pragma once

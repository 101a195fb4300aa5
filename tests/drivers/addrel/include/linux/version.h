/* Kernel version the stand-in build pretends to be: the board's 2.6.30 unless
 * STANDIN_LINUX_VERSION_CODE says otherwise. */
#ifndef ADDREL_STANDIN_LINUX_VERSION_H
#define ADDREL_STANDIN_LINUX_VERSION_H

#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#ifndef STANDIN_LINUX_VERSION_CODE
#define STANDIN_LINUX_VERSION_CODE KERNEL_VERSION(2, 6, 30)
#endif
#define LINUX_VERSION_CODE STANDIN_LINUX_VERSION_CODE

#endif

#include "ttySerial.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int gQuilMode = 0;

// The board's bus line discipline.
constexpr int kQuilLineDiscipline = 1;

// The argument checks of ttySerialInit report like the C library's assert,
// but must also hold in builds that define NDEBUG.
const char kSourceName[] = "../../../../Shared/Sources/linux/ttySerial";

[[noreturn]] void assertionFailed(const char* expression, unsigned line, const char* function) {
  fflush(stdout);
  fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
          kSourceName, line, function, expression);
  abort();
}

#define TTY_CHECK(expr, text) \
  do {                        \
    if (!(expr)) assertionFailed(text, __LINE__, "ttySerialInit"); \
  } while (0)

// Linux character-device majors of pseudo-terminals: the multiplexer
// (/dev/ptmx, 5:2), the old BSD masters and slaves, and the Unix98 masters
// and slaves.
bool isPtyDevice(dev_t device) {
  unsigned major_ = major(device);
  unsigned minor_ = minor(device);
  if (major_ == 5 && minor_ == 2) return true;
  if (major_ == 2 || major_ == 3) return true;
  return major_ >= 128 && major_ <= 143;
}
}  // namespace

void TTYSERIAL_SetQuilMode(int mode) { gQuilMode = mode; }
int TTYSERIAL_GetQuilMode() { return gQuilMode; }

bool TTYSERIAL_IsPseudoTerminal(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return isPtyDevice(info.st_rdev);
}

int ttySerialInit(const char* sTty, speed_t baud, tcflag_t flowControl) {
  TTY_CHECK(sTty != nullptr, "sTty != ((void *)0)");
  TTY_CHECK(B19200 == baud || B38400 == baud || B57600 == baud || B115200 == baud ||
                B230400 == baud,
            "0000016 == baud || 0000017 == baud || 0010001 == baud || 0010002 == baud || "
            "0010003 == baud");
  TTY_CHECK(0 == flowControl || CRTSCTS == flowControl,
            "0 == flowControl || 020000000000 == flowControl");

  int fd = open(sTty, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    printf("ttySerialInit: Couldn't open %s %d: %s\n", sTty, error, strerror(error));
    fflush(stdout);
    exit(1);
  }
  printf("ttySerialInit: Successfully opened %s\n", sTty);

  struct termios attributes;
  if (tcgetattr(fd, &attributes) != 0) {
    int error = errno;
    const char* format = gQuilMode ? "ttySerialInit Quil: tcgetattr (pre-SET) fail %d: %s\n"
                                   : "ttySerialInit: tcgetattr (pre-SET) fail %d: %s\n";
    printf(format, error, strerror(error));
    memset(&attributes, 0, sizeof attributes);
  }
  attributes.c_iflag = 0;
  attributes.c_oflag = 0;
  attributes.c_lflag = 0;
  attributes.c_cflag = baud | CS8 | CREAD | CLOCAL;
  // The bus mode never uses hardware flow control.
  if (!gQuilMode) attributes.c_cflag |= flowControl;
  // A pseudo-terminal keeps the standard discipline, whose select reports a
  // raw port readable only once VMIN bytes are waiting; the bus discipline
  // does not, so the bus port asks for 128 only where that discipline runs.
  const bool pseudoTerminal = TTYSERIAL_IsPseudoTerminal(fd);
  attributes.c_cc[VMIN] = gQuilMode && pseudoTerminal ? 1 : 128;
  attributes.c_cc[VTIME] = 0;
  cfsetispeed(&attributes, baud);
  cfsetospeed(&attributes, baud);

  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
    int error = errno;
    printf("ttySerialInit: tcsetattr fail %d: %s\n", error, strerror(error));
  }
  tcflush(fd, TCIFLUSH);

  fcntl(fd, F_SETFL, O_NONBLOCK);

  if (gQuilMode) {
    if (pseudoTerminal) {
      printf("ttySerialInit: %s is a pseudo-terminal, line discipline not set\n", sTty);
    } else {
      int discipline = kQuilLineDiscipline;
      int result = ioctl(fd, TIOCSETD, &discipline);
      if (result < 0) {
        int error = errno;
        printf("ttySerialInit: failed to set line disc, ioctl returned %i %d: %s\n", result, error,
               strerror(error));
      }
    }
  }
  fflush(stdout);
  return fd;
}

int TTYSERIAL_SetBaud(int fd, int baud) {
  speed_t speed;
  switch (baud) {
    case 38400: speed = B38400; break;
    case 57600: speed = B57600; break;
    case 115200: speed = B115200; break;
    default: speed = B19200; break;
  }
  struct termios attributes;
  if (tcgetattr(fd, &attributes) != 0) return -1;
  cfsetispeed(&attributes, speed);
  cfsetospeed(&attributes, speed);
  if (tcsetattr(fd, TCSANOW, &attributes) != 0) return -1;
  tcflush(fd, TCOFLUSH);
  return 0;
}

int TTYSERIAL_TimingValue(int kind, const uint8_t address[3]) {
  switch (kind) {
    case 1: return 900;
    case 2:
    case 6: return address[0] * 200 + 1000;
    case 3: return address[1] * 100 + 1000;
    case 4: return address[2] * 100 + 3000;
    default: return -1;
  }
}

int TTYSERIAL_RequestTiming(int fd, int value) {
  return ioctl(fd, TTYSERIAL_TIMING_REQUEST, &value);
}

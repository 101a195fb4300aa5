// The floor under the system's key-to-display time: the same road with
// nothing on it. A relay reads the bus (a pseudo-terminal) and sends what it
// reads to a TCP peer, the peer sends it straight back, and the relay writes
// that onto the bus again: busmerl's and strovel's roles, each a process of
// its own as they are, doing no work. The system benchmark times frames
// through it beside the keypad's keys, round by round.
//
//   echo_chain <bus>   bus: the far end of the pseudo-terminal
//
// Prints "ready" once both run; runs until it is signalled (the peer ends
// with it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 512;

// Both ends send each frame at once, as busmerl's link and strovel's server
// do: with Nagle's algorithm a frame could wait for the previous one's
// acknowledgement.
void sendAtOnce(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool copy(int from, int to) {
  char buffer[kBufferSize];
  const ssize_t count = read(from, buffer, sizeof buffer);
  if (count <= 0) return false;
  for (ssize_t sent = 0; sent < count;) {
    const ssize_t written = write(to, buffer + sent, static_cast<size_t>(count - sent));
    if (written <= 0) return false;
    sent += written;
  }
  return true;
}

[[noreturn]] void echoPeer(int listener) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int link = accept(listener, nullptr, nullptr);
  if (link < 0) _exit(1);
  sendAtOnce(link);
  while (copy(link, link)) {
  }
  _exit(0);
}

[[noreturn]] void relay(int bus, int link) {
  pollfd fds[] = {{bus, POLLIN, 0}, {link, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0 && !copy(bus, link)) _exit(1);
    if ((fds[1].revents & POLLIN) != 0 && !copy(link, bus)) _exit(1);
    if (((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP)) != 0) _exit(1);
  }
}

int listenOnLoopback(sockaddr_in& address) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener, 1) != 0) {
    return -1;
  }
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: echo_chain <bus>\n");
    return 2;
  }
  const int bus = open(argv[1], O_RDWR | O_NOCTTY);
  termios attributes{};
  if (bus < 0 || tcgetattr(bus, &attributes) != 0) {
    perror(argv[1]);
    return 1;
  }
  cfmakeraw(&attributes);
  tcsetattr(bus, TCSANOW, &attributes);

  sockaddr_in address;
  const int listener = listenOnLoopback(address);
  if (listener < 0) {
    perror("listen");
    return 1;
  }
  if (fork() == 0) echoPeer(listener);
  close(listener);
  const int link = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    perror("connect");
    return 1;
  }
  sendAtOnce(link);
  printf("ready\n");
  fflush(stdout);
  relay(bus, link);
}

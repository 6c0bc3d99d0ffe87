// placeholder: being written (links; waits with poll)
#include "AntiFreeze.h"
#include <poll.h>
namespace tarvik {
IcmpWaiter EventLoopWaiter() { return [](int fd, int ms) { pollfd p{fd, POLLIN, 0}; return ::poll(&p, 1, ms) > 0; }; }
}

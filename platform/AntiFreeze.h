// AntiFreeze: waits for a socket inside the Qt event loop, so the GUI stays serviced meanwhile.
#pragma once

#include "IcmpClient.h"

namespace tarvik {

// A waiter for IcmpClient::setWaiter that keeps the program's event loop running while the
// socket is awaited.
IcmpWaiter EventLoopWaiter();

} // namespace tarvik

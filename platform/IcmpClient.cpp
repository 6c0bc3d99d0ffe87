// placeholder: being written (links, does nothing)
#include "IcmpClient.h"
namespace tarvik {
struct IcmpClient::Impl {};
IcmpClient::IcmpClient() : d(new Impl) {}
IcmpClient::~IcmpClient() { delete d; }
void IcmpClient::Ping() { throw IcmpError("not yet"); }
void IcmpClient::setWaiter(IcmpWaiter) {}
}

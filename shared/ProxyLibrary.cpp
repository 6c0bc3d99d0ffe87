// ProxyLibrary: libproxy found with dlopen and dlsym, one proxy factory for the run.
#include "ProxyLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace tarvik {

namespace {

// The run-time name of the libproxy of Debian's package libproxy1v5 (its C interface since 0.4.16).
const char LibraryName[] = "libproxy.so.1";

struct Factory;
struct ProxyFunctions {
    Factory *(*factoryNew)() = nullptr;
    char **(*getProxies)(Factory *factory, const char *url) = nullptr;
    void (*freeProxies)(char **proxies) = nullptr;
    Factory *factory = nullptr; // kept for the run: it holds the loaded configuration modules
};

ProxyFunctions load()
{
    ProxyFunctions f;
    void *library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return f;
    f.factoryNew = reinterpret_cast<decltype(f.factoryNew)>(::dlsym(library, "px_proxy_factory_new"));
    f.getProxies = reinterpret_cast<decltype(f.getProxies)>(::dlsym(library, "px_proxy_factory_get_proxies"));
    f.freeProxies = reinterpret_cast<decltype(f.freeProxies)>(::dlsym(library, "px_proxy_factory_free_proxies"));
    if (f.factoryNew && f.getProxies && f.freeProxies)
        f.factory = f.factoryNew();
    return f;
}

} // namespace

QStringList SystemProxies(const QUrl &url)
{
    static std::once_flag once;
    static ProxyFunctions f;
    std::call_once(once, [] { f = load(); });
    // libproxy's factory may not be used by two threads at once.
    static std::mutex busy;
    std::lock_guard<std::mutex> lock(busy);
    if (!f.factory)
        return {QStringLiteral("direct://")};
    QStringList proxies;
    if (char **list = f.getProxies(f.factory, url.toEncoded().constData())) {
        for (char **p = list; *p; ++p)
            proxies << QString::fromUtf8(*p);
        f.freeProxies(list);
    }
    if (proxies.isEmpty())
        proxies << QStringLiteral("direct://");
    return proxies;
}

} // namespace tarvik

// CurlLibrary: finds libcurl's functions with dlopen and dlsym on first use.
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace tarvik {

namespace {

// The run-time name of the libcurl the program was built against (Debian: package libcurl4).
const char LibraryName[] = "libcurl.so.4";
const char MissingText[] = "The HTTP library libcurl could not be loaded: %1";

struct Loaded {
    CurlLibrary functions{};
    bool ok = false;
    QString error;
};

template<typename F>
bool take(void *library, const char *name, F &target, QString &error)
{
    target = reinterpret_cast<F>(::dlsym(library, name));
    if (!target && error.isEmpty())
        error = QString::fromLatin1(MissingText).arg(QString::fromLocal8Bit(::dlerror()));
    return target != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // Kept loaded for the rest of the run: libcurl's global state may not be torn down and set up
    // again safely.
    void *library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loaded.error = QString::fromLatin1(MissingText).arg(QString::fromLocal8Bit(::dlerror()));
        return loaded;
    }
    CurlLibrary &f = loaded.functions;
    QString &e = loaded.error;
    bool ok = take(library, "curl_global_init", f.global_init, e);
    ok = take(library, "curl_easy_strerror", f.easy_strerror, e) && ok;
    ok = take(library, "curl_easy_init", f.easy_init, e) && ok;
    ok = take(library, "curl_easy_setopt", f.easy_setopt, e) && ok;
    ok = take(library, "curl_easy_getinfo", f.easy_getinfo, e) && ok;
    ok = take(library, "curl_easy_pause", f.easy_pause, e) && ok;
    ok = take(library, "curl_easy_cleanup", f.easy_cleanup, e) && ok;
    ok = take(library, "curl_multi_init", f.multi_init, e) && ok;
    ok = take(library, "curl_multi_setopt", f.multi_setopt, e) && ok;
    ok = take(library, "curl_multi_add_handle", f.multi_add_handle, e) && ok;
    ok = take(library, "curl_multi_remove_handle", f.multi_remove_handle, e) && ok;
    ok = take(library, "curl_multi_socket_action", f.multi_socket_action, e) && ok;
    ok = take(library, "curl_multi_info_read", f.multi_info_read, e) && ok;
    ok = take(library, "curl_multi_cleanup", f.multi_cleanup, e) && ok;
    ok = take(library, "curl_slist_append", f.slist_append, e) && ok;
    ok = take(library, "curl_slist_free_all", f.slist_free_all, e) && ok;
    // The set-up runs on a thread of its own that has ended, all of it, when it returns. It sets
    // up the TLS library, which keeps state for the thread that does so and frees it only as that
    // thread ends; a thread of Qt's pool is detached and may still be ending when the program
    // exits, past the point where that state could be freed or checked.
    CURLcode setUp = CURLE_FAILED_INIT;
    if (ok)
        std::thread([&setUp, init = f.global_init] { setUp = init(CURL_GLOBAL_DEFAULT); }).join();
    if (ok && setUp != CURLE_OK) {
        ok = false;
        e = QString::fromLatin1(MissingText).arg(QStringLiteral("its set-up failed"));
    }
    loaded.ok = ok;
    return loaded;
}

const Loaded &loaded()
{
    static const Loaded once = load(); // thread-safe: the first post sets it up off the GUI thread
    return once;
}

} // namespace

const CurlLibrary *LoadCurl()
{
    const Loaded &l = loaded();
    return l.ok ? &l.functions : nullptr;
}

QString LoadCurlError()
{
    return loaded().error;
}

} // namespace tarvik

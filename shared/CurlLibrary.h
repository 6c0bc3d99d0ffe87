// CurlLibrary: libcurl loaded at the first post, so a program that never posts never maps it.
#pragma once

#include <QString>

#include <curl/curl.h>

namespace tarvik {

// The libcurl functions the form poster calls, taken from the library once it is loaded. The tray
// launcher posts only when the user sends a ticket, and libcurl brings some twenty libraries of
// its own (TLS, HTTP/2, IDN, compression, LDAP, SSH...): loading them on the first post keeps
// them out of every start and of the memory of a program that sits idle in the tray.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    const char *(*easy_strerror)(CURLcode code);
    CURL *(*easy_init)();
    CURLcode (*easy_setopt)(CURL *easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL *easy, CURLINFO info, ...);
    CURLcode (*easy_pause)(CURL *easy, int bitmask);
    void (*easy_cleanup)(CURL *easy);
    CURLM *(*multi_init)();
    CURLMcode (*multi_setopt)(CURLM *multi, CURLMoption option, ...);
    CURLMcode (*multi_add_handle)(CURLM *multi, CURL *easy);
    CURLMcode (*multi_remove_handle)(CURLM *multi, CURL *easy);
    CURLMcode (*multi_socket_action)(CURLM *multi, curl_socket_t socket, int events, int *running);
    CURLMsg *(*multi_info_read)(CURLM *multi, int *left);
    CURLMcode (*multi_cleanup)(CURLM *multi);
    struct curl_slist *(*slist_append)(struct curl_slist *list, const char *text);
    void (*slist_free_all)(struct curl_slist *list);
};

// Loads libcurl and runs its global set-up, once per process (safe from any thread); null when
// that failed, with the reason in LoadCurlError().
const CurlLibrary *LoadCurl();
QString LoadCurlError();

} // namespace tarvik

#pragma once

#include "net/httperror.h"

#include <curl/curl.h>

#include <optional>

// The libcurl functions that the transfers call, as found in the library.
struct CurlFunctions {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_free) free = nullptr;
};

// libcurl, opened with dlopen() on the first transfer instead of linked. Linked, Debian's libcurl
// and the ~28 libraries it needs (OpenSSL, GnuTLS, Kerberos, LDAP, ...) were loaded and relocated
// when the program started, and initialised on the GUI thread: about 8 ms of the window's first
// frame, and of every command, including the ones that make no request. Opened here, that cost
// falls on the thread of the first transfer (for the window, one of its request threads, which
// leaves the loader to the GUI thread at short intervals: see curllibrary.cpp). No library we
// could use does this for us, hence our own loader.
//
// instance() opens the library, looks up the functions below and runs curl_global_init() once,
// on whichever thread asks first; any thread may ask. Where that failed, failure() says why and
// every function is null.
class CurlLibrary : public CurlFunctions {
public:
    static const CurlLibrary& instance();

    const std::optional<HttpError>& failure() const { return m_failure; }

    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

private:
    CurlLibrary();
    std::optional<HttpError> load();

    std::optional<HttpError> m_failure;
};

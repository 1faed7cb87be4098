#include "net/curllibrary.h"

#include <csignal>
#include <dlfcn.h>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// The ABI that the headers describe; Debian's package libcurl4 provides it. 7.88 is the oldest
// release with every option the transfers set.
constexpr char libraryName[] = "libcurl.so.4";
constexpr char package[] = "libcurl4 (7.88 or newer)";

} // namespace

const CurlLibrary& CurlLibrary::instance()
{
    // Initialised once, by the first caller; the others wait for it.
    static const CurlLibrary library;
    return library;
}

CurlLibrary::CurlLibrary()
    : m_failure(load())
{
}

std::optional<HttpError> CurlLibrary::load()
{
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return HttpError { HttpError::Kind::Other,
            u"cannot load libcurl, which every request to the server needs: %1; install the "
            "package %2"_s.arg(QString::fromLocal8Bit(dlerror()), QString::fromLatin1(package)) };

    CurlFunctions found;
    const char* missing = nullptr;
    const auto resolve = [&](const char* name, auto& function) {
        if (missing)
            return;
        if (void* symbol = dlsym(handle, name))
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
        else
            missing = name;
    };
    resolve("curl_global_init", found.global_init);
    resolve("curl_easy_init", found.easy_init);
    resolve("curl_easy_setopt", found.easy_setopt);
    resolve("curl_easy_getinfo", found.easy_getinfo);
    resolve("curl_easy_cleanup", found.easy_cleanup);
    resolve("curl_easy_strerror", found.easy_strerror);
    resolve("curl_multi_init", found.multi_init);
    resolve("curl_multi_cleanup", found.multi_cleanup);
    resolve("curl_multi_add_handle", found.multi_add_handle);
    resolve("curl_multi_remove_handle", found.multi_remove_handle);
    resolve("curl_multi_perform", found.multi_perform);
    resolve("curl_multi_info_read", found.multi_info_read);
    resolve("curl_multi_poll", found.multi_poll);
    resolve("curl_multi_wakeup", found.multi_wakeup);
    resolve("curl_url", found.url);
    resolve("curl_url_set", found.url_set);
    resolve("curl_url_get", found.url_get);
    resolve("curl_url_cleanup", found.url_cleanup);
    resolve("curl_slist_append", found.slist_append);
    resolve("curl_slist_free_all", found.slist_free_all);
    resolve("curl_free", found.free);
    if (missing)
        return HttpError { HttpError::Kind::Other,
            u"the %1 found lacks %2, so it is not libcurl 7.88 or newer; install the package %3"_s
                .arg(QString::fromLatin1(libraryName), QString::fromLatin1(missing),
                    QString::fromLatin1(package)) };

    // The transfers set CURLOPT_NOSIGNAL (they run on several threads), which leaves a write to
    // a closed socket to raise SIGPIPE in the process; a server that hangs up must not end the
    // program.
    std::signal(SIGPIPE, SIG_IGN);
    if (const CURLcode code = found.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return HttpError { HttpError::Kind::Other,
            u"libcurl failed to start: %1"_s.arg(QString::fromUtf8(found.easy_strerror(code))) };
    static_cast<CurlFunctions&>(*this) = found;
    return std::nullopt;
}

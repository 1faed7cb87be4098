#include "net/curllibrary.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <string_view>
#include <thread>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// The ABI that the headers describe; Debian's package libcurl4 provides it. 7.88 is the oldest
// release with every option the transfers set.
constexpr char libraryName[] = "libcurl.so.4";
constexpr char package[] = "libcurl4 (7.88 or newer)";

// The libraries that libcurl needs, as the build found them, dependencies before the libraries
// that need them, separated by colons.
constexpr std::string_view dependencies = MORVANE_CURL_DEPENDENCIES;

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The dynamic loader holds one lock for the whole of a dlopen(), and the GUI thread needs it to
// load a Qt plugin, start a thread or register a thread-local destructor, all of which it does
// while it builds and first draws the window. Opened at once (with immediate binding), libcurl and
// its ~28 libraries held that lock for 10-15 ms, and the first frame waited for most of it. Opened
// one at a time, with a pause after each, the lock is free at short intervals (the largest,
// libcrypto, held it for some 3 ms with immediate binding): glibc's lock is not fair, so without
// the pause this thread takes it straight back before the waiting one has woken. Each library stays
// open; one that is missing is left to libcurl's own dlopen() to report.
//
// All of them are opened with lazy binding, as the loader opens the libraries a program is linked
// to: a function is looked up when it is first called, not each of the thousands these libraries
// import when they are opened (with RTLD_NOW every command took a millisecond longer).
void openDependenciesOneByOne()
{
    std::string_view rest = dependencies;
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string name(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))
            continue; // the program's own, such as the C library
        dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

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
    // The command line has no other thread to share the loader with.
    if (!onMainThread())
        openDependenciesOneByOne();
    void* handle = dlopen(libraryName, RTLD_LAZY | RTLD_LOCAL);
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

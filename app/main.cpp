#include "cli/commandline.h"
#include "generation/chatbot.h"
#include "window/windowentry.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// The GUI library lies beside the core library, in the build tree and in the installed one
// alike; the core library is where `chatbot` lives.
std::string guiLibraryPath()
{
    Dl_info info {};
    if (dladdr(static_cast<const void*>(&chatbot), &info) == 0 || info.dli_fname == nullptr)
        return MORVANE_GUI_LIBRARY;
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1))
        + MORVANE_GUI_LIBRARY;
}

int runWindow(int argc, char* argv[])
{
    const std::string path = guiLibraryPath();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "morvane: cannot load the window: %s\n", dlerror());
        return 1;
    }
    auto run = reinterpret_cast<decltype(&morvaneRunWindow)>(dlsym(library, "morvaneRunWindow"));
    if (run == nullptr) {
        std::fprintf(stderr, "morvane: %s has no window: %s\n", path.c_str(), dlerror());
        return 1;
    }
    // The library stays loaded to the end: Qt's own exit handlers run code from it.
    return run(argc, argv);
}

} // namespace

int main(int argc, char* argv[])
{
    // The settings have their initial values and `chatbot` exists before the mode is chosen
    // (both are program-wide objects of the core library).
    Q_UNUSED(chatbot);

    // Any argument at all, even one meant for the toolkit, selects command-line mode.
    if (argc > 1)
        return runCommandLine(argc, argv);
    return runWindow(argc, argv);
}

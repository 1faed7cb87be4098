#include "chatbot.h"
#include "commandline.h"
#include "ollamawindow.h"
#include "settings.h"
#include "windowplacement.h"

#include <QApplication>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // The settings have their initial values and `chatbot` exists before the mode is chosen
    // (both are program-wide objects of the core library).
    Q_UNUSED(chatbot);

    // Any argument at all, even one meant for the toolkit, selects command-line mode.
    if (argc > 1)
        return runCommandLine(argc, argv);

    QApplication app(argc, argv);
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(u"io.github.morvane.Morvane"_s);
    auto window = std::make_unique<OllamaWindow>();
    window->setWindowTitle(u"Morvane"_s);
    showCentred(*window);
    const int status = app.exec();
    window.reset(); // the window, and with it both threads, goes before the application object
    return status;
}

#include "window/windowentry.h"

#include "window/ollamawindow.h"
#include "window/qttranslations.h"
#include "window/runsettings.h"
#include "window/windowplacement.h"

#include <QApplication>

#include <memory>

using namespace Qt::StringLiterals;

int runWindow(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installQtTranslations(app);
    keepQtSettingsForTheRun();
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(u"io.github.morvane.Morvane"_s);
    auto window = std::make_unique<OllamaWindow>();
    window->setWindowTitle(u"Morvane"_s);
    showCentred(*window);
    const int status = app.exec();
    window.reset(); // the window, and with it both threads, goes before the application object
    return status;
}

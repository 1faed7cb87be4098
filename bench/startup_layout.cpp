// The main window's Designer layout in a QMainWindow, and nothing else: no handlers, no threads,
// no queries, none of the program's libraries (the answer view is compiled in). What the window
// costs beyond this is the program's own.

#include "firstframe.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameWatcher)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);
    window.setWindowTitle(u"Morvane"_s);
    window.show();
    return app.exec();
}

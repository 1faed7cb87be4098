// A bare QMainWindow of the main window's size, as small a Qt Widgets program as shows one: the
// yardstick of bench_startup.

#include "firstframe.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameWatcher)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(u"Morvane"_s);
    window.resize(984, 626);
    window.show();
    return app.exec();
}

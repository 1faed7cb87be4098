// The program's window as its entry shows it (runWindow), with nothing listening at the
// server address, so that the first version request fails at once.

#include "firstframe.h"
#include "settings/settings.h"
#include "window/windowentry.h"

using namespace Qt::StringLiterals;

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameWatcher)

int main(int argc, char** argv)
{
    server.set(u"http://127.0.0.1:9"_s);
    return runWindow(argc, argv);
}

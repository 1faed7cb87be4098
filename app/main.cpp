#include "cli/commandline.h"
#include "generation/chatbot.h"
#include "window/windowentry.h"

#include <QCoreApplication>

// One executable for both modes, linked to the core and GUI libraries alike. Loading Qt's GUI
// libraries costs the command line some milliseconds, which no user can feel; the program keeps
// no loader, linker or scheduling trick of its own for a gain under a tenth of a second.
int main(int argc, char* argv[])
{
    // The settings have their initial values and `chatbot` exists before the mode is chosen
    // (both are program-wide objects of the core library).
    Q_UNUSED(chatbot);

    // Any argument at all, even one meant for the toolkit, selects command-line mode.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return runCommandLine(argc, argv);
    }
    return runWindow(argc, argv);
}

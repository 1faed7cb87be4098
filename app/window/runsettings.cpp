#include "window/runsettings.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

void keepQtSettingsForTheRun()
{
    // Removed with its content when the program ends (the static's destruction at exit). Should
    // the temporary folder be unavailable, the settings stay where Qt keeps them.
    static QTemporaryDir folder(QDir::tempPath() + u"/morvane-settings-XXXXXX"_s);
    if (!folder.isValid())
        return;
    // On Unix the native format is the INI one, read from the same path; both are set so that
    // neither falls back to the user's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

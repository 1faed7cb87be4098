#include "window/runsettings.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

void keepQtSettingsForTheRun()
{
    // In the session's runtime folder where there is one (private to the user, in memory, and
    // emptied at logout, so that a run that was killed leaves nothing for long), else in the
    // temporary one; removed with its content when the program ends (the static's destruction at
    // exit). Should it not be made, the settings stay where Qt keeps them.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    static QTemporaryDir folder(
        (runtime.isEmpty() ? QDir::tempPath() : runtime) + u"/morvane-settings-XXXXXX"_s);
    if (!folder.isValid())
        return;
    // On Unix the native format is the INI one, read from the same path; both are set so that
    // neither falls back to the user's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

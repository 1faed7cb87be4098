#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// The real binary run to its end (or killed after 20 s): its exit status (-1 when it did not
// exit by itself), standard output and standard error.
struct MorvaneRun {
    int status = -1;
    QByteArray out;
    QByteArray err;

    static MorvaneRun of(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(MORVANE_BINARY));
        process.setArguments(arguments);
        process.start();
        process.closeWriteChannel();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError() };
    }
};

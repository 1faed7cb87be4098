/*
 * Runs the MORVANE_BINARY program as a child process and collects its exit code and output.
 * prepare() only configures the process; morvane() then starts it, feeds it and waits.
 */
#include "morvanerun.h"

#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

void prepare(QProcess& process, const QStringList& arguments, const QString& ollamaHost)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited value goes first, so a null host leaves the variable unset, while an empty one
    // sets it to empty.
    environment.remove(u"OLLAMA_HOST"_s);
    if (!ollamaHost.isNull())
        environment.insert(u"OLLAMA_HOST"_s, ollamaHost);
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(MORVANE_BINARY));
    process.setArguments(arguments);
}

Run morvane(const QStringList& arguments, const QString& ollamaHost,
    const std::function<void(QProcess&)>& setUp, StandardInput end, const QByteArray& input)
{
    QProcess process;
    prepare(process, arguments, ollamaHost);
    // After prepare(), so that the hook can override its settings before the start.
    if (setUp)
        setUp(process);
    process.start();
    if (!input.isEmpty())
        process.write(input);
    // Input already written is still delivered before the child sees end of file.
    if (end == StandardInput::Closed)
        process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    // A killed run ends as CrashExit, hence -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError() };
}

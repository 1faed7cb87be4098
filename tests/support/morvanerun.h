#pragma once

// The real binary started by a test: its environment, its standard input, and what it wrote and
// how it ended once it has.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

struct Run {
    int status = -1; // the exit code, or -1 where the process crashed or was killed
    QByteArray out;
    QByteArray err;
    QList<QByteArray> lines() const { return out.trimmed().split('\n'); }
};

// What becomes of the test's end of the binary's standard input, a pipe, once the binary has
// started and the input has been written to it.
enum class StandardInput {
    LeftOpen, // a read waits, as on a terminal that nobody types on
    Closed, // a read sees the end of the input
};

// The binary with these arguments, OLLAMA_HOST unset or `ollamaHost` (null: unset), not yet
// started.
void prepare(
    QProcess& process, const QStringList& arguments, const QString& ollamaHost = QString());

// The binary run to its end, killed after 20 s. `setUp` may redirect its streams before it
// starts; `input` is written to its standard input once it has, which then stays as `end` says.
Run morvane(const QStringList& arguments, const QString& ollamaHost = QString(),
    const std::function<void(QProcess&)>& setUp = {}, StandardInput end = StandardInput::LeftOpen,
    const QByteArray& input = QByteArray());

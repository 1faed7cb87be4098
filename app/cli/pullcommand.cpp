#include "cli/pullcommand.h"

#include "base/standardstream.h"
#include "pull/modelpull.h"
#include "pull/pullmeter.h"
#include "text/bytesize.h"
#include "text/durationtext.h"
#include "text/terminaltext.h"

#include <QElapsedTimer>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool write(const QString& text) { return StandardStream::err().write(text.toUtf8()); }

const DurationText::Units timeUnits { u"%1h"_s, u"%1m"_s, u"%1s"_s, {} };

// The status with what the server said of it, in inert text: "pulling dde5aa3fc5ff: 45% 900
// MB/2.0 GB 12 MB/s 1m20s" while a layer downloads.
QString describe(const PullMeter& meter, bool live)
{
    const PullProgress& latest = meter.latest();
    QString line = QString::fromUtf8(TerminalText::escaped(latest.status.toUtf8()));
    if (latest.total == 0)
        return line;
    const auto size = [](std::optional<double> bytes) { return ByteSize::text(bytes, u"unknown"); };
    if (!live)
        return line + u": "_s + size(latest.total);
    line += u": "_s;
    if (latest.completed && latest.total)
        line += u"%1% "_s.arg(PullMeter::percent(latest.completed, latest.total));
    line += size(latest.completed) + u'/' + size(latest.total);
    const PullMeter::Reading reading = meter.reading();
    if (reading.rate)
        line += u" %1/s"_s.arg(size(*reading.rate));
    if (reading.remaining)
        line += u' ' + DurationText::text(*reading.remaining, timeUnits);
    return line;
}

} // namespace

PullCommand::PullCommand(QString model)
    : m_model(std::move(model))
{
}

int PullCommand::run()
{
    const bool terminal = isatty(fileno(stderr)) == 1;
    PullMeter meter;
    ModelPull pull;
    QString status; // of the line on screen
    QElapsedTimer sinceDrawn;
    // Progress that cannot be written ends the pull at once (the server keeps what it has).
    const auto show = [&](const QString& text) {
        if (!write(text))
            pull.abort();
    };
    const auto result = pull.pull(m_model, [&](const PullProgress& progress) {
        meter.add(progress);
        const bool changed = progress.status != status;
        if (terminal) {
            // A new status keeps the line before; the same one redraws it, a few times a second.
            if (!changed && sinceDrawn.isValid() && sinceDrawn.elapsed() < 100
                && progress.completed != progress.total)
                return;
            sinceDrawn.start();
            show((changed && !status.isEmpty() ? u"\n"_s : u"\r"_s) + describe(meter, true)
                + u"\x1b[K"_s);
        } else if (changed) {
            show(describe(meter, false) + u'\n');
        }
        status = progress.status;
    });
    if (terminal && !status.isEmpty())
        write(u"\n"_s);
    if (!result) {
        write(u"morvane: "_s
            + QString::fromUtf8(
                TerminalText::escaped(result.error().message(Failure::Language::English).toUtf8()))
            + u'\n');
        return 1;
    }
    return 0;
}

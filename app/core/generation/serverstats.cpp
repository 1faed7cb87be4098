/*
 * Reads the figures of a stream's final JSON line and words them for the status bar, its tooltip
 * and the command line. fromLine() fills a plain value object; the other methods are const and
 * work from its fields alone, so they can be called in any order and as often as needed. A figure
 * that could not be read stays nullopt, passes through the rates as nullopt and drops its part of
 * the text, so a reader never sees a made-up 0.
 */
#include "generation/serverstats.h"

#include "json/jsonfigure.h"
#include "text/servertext.h"

#include <nlohmann/json.hpp>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// An absent member and one that JsonFigure does not accept both come back as nullopt; callers
// cannot tell them apart and need not.
std::optional<qint64> wholeMember(const nlohmann::json& object, const char* name)
{
    const auto member = object.find(name);
    return member == object.end() ? std::nullopt : JsonFigure::of(*member);
}

std::optional<double> rate(std::optional<qint64> count, std::optional<qint64> nanoseconds)
{
    // A duration of 0 would divide by zero, and a count of 0 says nothing about speed, so both
    // give no rate.
    if (!count || !nanoseconds || *count == 0 || *nanoseconds == 0)
        return std::nullopt;
    // Nanoseconds become seconds first: 44 tokens in 433'850'000 ns are 44 / 0.43385, about 101.4
    // per second.
    return double(*count) / (double(*nanoseconds) / 1e9);
}

QString seconds(qint64 nanoseconds) { return QString::number(double(nanoseconds) / 1e9, 'f', 2); }

// A duration as Go prints one: "1.061429875s", "433.85ms", "12µs".
QString goDuration(qint64 ns)
{
    // Nine decimals are always printed, so the text has a point at which the trimming of zeros
    // stops: 10 s goes from "10.000000000" to "10." and then "10", keeping the zero of the whole
    // number.
    const auto scaled = [](qint64 value, double unit, const QString& suffix) -> QString {
        QString text = QString::number(double(value) / unit, 'f', 9);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        return text + suffix;
    };
    // Tested from the largest unit down, each bound belonging to the larger unit: 1'000'000 ns is
    // "1ms", 999'999 ns is "999.999µs".
    if (ns >= 1'000'000'000)
        return scaled(ns, 1e9, u"s"_s);
    if (ns >= 1'000'000)
        return scaled(ns, 1e6, u"ms"_s);
    if (ns >= 1'000)
        return scaled(ns, 1e3, u"µs"_s);
    return QString::number(ns) + u"ns"_s;
}

} // namespace

ServerStats ServerStats::fromLine(QByteArrayView line)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object and so ends as empty stats below.
    const nlohmann::json object = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    ServerStats stats;
    if (!object.is_object())
        return stats;
    stats.totalDuration = wholeMember(object, "total_duration");
    stats.loadDuration = wholeMember(object, "load_duration");
    stats.promptEvalCount = wholeMember(object, "prompt_eval_count");
    stats.promptEvalDuration = wholeMember(object, "prompt_eval_duration");
    stats.evalCount = wholeMember(object, "eval_count");
    stats.evalDuration = wholeMember(object, "eval_duration");
    // The type is checked before get_ref(), which throws when the value is not a string.
    if (const auto reason = object.find("done_reason");
        reason != object.end() && reason->is_string())
        stats.doneReason
            = ServerText::line(QString::fromUtf8(reason->get_ref<const std::string&>()));
    return stats;
}

std::optional<double> ServerStats::evalRate() const { return rate(evalCount, evalDuration); }

std::optional<double> ServerStats::promptEvalRate() const
{
    return rate(promptEvalCount, promptEvalDuration);
}

std::optional<qint64> ServerStats::contextUsed() const
{
    // Without the prompt's size no total can be given, while a missing answer count just adds 0:
    // 26 prompt tokens with 44 answered make 70, alone they make 26.
    if (!promptEvalCount)
        return std::nullopt;
    return *promptEvalCount + evalCount.value_or(0);
}

QString ServerStats::label() const
{
    QStringList parts;
    if (const auto r = evalRate())
        parts.append(u"生成 %1 token/s"_s.arg(*r, 0, 'f', 1));
    if (const auto r = promptEvalRate())
        parts.append(u"提示 %1 token/s"_s.arg(*r, 0, 'f', 1));
    // A duration of 0 is left out here like a missing one; toolTip() and verboseText() do print
    // it.
    if (loadDuration && *loadDuration > 0)
        parts.append(u"加载 %1s"_s.arg(seconds(*loadDuration)));
    if (totalDuration && *totalDuration > 0)
        parts.append(u"总计 %1s"_s.arg(seconds(*totalDuration)));
    return parts.join(u" · "_s);
}

QString ServerStats::doneReasonLabel() const
{
    if (!doneReason || doneReason->isEmpty() || *doneReason == u"stop"_s)
        return {};
    // Ollama's runner ends with "stop" or "length"; a request that only loads or unloads the model
    // ends with "load" or "unload".
    const QString words = *doneReason == u"length"_s ? u"已达到长度上限"_s
        : *doneReason == u"load"_s                   ? u"模型已加载"_s
        : *doneReason == u"unload"_s                 ? u"模型已卸载"_s
                                                     : u"结束原因"_s;
    // Both texts go in with one arg() call, so a "%1" or "%2" inside the server's reason is not
    // taken for a placeholder.
    return u"%1 (%2)"_s.arg(words, ServerText::line(*doneReason, doneReasonChars));
}

QString ServerStats::toolTip() const
{
    QStringList lines;
    const auto count = [&](const char* name, std::optional<qint64> value) {
        if (value)
            lines.append(u"%1: %2 token(s)"_s.arg(QLatin1StringView(name)).arg(*value));
    };
    // Milliseconds below a second, seconds from there: read at a glance, with the digits that
    // tell runs apart.
    const auto duration = [&](const char* name, std::optional<qint64> value) {
        if (!value)
            return;
        // From where milliseconds would round to "1000.00".
        const bool inSeconds = *value >= 999'995'000;
        // 433'850'000 ns reads "433.85 ms"; 999'995'000 ns already reads "1.00 s".
        lines.append(u"%1: %2 %3"_s.arg(QLatin1StringView(name))
                         .arg(double(*value) / (inSeconds ? 1e9 : 1e6), 0, 'f', 2)
                         .arg(inSeconds ? u"s"_s : u"ms"_s));
    };
    duration("total_duration", totalDuration);
    duration("load_duration", loadDuration);
    count("prompt_eval_count", promptEvalCount);
    duration("prompt_eval_duration", promptEvalDuration);
    count("eval_count", evalCount);
    duration("eval_duration", evalDuration);
    return lines.join(u'\n');
}

QString ServerStats::verboseText() const
{
    QString text;
    const auto line = [&](const char* name, const QString& value) {
        // The negative width pads on the right to 21 characters, the length of the longest label,
        // "prompt eval duration:", so the values line up in one column.
        text += u"%1 %2\n"_s.arg(QLatin1StringView(name) + u':', -21).arg(value);
    };
    if (totalDuration)
        line("total duration", goDuration(*totalDuration));
    if (loadDuration)
        line("load duration", goDuration(*loadDuration));
    if (promptEvalCount)
        line("prompt eval count", u"%1 token(s)"_s.arg(*promptEvalCount));
    if (promptEvalDuration)
        line("prompt eval duration", goDuration(*promptEvalDuration));
    // Each rate follows the two figures it is worked out from, and is missing when either is
    // missing or 0, even though their own lines are printed.
    if (const auto r = promptEvalRate())
        line("prompt eval rate", u"%1 tokens/s"_s.arg(*r, 0, 'f', 2));
    if (evalCount)
        line("eval count", u"%1 token(s)"_s.arg(*evalCount));
    if (evalDuration)
        line("eval duration", goDuration(*evalDuration));
    if (const auto r = evalRate())
        line("eval rate", u"%1 tokens/s"_s.arg(*r, 0, 'f', 2));
    return text;
}

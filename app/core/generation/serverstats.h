#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The server's own figures for one answer, from the final line of its stream: token counts and
// durations in nanoseconds. Ollama leaves a member out when its value is 0 (a cached prompt has
// no prompt_eval_count), so each one may be missing.
struct ServerStats {
    std::optional<qint64> totalDuration;
    std::optional<qint64> loadDuration;
    std::optional<qint64> promptEvalCount;
    std::optional<qint64> promptEvalDuration;
    std::optional<qint64> evalCount;
    std::optional<qint64> evalDuration;
    // Why the model stopped ("stop", "length", "unload"), shortened to a line; a server that sends
    // no text there sends none.
    std::optional<QString> doneReason;

    bool operator==(const ServerStats&) const = default;

    // The figures of a final line, read from its JSON text; members that are missing or not
    // figures (JsonFigure) are left out.
    static ServerStats fromLine(QByteArrayView line);

    // Tokens per second; nullopt when the count or the duration is missing or 0.
    std::optional<double> evalRate() const;
    std::optional<double> promptEvalRate() const;
    // Tokens of the context that the answer leaves filled: the prompt's (the whole conversation,
    // for a chat) and the answer's. nullopt without a prompt count: an older server leaves it out
    // for a cached prompt, whose size is then unknown.
    std::optional<qint64> contextUsed() const;

    // For the window's status bar: "生成 101.4 token/s · 提示 541.0 token/s · 加载 0.56s · 总计
    // 1.06s", each figure left out that cannot be given; empty with none.
    QString label() const;
    // Why the model stopped, for the status bar, when it was not at its own end ("stop"):
    // "已达到长度上限 (length)", "模型已加载 (load)", "模型已卸载 (unload)", any other reason as
    // "结束原因 (REASON)", cut to doneReasonChars; empty for "stop" or none.
    QString doneReasonLabel() const;
    static constexpr qsizetype doneReasonChars = 40;
    // The counts and durations, one per line, under the server's own names: "eval_count: 44
    // token(s)", "eval_duration: 433.85 ms", "total_duration: 1.06 s".
    QString toolTip() const;
    // For the command line's --verbose, in the form `ollama run --verbose` prints.
    QString verboseText() const;
};

Q_DECLARE_METATYPE(ServerStats)

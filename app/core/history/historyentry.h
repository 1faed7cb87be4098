#pragma once

#include "generation/runoutcome.h"
#include "generation/serverstats.h"
#include "settings/generationsettings.h"

#include <QDateTime>
#include <QString>

// One answer of the session as the window showed it when it ended (completed, stopped or failed).
struct HistoryEntry {
    // The run's answer as the main window shows it: the question as asked, the model and the
    // server it went to, the status bar's figures and how it ended, an interrupted reply's
    // failure beginning "回答中断: ".
    static HistoryEntry of(const RunOutcome& outcome);

    QString question; // the prompt as asked; a picture question starts with "[图片 W×H]"
    QString input; // what the input box showed with it
    QString answer; // the answer as received, as the views last showed it
    QString model;
    QString server;
    QDateTime askedAt;
    double elapsed = 0; // seconds, as the status bar showed them
    double rate = 0; // lines of the stream a second from the sending, likewise
    RunEnd ending = RunEnd::Completed;
    QString failure; // why it failed, as the status bar gave it after "Ollama API: "
    ServerStats stats; // the server's own figures from its final line; none unless it completed
    GenerationSettings settings; // what it was asked with, to ask it again so
    bool greeting = false; // the window's greeting, which nobody asked

    // "耗时：1.20s (5.0 token/s)", the status bar's timing of the answer.
    QString timing() const;
    // How it ended, as the status bar said it: the timing, with " · 已停止" for a stopped one;
    // "失败: " and the reason, on one line, for a failed one.
    QString outcome() const;
    // For a list: "失败", "已停止", or the rate, the server's generation rate where it sent one
    // (the timing's rate counts from the sending, the model's loading included).
    QString rateText() const;
    // The server's figures as the status bar shows them, or empty.
    QString serverFigures() const { return stats.label(); }
    // The outcome followed by the server's figures, where there are any.
    QString figures() const;
    // The question's first line, for a list.
    QString firstLine() const;
    // Memory held by the texts, in bytes.
    qsizetype bytes() const;
};

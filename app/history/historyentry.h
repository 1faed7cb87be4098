#pragma once

#include "generation/serverstats.h"
#include "settings/generationsettings.h"

#include <QDateTime>
#include <QString>

// One answer of the session as the window showed it when it ended (finished, stopped or failed).
struct HistoryEntry {
    enum class Ending { Finished, Stopped, Failed };

    QString question; // the prompt as asked; a picture question starts with "[图片 W×H]"
    QString input; // what the input box showed with it
    // The answer as received, as the views last showed it. Kept in UTF-8: the history holds up
    // to 200 answers, and their text takes half the memory in UTF-8 that it takes in UTF-16.
    QByteArray answerUtf8;
    QString model;
    QString server;
    QDateTime askedAt;
    double elapsed = 0; // seconds, as the status bar showed them
    double rate = 0; // lines of the stream a second from the sending, likewise
    Ending ending = Ending::Finished;
    QString failure; // why it failed, as the status bar gave it after "Ollama API: "
    ServerStats stats; // the server's own figures from its final line; none unless it finished
    GenerationSettings settings; // what it was asked with, to ask it again so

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
    // "参数: 温度 0.2 · 种子 42", the settings it was asked with; empty when none was in use.
    QString settingsLine() const;
    // The question's first line, for a list.
    QString firstLine() const;
    QString answer() const { return QString::fromUtf8(answerUtf8); }
    void setAnswer(QStringView text);
    // Memory held by the texts, in bytes.
    qsizetype bytes() const;
};

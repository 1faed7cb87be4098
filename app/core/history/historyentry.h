#pragma once

#include "generation/runoutcome.h"
#include "generation/serverstats.h"
#include "settings/generationsettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One answer of the session as the window showed it when it ended (completed, stopped or failed):
// a question asked on its own, or one turn of a conversation.
struct HistoryEntry {
    // The run's answer as the main window shows it: the question as asked, the model and the
    // server it went to, the status bar's figures and how it ended, an interrupted reply's
    // failure beginning "回答中断: ".
    static HistoryEntry of(const RunOutcome& outcome);
    // The question as an entry names it: the prompt, after its picture's label for a picture
    // question.
    static QString questionOf(const Question& asked);

    QString question; // the prompt as asked; a picture question starts with "[图片 W×H]"
    QString input; // what the input box showed with it
    QString prompt; // as sent: the question without its picture's label
    QList<QByteArray>
        images; // sent with it, each a base64 PNG: a conversation put back sends them again
    // The answer as received, as the views last showed it. Kept in UTF-8: the history holds up
    // to 200 answers, and their text takes half the memory in UTF-8 that it takes in UTF-16.
    QByteArray answerUtf8;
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
    // A conversation's turn that another has taken the place of (asked again, edited, or failed
    // and followed by the next): kept for the record, no longer part of what the model is told.
    bool replaced = false;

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
    QString answer() const { return QString::fromUtf8(answerUtf8); }
    void setAnswer(QStringView text);
    // Memory held by the texts and pictures, in bytes.
    qsizetype bytes() const;
};

// The turns of a conversation (oldest first) that it went on from: those replaced left out.
QList<HistoryEntry> followedTurns(const QList<HistoryEntry>& turns);

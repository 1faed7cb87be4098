#pragma once

#include <QDateTime>
#include <QString>

// One answer of the session as the window showed it when it ended (finished, stopped or failed).
struct HistoryEntry {
    QString question; // the prompt as asked; a picture question starts with "[图片 W×H]"
    QString input; // what the input box showed with it
    QString answer; // the answer as received, as the views last showed it
    QString model;
    QString server;
    QDateTime askedAt;
    double elapsed = 0; // seconds, as the status bar showed them
    double rate = 0; // token/s, likewise
    QString serverFigures; // the server's own figures of the answer, as display text, or empty

    // "耗时：1.20s (5.0 token/s)", the status bar's line for the answer.
    QString timing() const;
    // The question's first line, for a list.
    QString firstLine() const;
    // Memory held by the texts, in bytes.
    qsizetype bytes() const;
};

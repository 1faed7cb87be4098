#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One answered turn of a conversation, as a follow-up sends it back to the model: what was
// asked, the pictures asked about with it, and the answer.
struct ChatTurn {
    QString prompt;
    QList<QByteArray> images; // each a base64 PNG, sent in the turn's user message
    QString answer; // as shown: a thinking section in its <think> tags

    // The answer as the model is told it said it: without its thinking section. A model's own
    // template leaves the reasoning of earlier turns out, and the context has no room to spare.
    QString sentAnswer() const;

    bool operator==(const ChatTurn&) const = default;
};

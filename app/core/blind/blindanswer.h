#pragma once

#include <QString>

#include <utility>

// An answer as a blind vote shows it, with nothing that tells which model wrote it beyond the
// text itself: the answer proper, and its thinking section as "思考过程" only where both answers
// of the pair have one (a model that thinks would be known by that alone). An empty thinking
// section (a thinking model asked not to think sends "<think>\n\n</think>") counts as none.
// White space around the answer and the thinking is dropped, as is the form in which the server
// sent the thinking.
struct BlindAnswer {
    QString thinking; // empty: none shown
    QString answer;

    bool operator==(const BlindAnswer&) const = default;

    // The two answers of a pair, each as received (a thinking section in its <think> tags).
    static std::pair<BlindAnswer, BlindAnswer> pair(const QString& a, const QString& b);

    // As Markdown for the answer view: "思考过程:", the thinking, a rule, then the answer; the
    // answer alone without thinking.
    QString markdown() const;
};

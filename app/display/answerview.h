#pragma once

#include <QTextEdit>

// The Markdown view of an answer. The answer is a model's output, text from outside the program:
// it must not decide which file or address the program opens. Every image, style sheet or other
// resource that the content names therefore gets a harmless placeholder, and nothing is read.
class AnswerView : public QTextEdit {
    Q_OBJECT

public:
    explicit AnswerView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    // A long answer's view holds parts of it folded away (see MarkdownUpdater): a selection
    // across them is copied with their Markdown, so that the copy holds every word.
    QMimeData* createMimeDataFromSelection() const override;
};

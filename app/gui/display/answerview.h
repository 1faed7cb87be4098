#pragma once

#include <QTextEdit>

#include <functional>
#include <optional>

// The Markdown view of an answer. The answer is a model's output, text from outside the program:
// it must not decide which file or address the program opens. Every image, style sheet or other
// resource that the content names therefore gets a harmless placeholder, and nothing is read.
class AnswerView : public QTextEdit {
    Q_OBJECT

public:
    explicit AnswerView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

    // The text that a copy of the selection from `from` to `to` holds, where the document does
    // not hold all of it (see MarkdownUpdater, which folds parts of long answers away); nullopt:
    // the document's own.
    using SelectionText = std::function<std::optional<QString>(int from, int to)>;
    void setSelectionText(SelectionText text) { m_selectionText = std::move(text); }

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    SelectionText m_selectionText;
};

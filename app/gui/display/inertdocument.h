#pragma once

#include <QTextDocument>

// A text document that loads nothing that its content names. Documents that render an answer
// off screen must not open the files or addresses the answer mentions any more than the view
// does: every image gets a transparent placeholder, every other resource an empty text.
class InertDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit InertDocument(QObject* parent = nullptr);

    // What a document that loads nothing gets for a resource of `type`.
    static QVariant placeholder(int type);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

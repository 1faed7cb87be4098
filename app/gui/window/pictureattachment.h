#pragma once

#include "window/picturequestion.h"

#include <QWidget>

#include <optional>

class QContextMenuEvent;
class QLabel;
class QMimeData;
class QTextEdit;

// The picture attached to the next question: pasted into the question box or dropped on the
// window, shown as a thumbnail with its size and a remove button (and why it would not be asked,
// where the window says so), hidden while there is none.
// It holds the picture made ready to be sent, with the limits of a copied picture: scaled down
// to 2048 pixels, refused when its PNG would exceed 16 MiB (the message goes to `refused`).
class PictureAttachment : public QWidget {
    Q_OBJECT
public:
    explicit PictureAttachment(QWidget* parent = nullptr);

    // Pictures pasted into `input` (its paste keys or menu) or dropped on it are attached;
    // a paste or a drop without a picture is left to it.
    void takeFrom(QTextEdit* input);
    // Pictures dropped anywhere on `target` are attached.
    void takeDropsOn(QWidget* target);

    const std::optional<PictureQuestion>& picture() const { return m_picture; }
    void attach(const PictureQuestion& picture);
    void clear();
    // Why the picture would not be asked (the model cannot see), beside it; empty: nothing.
    void setRefusal(const QString& why);

Q_SIGNALS:
    void refused(const QString& message);
    void attached();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A picture in `data` made ready, or nothing when `data` holds none. Files count only when
    // `files`: a copied file is pasted as its name, as before.
    static std::optional<Result<PictureQuestion>> pictureIn(const QMimeData* data, bool files);
    static bool holdsPicture(const QMimeData* data);
    static std::optional<QString> imageFile(const QMimeData* data);
    void pictureMenu(QContextMenuEvent* event);
    void take(const Result<PictureQuestion>& picture);

    std::optional<PictureQuestion> m_picture;
    QLabel* m_thumbnail = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_refusal = nullptr;
    QTextEdit* m_input = nullptr;
};

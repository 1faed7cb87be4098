#pragma once

#include <QPointer>
#include <QPushButton>

// A button of the status bar that comes and goes with what it acts on (停止 while an answer
// runs). A click does not take the keyboard from where the user was typing, and hidden while it
// has the keyboard (reached with Tab), it hands it to `keyboard` rather than to the next widget
// in the tab order, which would be the first of the window: the server's address, which the next
// key typed would replace.
class StatusButton : public QPushButton {
    Q_OBJECT
public:
    StatusButton(const QString& text, QWidget* keyboard, QWidget* parent);

    void setVisible(bool visible) override;

private:
    QPointer<QWidget> m_keyboard;
};

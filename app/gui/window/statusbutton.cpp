#include "window/statusbutton.h"

StatusButton::StatusButton(const QString& text, QWidget* keyboard, QWidget* parent)
    : QPushButton(text, parent)
    , m_keyboard(keyboard)
{
    setFocusPolicy(Qt::TabFocus);
}

void StatusButton::setVisible(bool visible)
{
    if (!visible && hasFocus()) {
        // A hidden question box (the clipboard watcher's mode) takes no keyboard: then nothing
        // has it, and the window's keys still work.
        if (m_keyboard && m_keyboard->isVisible())
            m_keyboard->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
    }
    QPushButton::setVisible(visible);
}

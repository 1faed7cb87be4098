/*
 * Each shortcut is connected straight to one of the signals, and no state is kept between key
 * presses.
 */
#include "window/askshortcuts.h"

#include <QShortcut>
#include <QWidget>

AskShortcuts::AskShortcuts(QWidget* question, QWidget* window)
    : QObject(window)
{
    // Qt tells Return from the keypad's Enter, so each needs its own shortcut; WidgetShortcut
    // limits both to the focused question box.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) })
        new QShortcut(keys, question, this, &AskShortcuts::ask, Qt::WidgetShortcut);
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter) })
        new QShortcut(keys, question, this, &AskShortcuts::followUp, Qt::WidgetShortcut);
    new QShortcut(
        QKeySequence(Qt::Key_Escape), window, this, &AskShortcuts::stop, Qt::WindowShortcut);
}

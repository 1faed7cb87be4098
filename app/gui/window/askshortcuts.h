#pragma once

#include <QObject>

class QWidget;

// The keys of every window that asks: Ctrl+Return (or Enter on the keypad) in its question box
// asks, as its button does, and Ctrl+Shift+Return asks it as the next turn of a conversation (where
// the window holds one); Escape anywhere in the window stops the running answer.
class AskShortcuts : public QObject {
    Q_OBJECT
public:
    // A child of `window`; `question` is in it.
    AskShortcuts(QWidget* question, QWidget* window);

Q_SIGNALS:
    void ask();
    void followUp();
    void stop();
};

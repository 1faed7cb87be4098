#include "window/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void showCentred(QWidget& window)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window.resize(window.size().boundedTo(available.size()));
    window.show();
    // The frame is known once the window is shown (where the platform reports one at all): the
    // window with its frame must fit too.
    const QSize frame = window.frameGeometry().size() - window.size();
    window.resize(window.size().boundedTo(available.size() - frame));
    // Centred by its own rectangle; a frame that would then stick out is pushed back in.
    const QPoint centred = available.center() - window.rect().center();
    const QSize outer = window.frameGeometry().size();
    window.move(qBound(available.left(), centred.x(), available.right() + 1 - outer.width()),
        qBound(available.top(), centred.y(), available.bottom() + 1 - outer.height()));
}

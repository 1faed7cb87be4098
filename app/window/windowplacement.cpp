#include "window/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Shrinks `window` so that it fits `available` with a frame of `frame` around it, and centres it
// by its own rectangle; a frame that would then stick out is pushed back in.
void place(QWidget& window, const QRect& available, const QMargins& frame)
{
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    window.resize(window.size().boundedTo(available.size() - frameSize));
    const QPoint centred = available.center() - window.rect().center();
    const QSize outer = window.size() + frameSize;
    window.move(qBound(available.left(), centred.x(), available.right() + 1 - outer.width()),
        qBound(available.top(), centred.y(), available.bottom() + 1 - outer.height()));
}

} // namespace

void showCentred(QWidget& window)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Placed before it is shown, so that it is laid out and drawn once, at its final size. The
    // platform window is created first: some platforms know its frame from then on.
    window.winId();
    place(window, available, window.windowHandle()->frameMargins());
    window.show();
    // Others report the frame only once the window is shown (where they report one at all): then
    // the window is placed again with it, and nothing changes where the frame was known.
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    place(window, available,
        QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom()));
}

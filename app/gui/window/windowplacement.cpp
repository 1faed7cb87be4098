#include "window/windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

// The window is placed by its frame: the title bar and borders that the window manager adds must
// lie within the screen's available area. On X11 that frame is known only once the window manager
// has reparented the mapped window and set _NET_FRAME_EXTENTS, which is after show() returns; so
// the window is placed once without it and again on the events of its platform window that follow
// (exposure, move, resize) once the frame is known. No clock is involved: where no frame ever
// comes (no window manager), the first placement stands.

namespace {

// The frame around `handle`, or none while it is not known: a platform that reads it from the
// window tree while the window manager is still reparenting the window reads negative margins.
QMargins knownFrame(const QWindow& handle)
{
    const QMargins frame = handle.frameMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

// Fits `window` and a frame of `frame` around it into `available` and centres the whole. Where
// even the window's least size does not fit (a small screen at a large scale), that least size is
// lowered to the room: its content is then squeezed, but its frame and title bar stay reachable.
void place(QWidget& window, const QRect& available, const QMargins& frame)
{
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = available.size() - frameSize;
    const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
    if (least.boundedTo(room) != least)
        window.setMinimumSize(least.boundedTo(room));
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    QRect outer(QPoint(), size + frameSize);
    outer.moveCenter(available.center());
    // Half a pixel of rounding in the centre must not push a frame that fills the room off it.
    outer.moveTopLeft(
        QPoint(qBound(available.left(), outer.left(), available.right() + 1 - outer.width()),
            qBound(available.top(), outer.top(), available.bottom() + 1 - outer.height())));
    // The client area, set directly: what move() means for a window whose frame is not yet known
    // differs between platforms.
    window.setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size));
}

// Places the window again once its frame is known: on the events of its platform window from its
// first exposure on, the window manager has framed it, while before that the frame read may be
// the half-built one of its reparenting, with a null or wrong size. Done once the frame lies within
// the area; a window manager that keeps putting it elsewhere has the last word after a few tries.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget& window, const QRect& available)
        : QObject(&window)
        , m_window(window)
        , m_available(available)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
            check(*static_cast<QWindow*>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void check(QWindow& handle)
    {
        const QMargins frame = knownFrame(handle);
        if (!handle.isExposed() || frame.isNull())
            return;
        // A maximised or full-screen window is the window manager's to place.
        const bool managed = m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (managed || m_available.contains(handle.geometry().marginsAdded(frame))
            || ++m_tries > 3) {
            handle.removeEventFilter(this);
            deleteLater();
            return;
        }
        place(m_window, m_available, frame);
    }

private:
    QWidget& m_window;
    const QRect m_available;
    int m_tries = 0;
};

} // namespace

void showCentred(QWidget& window)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Placed before it is shown, so that it is laid out and drawn at its size. The platform
    // window is created first: some platforms know its frame from then on.
    window.winId();
    const QMargins frame = knownFrame(*window.windowHandle());
    place(window, available, frame);
    if (frame.isNull())
        window.windowHandle()->installEventFilter(new FramePlacer(window, available));
    window.show();
}

#pragma once

class QWidget;

// Shows a top-level window centred on the primary screen with its frame (the window manager's
// title bar and borders) within the screen's available area, shrunk where it does not fit (a
// small screen, or a large scale factor), so that its title bar and the controls at its top stay
// reachable. Where the frame is known only after the window is mapped, the window is placed
// again when it becomes known.
void showCentred(QWidget& window);

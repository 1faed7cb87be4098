#pragma once

class QWidget;

// Shows a top-level window centred on the primary screen, shrunk first where its size does not
// fit the screen's available area (a small screen, or a large scale factor), so that its title
// bar and the controls at its top stay reachable.
void showCentred(QWidget& window);

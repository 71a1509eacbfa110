#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QScrollArea;
class QWidget;

namespace quarvel::ui {

// The frame the desktop puts around `window` (in points): its own once the desktop has framed
// it; before that, room for a title bar and thin borders as the window's style tells.
QMargins frameOf(const QWidget& window);

// Where a window whose frame is `outer` large and wants to be at `at` lies within `free`:
// moved only as far as needed; a window larger than `free` keeps its top-left corner in it.
QPoint keptWithin(const QRect& free, QSize outer, QPoint at);

// A place (the frame's rectangle) beside `other` (another window's frame) within `free` for a
// window with frame margins `frame` whose client area is best `wanted` large and at least
// `least`: on the side of `other` with the most room for it (right, left, below or above), as
// large as that side allows up to `wanted`, next to `other`. None when no side has room for
// `least`.
std::optional<QRect> placeBeside(const QRect& free, const QRect& other, QSize wanted, QSize least,
                                 QMargins frame);

// Keeps a window whose controls lie at fixed places on a client area of a fixed size within
// the free area of its screen. Where the screen has room, the window is exactly the client
// area. On a screen too small for it (e.g. 1280 x 1024 at twice the scale, 640 x 512 points)
// the window is made as large as the free area allows and the client area scrolls inside the
// scroll area, which is the window's only child.
//
// The window and the scroll area must outlive the object.
class WindowFitter {
public:
    WindowFitter(QWidget& window, QScrollArea& scrollArea, QSize clientSize);

    // Sizes the window for room (the free area of its screen less the window's frame, in
    // points): the whole client area where it fits, else as large as room allows, with a
    // scroll bar for each direction that does not fit.
    void fitInto(QSize room);

    // fitInto the window's screen, and the window moved into that screen's free area, frame
    // and all: when the window is created, when the desktop frames it, when it moves to
    // another screen.
    void fitToScreen();

    // From the window's moveEvent: fitted again once the desktop has framed it (or framed it
    // anew), with the real frame.
    void moved();

private:
    QWidget& m_window;
    QScrollArea& m_scrollArea;
    QSize m_clientSize;
    QMargins m_fittedToFrame;  // the desktop's frame the window was last fitted to
};

}  // namespace quarvel::ui

#include "ui/window_fitter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace quarvel::ui {

WindowFitter::WindowFitter(QWidget& window, QScrollArea& scrollArea, QSize clientSize)
    : m_window(window), m_scrollArea(scrollArea), m_clientSize(clientSize) {}

void WindowFitter::fitInto(QSize room) {
    // Each scroll bar takes room from the other direction, so a bar for one may call for the
    // other.
    const int bar =
        m_scrollArea.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_scrollArea);
    bool across = m_clientSize.width() > room.width();
    bool down = m_clientSize.height() + (across ? bar : 0) > room.height();
    across = m_clientSize.width() + (down ? bar : 0) > room.width();
    down = m_clientSize.height() + (across ? bar : 0) > room.height();
    const QSize wanted(m_clientSize.width() + (down ? bar : 0),
                       m_clientSize.height() + (across ? bar : 0));
    // Never so small that a scroll bar has no room to work.
    const QSize least(4 * bar, 4 * bar);
    m_window.setFixedSize(wanted.boundedTo(room).expandedTo(least));
    m_scrollArea.setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    m_scrollArea.setVerticalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void WindowFitter::fitToScreen() {
    const QScreen* screen = m_window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The frame the desktop puts around the window, once it has; before that, room for a
    // title bar and thin borders.
    const QWindow* handle = m_window.windowHandle();
    QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.isNull()) {
        const int title =
            m_window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &m_window);
        const int border =
            m_window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &m_window);
        frame = QMargins(border, title, border, border);
    } else {
        m_fittedToFrame = frame;
    }
    fitInto(free.size().shrunkBy(frame));
    // Before it is shown, centred in the free area; afterwards where it is. Either way moved
    // only as far as needed to lie within the free area, frame and all (a window's position
    // is that of its frame).
    const QSize outer = m_window.size().grownBy(frame);
    QPoint at = m_window.isVisible() ? m_window.pos() : free.center() - m_window.rect().center();
    at.setX(std::max(std::min(at.x(), free.right() + 1 - outer.width()), free.left()));
    at.setY(std::max(std::min(at.y(), free.bottom() + 1 - outer.height()), free.top()));
    if (at != m_window.pos()) m_window.move(at);
}

void WindowFitter::moved() {
    if (const QWindow* handle = m_window.windowHandle();
        handle && !handle->frameMargins().isNull() && handle->frameMargins() != m_fittedToFrame)
        fitToScreen();
}

}  // namespace quarvel::ui

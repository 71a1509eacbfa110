#include "ui/window_fitter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace quarvel::ui {

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (!frame.isNull()) return frame;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &window);
    return {border, title, border, border};
}

// A window's position is that of its frame.
QPoint keptWithin(const QRect& free, QSize outer, QPoint at) {
    at.setX(std::max(std::min(at.x(), free.right() + 1 - outer.width()), free.left()));
    at.setY(std::max(std::min(at.y(), free.bottom() + 1 - outer.height()), free.top()));
    return at;
}

std::optional<QRect> placeBeside(const QRect& free, const QRect& other, QSize wanted, QSize least,
                                 QMargins frame) {
    // The free area on each side of `other`, the whole height or width of `free`.
    const QRect sides[] = {
        QRect(QPoint(other.right() + 1, free.top()), free.bottomRight()),
        QRect(free.topLeft(), QPoint(other.left() - 1, free.bottom())),
        QRect(QPoint(free.left(), other.bottom() + 1), free.bottomRight()),
        QRect(free.topLeft(), QPoint(free.right(), other.top() - 1)),
    };
    std::optional<QRect> best;
    long bestArea = 0;
    for (int i = 0; i < 4; ++i) {
        const QRect side = sides[i].intersected(free);
        if (side.isEmpty()) continue;
        const QSize room = side.size().shrunkBy(frame);
        if (room.width() < least.width() || room.height() < least.height()) continue;
        const QSize client = wanted.boundedTo(room);
        const long area = long(client.width()) * client.height();
        if (best && area <= bestArea) continue;
        const QSize outer = client.grownBy(frame);
        // Next to `other`: against its edge, level with it where the side allows.
        QPoint at = i == 0   ? QPoint(side.left(), other.top())
                    : i == 1 ? QPoint(side.right() + 1 - outer.width(), other.top())
                    : i == 2 ? QPoint(other.left(), side.top())
                             : QPoint(other.left(), side.bottom() + 1 - outer.height());
        best = QRect(keptWithin(side, outer, at), outer);
        bestArea = area;
    }
    return best;
}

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
    const QMargins frame = frameOf(m_window);
    if (const QWindow* handle = m_window.windowHandle(); handle && !handle->frameMargins().isNull())
        m_fittedToFrame = frame;
    fitInto(free.size().shrunkBy(frame));
    // Before it is shown, centred in the free area; afterwards where it is.
    const QSize outer = m_window.size().grownBy(frame);
    const QPoint wanted =
        m_window.isVisible() ? m_window.pos() : free.center() - m_window.rect().center();
    const QPoint at = keptWithin(free, outer, wanted);
    if (at != m_window.pos()) m_window.move(at);
}

void WindowFitter::moved() {
    if (const QWindow* handle = m_window.windowHandle();
        handle && !handle->frameMargins().isNull() && handle->frameMargins() != m_fittedToFrame)
        fitToScreen();
}

}  // namespace quarvel::ui

#include "ui/speed_chart.h"

#include <QPainter>
#include <QPen>

#include "ui/ui_fonts.h"

namespace quarvel::ui {

namespace {

constexpr int kSpeedAxisTop = 110;   // stands for 120 km/h
constexpr int kTimeAxisRight = 670;  // stands for 31 s
constexpr int kGuide50 = 250;
constexpr int kGuide100 = 150;
constexpr int kTickHalf = 5;
constexpr int kLabelCellHeight = 12;

// Text with its top-left corner at (x, y), the cell's background filled cream as the chart's
// text output does.
void textAt(QPainter& painter, int x, int y, const QString& text) {
    const QRect box(x, y, painter.fontMetrics().horizontalAdvance(text), kLabelCellHeight);
    painter.fillRect(box, QColor::fromRgb(SpeedChart::kCream));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QPen blackPen(Qt::PenStyle style) {
    QPen pen(Qt::black, 1, style);
    pen.setCosmetic(true);
    return pen;
}

}  // namespace

SpeedChart::SpeedChart(const QFont& labelFont, QSize canvasSize)
    : m_image(canvasSize, QImage::Format_ARGB32_Premultiplied),
      m_labelFont(fontWithCellHeight(
          labelFont.families().isEmpty() ? QStringList{labelFont.family()} : labelFont.families(),
          kLabelCellHeight)) {
    m_image.fill(Qt::transparent);
}

// Lines include both end points (Qt's convention), so a tick reaches 5 pixels to either side
// of its axis; the background rectangle leaves out its right and bottom edges.
void SpeedChart::DrawChartGrid() {
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // 1. The background wipes whatever was drawn before.
    painter.fillRect(kBackground, QColor::fromRgb(kCream));

    // 2. Speed axis and time axis in one stroke.
    painter.setPen(blackPen(Qt::SolidLine));
    const QPoint axes[] = {{kOrigin.x(), kSpeedAxisTop}, kOrigin, {kTimeAxisRight, kOrigin.y()}};
    painter.drawPolyline(axes, 3);

    // 3. Dotted guide lines at 50 and 100 km/h.
    painter.setPen(blackPen(Qt::DotLine));
    painter.drawLine(kOrigin.x(), kGuide50, kTimeAxisRight, kGuide50);
    painter.drawLine(kOrigin.x(), kGuide100, kTimeAxisRight, kGuide100);

    // 4.-6. Ticks and labels: every 10 km/h up the speed axis, every second along the time
    // axis. The labels are left-aligned, so "110" reaches further right than "10".
    painter.setFont(m_labelFont);
    for (int i = 1; i <= 11; ++i) {
        const int y = kOrigin.y() - 20 * i;
        painter.setPen(blackPen(Qt::SolidLine));
        painter.drawLine(kOrigin.x() - kTickHalf, y, kOrigin.x() + kTickHalf, y);
        textAt(painter, kSpeedLabelX, y - kTickHalf, QString::number(10 * i));
    }
    for (int n = 1; n <= 30; ++n) {
        const int x = kOrigin.x() + 20 * n;
        painter.setPen(blackPen(Qt::SolidLine));
        painter.drawLine(x, kOrigin.y() - kTickHalf, x, kOrigin.y() + kTickHalf);
        textAt(painter, x - kTickHalf, kTimeLabelY, QString::number(n));
    }

    // 7. The next curve starts at the origin.
    m_pen = kOrigin;
}

QPoint SpeedChart::SamplePoint(const TSample& sample) {
    return {kOrigin.x() + sample.Time / 5, kOrigin.y() - 2 * sample.Speed};
}

QRect SpeedChart::PlotTo(QPoint point) {
    {
        QPainter painter(&m_image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(blackPen(Qt::SolidLine));
        painter.drawLine(m_pen, point);
    }
    const QRect changed = QRect(m_pen, point).normalized().adjusted(-1, -1, 1, 1);
    m_pen = point;
    return changed;
}

void SpeedChart::Paint(QPainter& painter, const QRect& dirty) const {
    const QRect area = dirty.intersected(m_image.rect());
    if (!area.isEmpty()) painter.drawImage(area, m_image, area);
}

}  // namespace quarvel::ui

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

// One client pixel wide at every scale: at a ratio of 1 the thin (cosmetic) pen the chart has
// always drawn with, at other ratios a pen one client pixel wide, which the painter widens to
// the ratio's device pixels. A dotted line keeps its dots and gaps of one and two client
// pixels, as the pattern counts in pen widths.
QPen blackPen(Qt::PenStyle style, qreal ratio) {
    QPen pen(Qt::black, 1, style);
    pen.setCosmetic(ratio == 1);
    // The axes' corner and the curve's bends filled out, as a 1-pixel line has them.
    if (ratio != 1) pen.setJoinStyle(Qt::MiterJoin);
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

void SpeedChart::SetDevicePixelRatio(qreal ratio) {
    if (!(ratio > 0) || ratio == m_image.devicePixelRatio()) return;
    const QSize client = m_image.deviceIndependentSize().toSize();
    m_image = QImage(client * ratio, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    std::vector<QPoint> curve;
    curve.swap(m_curve);
    if (m_gridDrawn)
        DrawChartGrid();
    else
        m_pen = kOrigin;
    for (const QPoint point : curve) PlotTo(point);
}

// A 1-pixel line at whole client coordinates is drawn by Qt on the pixels right of and below
// it; a wider line is centred on it, which at twice the scale would put it half a client
// pixel up and left, across two client pixels' device pixels. Lines are therefore drawn half
// a client pixel down and right at any ratio but 1, where the drawing stays exactly as it
// always was.
void SpeedChart::strokeMode(QPainter& painter) const {
    const qreal ratio = m_image.devicePixelRatio();
    painter.resetTransform();
    if (ratio != 1) painter.translate(0.5, 0.5);
}

void SpeedChart::fillMode(QPainter& painter) {
    painter.resetTransform();
}

// Lines include both end points (Qt's convention), so a tick reaches 5 pixels to either side
// of its axis; the background rectangle leaves out its right and bottom edges.
void SpeedChart::DrawChartGrid() {
    const qreal ratio = m_image.devicePixelRatio();
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // 1. The background wipes whatever was drawn before.
    fillMode(painter);
    painter.fillRect(kBackground, QColor::fromRgb(kCream));

    // 2. Speed axis and time axis in one stroke.
    strokeMode(painter);
    painter.setPen(blackPen(Qt::SolidLine, ratio));
    const QPoint axes[] = {{kOrigin.x(), kSpeedAxisTop}, kOrigin, {kTimeAxisRight, kOrigin.y()}};
    painter.drawPolyline(axes, 3);

    // 3. Dotted guide lines at 50 and 100 km/h. At ratios other than 1 the dots get flat ends
    // (the square ends that solid lines need would lengthen each dot by a client pixel) and
    // are shifted down only, so that the first dot starts on the axis as at a ratio of 1.
    QPen dotted = blackPen(Qt::DotLine, ratio);
    if (ratio != 1) {
        dotted.setCapStyle(Qt::FlatCap);
        painter.resetTransform();
        painter.translate(0, 0.5);
    }
    painter.setPen(dotted);
    painter.drawLine(kOrigin.x(), kGuide50, kTimeAxisRight, kGuide50);
    painter.drawLine(kOrigin.x(), kGuide100, kTimeAxisRight, kGuide100);

    // 4.-6. Ticks and labels: every 10 km/h up the speed axis, every second along the time
    // axis. The labels are left-aligned, so "110" reaches further right than "10".
    painter.setFont(m_labelFont);
    for (int i = 1; i <= 11; ++i) {
        const int y = kOrigin.y() - 20 * i;
        strokeMode(painter);
        painter.setPen(blackPen(Qt::SolidLine, ratio));
        painter.drawLine(kOrigin.x() - kTickHalf, y, kOrigin.x() + kTickHalf, y);
        fillMode(painter);
        textAt(painter, kSpeedLabelX, y - kTickHalf, QString::number(10 * i));
    }
    for (int n = 1; n <= 30; ++n) {
        const int x = kOrigin.x() + 20 * n;
        strokeMode(painter);
        painter.setPen(blackPen(Qt::SolidLine, ratio));
        painter.drawLine(x, kOrigin.y() - kTickHalf, x, kOrigin.y() + kTickHalf);
        fillMode(painter);
        textAt(painter, x - kTickHalf, kTimeLabelY, QString::number(n));
    }

    // 7. The next curve starts at the origin.
    m_pen = kOrigin;
    m_gridDrawn = true;
    m_curve.clear();
}

QPoint SpeedChart::SamplePoint(const TSample& sample) {
    return {kOrigin.x() + sample.Time / 5, kOrigin.y() - 2 * sample.Speed};
}

QRect SpeedChart::PlotTo(QPoint point) {
    {
        const qreal ratio = m_image.devicePixelRatio();
        QPainter painter(&m_image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        strokeMode(painter);
        painter.setPen(blackPen(Qt::SolidLine, ratio));
        painter.drawLine(m_pen, point);
    }
    const QRect changed = QRect(m_pen, point).normalized().adjusted(-1, -1, 1, 1);
    m_pen = point;
    m_curve.push_back(point);
    return changed;
}

void SpeedChart::Paint(QPainter& painter, const QRect& dirty) const {
    const qreal ratio = m_image.devicePixelRatio();
    const QRect client(QPoint(0, 0), m_image.deviceIndependentSize().toSize());
    const QRect area = dirty.intersected(client);
    if (area.isEmpty()) return;
    // The source in the image's own (device) pixels.
    const QRectF source(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio);
    painter.drawImage(QRectF(area), m_image, source);
}

}  // namespace quarvel::ui

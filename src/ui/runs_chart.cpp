#include "ui/runs_chart.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "run/units.h"

namespace quarvel::ui {

namespace {

constexpr QRgb kCream = 0xFFFFFBF0;
const QString kKmh = QString::fromLatin1(kKmhName);
const QString kMph = QString::fromLatin1(kMphName);

}  // namespace

RunsChart::RunsChart(QWidget* parent) : QWidget(parent) {
    // The chart follows the window's size (its drawing is scaled, so its lines and labels are
    // drawn at the screen's resolution); at 70 % of its size its labels still have 9 pixels.
    setMinimumSize(kSize * 7 / 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize RunsChart::sizeHint() const {
    return kSize;
}

void RunsChart::setCurves(std::vector<Curve> curves) {
    m_curves = std::move(curves);
    update();
}

void RunsChart::setMph(bool mph) {
    m_mph = mph;
    update();
}

QColor RunsChart::colourOf(std::size_t n) {
    static const QColor kColours[] = {QColor(0, 90, 200),  QColor(220, 60, 20),
                                      QColor(0, 150, 60),  QColor(150, 0, 170),
                                      QColor(200, 140, 0), QColor(0, 160, 170)};
    return kColours[n % std::size(kColours)];
}

QPoint RunsChart::pointOf(const TSample& sample) {
    return {kOrigin.x() + sample.Time / 5, kOrigin.y() - 2 * sample.Speed};
}

QImage RunsChart::picture() const {
    QImage image(kSize, QImage::Format_ARGB32);
    QPainter painter(&image);
    draw(painter);
    return image;
}

void RunsChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(kCream));
    // The whole chart, as large as fits, centred; the axes keep their proportions.
    const double scale =
        std::min(double(width()) / kSize.width(), double(height()) / kSize.height());
    painter.translate((width() - scale * kSize.width()) / 2,
                      (height() - scale * kSize.height()) / 2);
    painter.scale(scale, scale);
    draw(painter);
}

void RunsChart::draw(QPainter& painter) const {
    painter.fillRect(QRect(QPoint(0, 0), kSize), QColor::fromRgb(kCream));
    // Lines one pixel wide whatever the scale; labels never under 9 pixels on the screen.
    const double scale = painter.worldTransform().m11();
    QPen black(Qt::black);
    black.setCosmetic(true);
    painter.setPen(black);
    const int top = kOrigin.y() - 240;  // 120 km/h
    painter.drawLine(kOrigin.x(), top, kOrigin.x(), kOrigin.y());
    painter.drawLine(kOrigin.x(), kOrigin.y(), kOrigin.x() + 620, kOrigin.y());
    QFont small = painter.font();
    small.setPixelSize(std::max(10, static_cast<int>(std::ceil(9.0 / scale))));
    painter.setFont(small);
    for (int n = 1; n <= 30; ++n) {
        const int x = kOrigin.x() + 20 * n;
        painter.drawLine(x, kOrigin.y() - 5, x, kOrigin.y() + 5);
        painter.drawText(x - 5, kOrigin.y() + 18, QString::number(n));
    }
    // The speed axis: every 10 km/h, or every 10 mph at the same scale.
    const double perTick = m_mph ? 10 * kKmhPerMph : 10.0;
    for (int i = 1; i * perTick <= 120.0; ++i) {
        const int y = kOrigin.y() - static_cast<int>(std::lround(2 * i * perTick));
        painter.drawLine(kOrigin.x() - 5, y, kOrigin.x() + 5, y);
        painter.drawText(20, y + 4, QString::number(10 * i));
    }
    painter.drawText(8, top - 8, m_mph ? kMph : kKmh);
    painter.drawText(kOrigin.x() + 600, kOrigin.y() + 32, "s");

    for (std::size_t n = 0; n < m_curves.size(); ++n) {
        const Curve& curve = m_curves[n];
        QPen pen(colourOf(n), curve.best ? 3 : 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        QPoint from = kOrigin;
        for (const TSample& s : curve.samples) {
            const QPoint to = pointOf(s);
            painter.drawLine(from, to);
            from = to;
        }
        // The legend, top right: a stroke of the run's colour and its name.
        const int y = 12 + 14 * static_cast<int>(n);
        painter.drawLine(470, y, 490, y);
        painter.setPen(black);
        painter.drawText(496, y + 4, curve.label + (curve.best ? "  (best)" : ""));
    }
}

}  // namespace quarvel::ui

#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <vector>

#include "run/run_state.h"

class QPainter;

namespace quarvel::ui {

// The speed-over-time chart in the lower part of the main window, in the window's client
// pixels (origin top left, y downwards). Every coordinate is fixed: 20 pixels per second,
// 2 pixels per km/h, the origin (0 s, 0 km/h) at (50, 350).
//
// The chart keeps what it draws in an image of the window's client area at the screen's
// resolution (client size times the device pixel ratio, e.g. 1400x800 device pixels at twice
// the scale), and the window paints itself from that image: a repaint (another window passing
// over, the Info dialog) shows the grid and the curve as they were. All drawing is in client
// coordinates; a line of one client pixel covers the device pixels of that client pixel (two
// by two at twice the scale), and the labels are drawn at the device's resolution, not
// enlarged. The pen position survives between samples, so each plotted sample extends the
// curve by one straight segment.
class SpeedChart {
public:
    static constexpr QPoint kOrigin{50, 350};
    // The cream background: left 20, top 100, right 680, bottom 380 (right and bottom
    // exclusive).
    static constexpr QRect kBackground{QPoint{20, 100}, QPoint{679, 379}};
    static constexpr QRgb kCream = 0xFFFFFBF0;  // RGB(255, 251, 240)
    static constexpr int kTimeLabelY = 360;
    static constexpr int kSpeedLabelX = 25;

    // labelFont: the face of the window's font; the chart gives it a 12-pixel character cell.
    // canvasSize in client pixels, drawn at a device pixel ratio of 1 until told otherwise.
    explicit SpeedChart(const QFont& labelFont, QSize canvasSize = QSize(700, 400));

    // Draws the chart again at another device pixel ratio (the window moved to a screen with
    // another scale): the grid, if drawn, and the curve since it, as they were. Nothing
    // happens at the ratio the chart has.
    void SetDevicePixelRatio(qreal ratio);
    qreal DevicePixelRatio() const { return m_image.devicePixelRatio(); }

    // Draws the empty chart over the chart area, wiping any curve: cream background, the
    // speed and time axes, dotted guide lines at 50 and 100 km/h, eleven speed ticks with
    // labels 10..110 and thirty time ticks with labels 1..30. Leaves the pen at the origin.
    void DrawChartGrid();

    // The client point of a sample: x = 50 + Time div 5 (Time in hundredths of a second,
    // truncated toward zero), y = 350 - 2 * Speed (Speed in km/h).
    static QPoint SamplePoint(const TSample& sample);

    // Extends the curve with a solid black 1-pixel line from the pen position to point, which
    // becomes the pen position. Nothing is clipped. Returns the client rectangle that changed.
    QRect PlotTo(QPoint point);

    // The same for a sample, at SamplePoint(sample).
    QRect PlotSample(const TSample& sample) { return PlotTo(SamplePoint(sample)); }

    QPoint PenPosition() const { return m_pen; }

    // What the chart looks like now: the client area in device pixels (its devicePixelRatio()
    // tells the scale), transparent where the chart has not drawn.
    const QImage& Image() const { return m_image; }

    // Paints the part of the chart that lies in dirty (client coordinates); on a painter of
    // the chart's ratio, device pixel for device pixel.
    void Paint(QPainter& painter, const QRect& dirty) const;

private:
    // Before lines; before fills and text (see the .cpp).
    void strokeMode(QPainter& painter) const;
    static void fillMode(QPainter& painter);

    QImage m_image;
    QFont m_labelFont;
    QPoint m_pen = kOrigin;
    bool m_gridDrawn = false;
    std::vector<QPoint> m_curve;  // the pen's positions since the grid, for a redraw
};

}  // namespace quarvel::ui

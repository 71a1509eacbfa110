#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "run/run_state.h"

class QPainter;

namespace quarvel::ui {

// The overlay chart of the Runs window: the main chart's axes (0-31 s, 20 pixels per second;
// 0-120 km/h, 2 pixels per km/h, or 0-75 mph at the same height), one colour a run, a legend,
// the best run drawn thicker and marked in the legend.
class RunsChart final : public QWidget {
    Q_OBJECT
public:
    struct Curve {
        QString label;
        std::vector<TSample> samples;
        bool best = false;
    };

    static constexpr QSize kSize{700, 300};
    static constexpr QPoint kOrigin{50, 260};  // 0 s, 0 km/h

    explicit RunsChart(QWidget* parent = nullptr);

    void setCurves(std::vector<Curve> curves);
    const std::vector<Curve>& curves() const { return m_curves; }
    void setMph(bool mph);
    // The colour the n-th curve is drawn in.
    static QColor colourOf(std::size_t n);
    QSize sizeHint() const override;
    // Where a sample lands (km/h always: mph only relabels the speed axis).
    static QPoint pointOf(const TSample& sample);
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter) const;

    std::vector<Curve> m_curves;
    bool m_mph = false;
};

}  // namespace quarvel::ui

#pragma once

#include <QColor>
#include <QWidget>

namespace quarvel::ui {

// The status lamp: a filled circle 25 pixels across, centred in the control's box, with a
// 1-pixel outline in the desktop's button-shadow colour.
class LampShape final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 25;

    explicit LampShape(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
};

}  // namespace quarvel::ui

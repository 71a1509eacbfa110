#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/speed_chart.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {
namespace {

constexpr QRgb kCream = qRgb(255, 251, 240);
constexpr QRgb kBlack = qRgb(0, 0, 0);

SpeedChart makeChart() {
    SpeedChart chart(fontWithCharacterHeight(msSansSerifFaces(), 11));
    chart.DrawChartGrid();
    return chart;
}

QRgb pixel(const SpeedChart& chart, int x, int y) {
    return chart.Image().pixel(x, y);
}

bool isBlack(const SpeedChart& chart, int x, int y) {
    return pixel(chart, x, y) == kBlack;
}

bool isCream(const SpeedChart& chart, int x, int y) {
    return pixel(chart, x, y) == kCream;
}

// Anything darker than the cream, i.e. ink of a label.
bool hasInk(const SpeedChart& chart, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(pixel(chart, x, y)) < 160) return true;
    return false;
}

TEST(SpeedChartGrid, BackgroundFillsTheChartAreaOnly) {
    const SpeedChart chart = makeChart();
    for (const QPoint p : {QPoint(20, 100), QPoint(679, 100), QPoint(20, 379), QPoint(679, 379),
                           QPoint(400, 200), QPoint(660, 120), QPoint(30, 375)})
        EXPECT_TRUE(isCream(chart, p.x(), p.y())) << p.x() << "," << p.y();
    // Outside the rectangle the window's own background shows.
    for (const QPoint p : {QPoint(19, 200), QPoint(680, 200), QPoint(300, 99), QPoint(300, 380)})
        EXPECT_EQ(qAlpha(pixel(chart, p.x(), p.y())), 0) << p.x() << "," << p.y();
}

TEST(SpeedChartGrid, AxesAreSolidAndEndWhereTheyShould) {
    const SpeedChart chart = makeChart();
    for (int y = 110; y <= 350; ++y) EXPECT_TRUE(isBlack(chart, 50, y)) << "speed axis y " << y;
    for (int x = 50; x <= 670; ++x) EXPECT_TRUE(isBlack(chart, x, 350)) << "time axis x " << x;
    EXPECT_TRUE(isCream(chart, 50, 109));   // the speed axis tops out at 120 km/h
    EXPECT_TRUE(isCream(chart, 671, 350));  // the time axis ends at 31 s
    EXPECT_TRUE(isCream(chart, 51, 200));   // 1 pixel wide
    EXPECT_TRUE(isCream(chart, 300, 351));
}

TEST(SpeedChartGrid, GuideLinesAreDottedAt50And100Kmh) {
    const SpeedChart chart = makeChart();
    for (const int y : {250, 150}) {
        int black = 0;
        int longestGap = 0;
        int gap = 0;
        for (int x = 51; x <= 670; ++x) {
            if (isBlack(chart, x, y)) {
                ++black;
                gap = 0;
            } else {
                EXPECT_TRUE(isCream(chart, x, y)) << x << "," << y;
                longestGap = std::max(longestGap, ++gap);
            }
        }
        // Dotted, not solid and not sparse: short dots with short gaps all the way along.
        EXPECT_GT(black, 620 / 5) << "y " << y;
        EXPECT_LT(black, 620 * 3 / 4) << "y " << y;
        EXPECT_LE(longestGap, 3) << "y " << y;
        EXPECT_FALSE(isBlack(chart, 671, y));
        EXPECT_FALSE(isBlack(chart, 200, y - 1));
        EXPECT_FALSE(isBlack(chart, 200, y + 1));
    }
}

TEST(SpeedChartGrid, SpeedTicksEvery10KmhWithLabels) {
    const SpeedChart chart = makeChart();
    for (int i = 1; i <= 11; ++i) {
        const int y = 350 - 20 * i;
        for (int x = 45; x <= 55; ++x) EXPECT_TRUE(isBlack(chart, x, y)) << "tick " << i;
        EXPECT_FALSE(isBlack(chart, 44, y)) << "tick " << i;
        if (i != 5 && i != 10) {  // the guide lines run on at 50 and 100 km/h
            EXPECT_FALSE(isBlack(chart, 56, y)) << "tick " << i;
        }
        EXPECT_FALSE(isBlack(chart, 52, y - 1)) << "tick " << i;
        // The label's cell starts at (25, y - 5): its ink lies right of x 25 and below y - 5.
        EXPECT_TRUE(hasInk(chart, QRect(25, y - 5, 19, 12))) << "label " << 10 * i;
        EXPECT_FALSE(hasInk(chart, QRect(20, y - 5, 5, 12))) << "label " << 10 * i;
    }
    // No tick and no label at the origin or above 110 km/h.
    EXPECT_FALSE(isBlack(chart, 45, 350));
    EXPECT_FALSE(isBlack(chart, 45, 110));
    EXPECT_FALSE(hasInk(chart, QRect(22, 346, 20, 12)));
}

TEST(SpeedChartGrid, TimeTicksEverySecondWithLabels) {
    const SpeedChart chart = makeChart();
    for (int n = 1; n <= 30; ++n) {
        const int x = 50 + 20 * n;
        for (int y = 345; y <= 355; ++y) EXPECT_TRUE(isBlack(chart, x, y)) << "tick " << n;
        EXPECT_FALSE(isBlack(chart, x, 344)) << "tick " << n;
        EXPECT_FALSE(isBlack(chart, x, 356)) << "tick " << n;
        EXPECT_FALSE(isBlack(chart, x + 1, 348)) << "tick " << n;
        EXPECT_TRUE(hasInk(chart, QRect(x - 5, 360, 14, 12))) << "label " << n;
        EXPECT_FALSE(hasInk(chart, QRect(x - 5, 356, 14, 4))) << "label " << n;
    }
    EXPECT_FALSE(isBlack(chart, 50 + 20 * 31, 350 - 5));  // nothing beyond 30 s
    EXPECT_FALSE(hasInk(chart, QRect(40, 360, 8, 12)));   // no "0" at the origin
}

TEST(SpeedChartGrid, LeavesThePenAtTheOrigin) {
    SpeedChart chart = makeChart();
    chart.PlotTo({300, 200});
    EXPECT_EQ(chart.PenPosition(), QPoint(300, 200));
    chart.DrawChartGrid();
    EXPECT_EQ(chart.PenPosition(), QPoint(50, 350));
}

struct SamplePointCase {
    TSample sample;
    QPoint point;
};

void PrintTo(const SamplePointCase& c, std::ostream* os) {
    *os << "Time " << c.sample.Time << ", Speed " << c.sample.Speed;
}

class SpeedChartSamplePoint : public ::testing::TestWithParam<SamplePointCase> {};

TEST_P(SpeedChartSamplePoint, TwentyPixelsPerSecondTwoPerKmh) {
    EXPECT_EQ(SpeedChart::SamplePoint(GetParam().sample), GetParam().point);
}

INSTANTIATE_TEST_SUITE_P(Samples, SpeedChartSamplePoint,
                         ::testing::Values(SamplePointCase{{0, 20}, {50, 310}},
                                           SamplePointCase{{1234, 57}, {296, 236}},
                                           SamplePointCase{{2999, 99}, {649, 152}},
                                           SamplePointCase{{4, 0}, {50, 350}},
                                           SamplePointCase{{5, 1}, {51, 348}},
                                           // Truncation toward zero, not flooring.
                                           SamplePointCase{{-7, 0}, {49, 350}},
                                           SamplePointCase{{3000, 120}, {650, 110}}));

TEST(SpeedChartCurve, KnownCurveDrawsItsSegments) {
    SpeedChart chart = makeChart();
    chart.PlotSample({0, 20});     // the first movement: a vertical stroke up the speed axis
    chart.PlotSample({1234, 57});  // then a slanted segment
    chart.PlotSample({2999, 40});  // and down again
    EXPECT_TRUE(isBlack(chart, 50, 310));
    EXPECT_TRUE(isBlack(chart, 296, 236));
    EXPECT_TRUE(isBlack(chart, 649, 270));
    EXPECT_EQ(chart.PenPosition(), QPoint(649, 270));

    // Every column between two points holds a pixel of the segment, on the straight line.
    auto segmentCovers = [&](QPoint a, QPoint b) {
        for (int x = a.x() + 1; x < b.x(); ++x) {
            const double y = a.y() + double(b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
            const int yi = int(y + 0.5);
            if (!isBlack(chart, x, yi) && !isBlack(chart, x, yi - 1) && !isBlack(chart, x, yi + 1))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(segmentCovers({50, 310}, {296, 236}));
    EXPECT_TRUE(segmentCovers({296, 236}, {649, 270}));
    // Only the curve: no stray line from the origin to the later points.
    EXPECT_TRUE(isCream(chart, 173, 293));  // half way from the origin to (296, 236)
    EXPECT_TRUE(isCream(chart, 349, 310));  // half way from the origin to (649, 270)
}

TEST(SpeedChartCurve, ASpeedOfZeroLiesOnTheTimeAxis) {
    SpeedChart chart = makeChart();
    chart.PlotSample({0, 10});
    chart.PlotSample({500, 0});
    EXPECT_EQ(chart.PenPosition(), QPoint(150, 350));
    EXPECT_TRUE(isBlack(chart, 100, 340));  // half way down from (50, 330)
}

TEST(SpeedChartCurve, TheGridWipesTheCurveAndIsAlwaysTheSame) {
    const QImage fresh = makeChart().Image();
    SpeedChart chart = makeChart();
    chart.PlotSample({0, 20});
    chart.PlotSample({1234, 57});
    ASSERT_NE(chart.Image(), fresh);
    chart.DrawChartGrid();
    EXPECT_EQ(chart.Image(), fresh);
    // A new curve starts at the origin.
    chart.PlotSample({100, 30});
    EXPECT_TRUE(isBlack(chart, 70, 290));
    EXPECT_TRUE(isBlack(chart, 60, 320));
    EXPECT_TRUE(isCream(chart, 296, 236));
}

TEST(SpeedChartCurve, PaintingShowsTheRetainedImage) {
    SpeedChart chart = makeChart();
    chart.PlotSample({0, 20});
    chart.PlotSample({1234, 57});
    QImage window(700, 400, QImage::Format_ARGB32_Premultiplied);
    window.fill(QColor(156, 201, 156));
    {
        QPainter painter(&window);
        chart.Paint(painter, QRect(0, 0, 700, 400));
    }
    EXPECT_EQ(window.pixel(296, 236), kBlack);
    EXPECT_EQ(window.pixel(400, 200), kCream);
    EXPECT_EQ(window.pixel(10, 10), qRgb(156, 201, 156));  // outside the chart: the window
    EXPECT_EQ(window.pixel(50, 250), kBlack);
}

// At twice the scale the chart is drawn at the device's resolution: every line, tick and dot
// of one client pixel covers exactly the 2x2 device pixels of that client pixel, so that the
// picture lies where the client coordinates promise; the labels are drawn finer, not enlarged.

SpeedChart chartAt(qreal ratio) {
    SpeedChart chart(fontWithCharacterHeight(msSansSerifFaces(), 11));
    chart.SetDevicePixelRatio(ratio);
    chart.DrawChartGrid();
    return chart;
}

// The label cells: the speed labels left of the speed axis, the time labels under the time
// axis.
bool inLabelCell(QPoint client) {
    return (client.x() >= 25 && client.x() < 45 && client.y() >= 120 && client.y() < 347) ||
           (client.y() >= 360 && client.y() < 372);
}

// Some 2x2 block of device pixels inside box (client coordinates) is not of one colour: the
// picture there has detail finer than a client pixel.
bool hasFinerDetail(const QImage& image, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb corner = image.pixel(2 * x, 2 * y);
            if (image.pixel(2 * x + 1, 2 * y) != corner ||
                image.pixel(2 * x, 2 * y + 1) != corner ||
                image.pixel(2 * x + 1, 2 * y + 1) != corner)
                return true;
        }
    return false;
}

TEST(SpeedChartAtTwiceTheScale, TheGridCoversTheDevicePixelsOfItsClientPixels) {
    const SpeedChart one = chartAt(1);
    const SpeedChart two = chartAt(2);
    ASSERT_EQ(two.Image().size(), QSize(1400, 800));
    EXPECT_EQ(two.Image().devicePixelRatio(), 2);
    EXPECT_EQ(two.Image().deviceIndependentSize(), QSizeF(700, 400));
    // Outside the labels, each device pixel is what its client pixel is at a ratio of 1:
    // background, axes, ticks and the dots of the guide lines, none shifted by a pixel.
    int compared = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1400; ++x) {
            const QPoint client(x / 2, y / 2);
            if (inLabelCell(client)) continue;
            ++compared;
            ASSERT_EQ(two.Image().pixel(x, y), one.Image().pixel(client))
                << "device " << x << "," << y;
        }
    EXPECT_GT(compared, 1000000);
    // The axes by name: the speed axis covers device columns 100 and 101, the time axis device
    // rows 700 and 701.
    for (int y = 220; y <= 701; ++y) {
        EXPECT_EQ(two.Image().pixel(100, y), kBlack) << y;
        EXPECT_EQ(two.Image().pixel(101, y), kBlack) << y;
        const bool tickRow = y / 2 > 110 && (350 - y / 2) % 20 == 0;  // a tick or a guide
        EXPECT_EQ(two.Image().pixel(102, y), tickRow ? kBlack : kCream) << y;
    }
    for (int x = 100; x <= 1341; ++x) {
        EXPECT_EQ(two.Image().pixel(x, 700), kBlack) << x;
        EXPECT_EQ(two.Image().pixel(x, 701), kBlack) << x;
        const bool tick = x <= 101 || (x >= 140 && x <= 1301 && (x - 100) % 40 < 2);
        EXPECT_EQ(two.Image().pixel(x, 699), tick ? kBlack : kCream) << x;
    }
    // The labels: in their cells, and drawn at the device's resolution.
    for (int i = 1; i <= 11; ++i) {
        const QRect cell(25, 350 - 20 * i - 5, 19, 12);
        EXPECT_TRUE(hasFinerDetail(two.Image(), cell)) << "label " << 10 * i;
    }
    for (int n = 1; n <= 30; ++n) {
        const QRect cell(50 + 20 * n - 5, 360, 14, 12);
        EXPECT_TRUE(hasFinerDetail(two.Image(), cell)) << "label " << n;
    }
}

TEST(SpeedChartAtTwiceTheScale, ACurveCoversTheDevicePixelsOfItsPoints) {
    SpeedChart chart = chartAt(2);
    chart.PlotSample({0, 20});     // up the speed axis to (50, 310)
    chart.PlotSample({1234, 57});  // to (296, 236)
    chart.PlotSample({2999, 57});  // level to (649, 236)
    const QImage& image = chart.Image();
    for (const QPoint p : {QPoint(50, 310), QPoint(296, 236), QPoint(649, 236)})
        for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
            EXPECT_EQ(image.pixel(2 * p + d), kBlack) << p.x() << "," << p.y();
    // The level segment covers device rows 472 and 473 and no other.
    for (int x = 2 * 296; x <= 2 * 649 + 1; ++x) {
        EXPECT_EQ(image.pixel(x, 472), kBlack) << x;
        EXPECT_EQ(image.pixel(x, 473), kBlack) << x;
        if (x % 40 >= 2) {  // clear of the time ticks' columns... which end far below anyway
            EXPECT_EQ(image.pixel(x, 471), kCream) << x;
            EXPECT_EQ(image.pixel(x, 474), kCream) << x;
        }
    }
    // The slanted segment: in every device column, ink on the straight line.
    for (int x = 2 * 50 + 2; x < 2 * 296; ++x) {
        const double y = 2 * (310 + (236.0 - 310) * (x / 2.0 - 50) / (296 - 50)) + 0.5;
        bool ink = false;
        for (int dy = -2; dy <= 2; ++dy) ink |= image.pixel(x, int(y) + dy) == kBlack;
        EXPECT_TRUE(ink) << x;
    }
    EXPECT_EQ(image.pixel(2 * 173, 2 * 293), kCream);  // no stroke from the origin
}

// A window moved to a screen with another scale: the chart drawn again there is the chart
// drawn there from the start, curve and all; back at the first scale, it is as it was.
TEST(SpeedChartAtTwiceTheScale, AnotherRatioDrawsTheSameChartAgain) {
    auto plot = [](SpeedChart& chart) {
        chart.PlotSample({0, 20});
        chart.PlotSample({1234, 57});
        chart.PlotSample({2999, 40});
    };
    SpeedChart moved = chartAt(1);
    plot(moved);
    const QImage before = moved.Image();
    SpeedChart there = chartAt(2);
    plot(there);

    moved.SetDevicePixelRatio(2);
    EXPECT_EQ(moved.DevicePixelRatio(), 2);
    EXPECT_EQ(moved.Image(), there.Image());
    EXPECT_EQ(moved.PenPosition(), QPoint(649, 270));
    moved.SetDevicePixelRatio(1);
    EXPECT_EQ(moved.Image(), before);
    // The curve goes on from where it was.
    moved.PlotSample({3000, 60});
    EXPECT_TRUE(isBlack(moved, 650, 230));
}

// Painted into a window of twice the scale, the chart's device pixels land one for one.
TEST(SpeedChartAtTwiceTheScale, PaintingCopiesDevicePixelForDevicePixel) {
    SpeedChart chart = chartAt(2);
    chart.PlotSample({0, 20});
    chart.PlotSample({1234, 57});
    QImage window(1400, 800, QImage::Format_ARGB32_Premultiplied);
    window.setDevicePixelRatio(2);
    window.fill(QColor(156, 201, 156));
    {
        QPainter painter(&window);
        chart.Paint(painter, QRect(280, 200, 100, 100));  // a part: (296, 236) lies in it
    }
    for (int y = 400; y < 600; ++y)
        for (int x = 560; x < 760; ++x)
            ASSERT_EQ(window.pixel(x, y), chart.Image().pixel(x, y)) << x << "," << y;
    EXPECT_EQ(window.pixel(2 * 296, 2 * 236), kBlack);
    EXPECT_EQ(window.pixel(100, 20), qRgb(156, 201, 156));  // outside the dirty part
    EXPECT_EQ(window.pixel(2 * 400, 2 * 200), qRgb(156, 201, 156));
}

}  // namespace
}  // namespace quarvel::ui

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

}  // namespace
}  // namespace quarvel::ui

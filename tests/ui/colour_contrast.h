#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <vector>

// The contrast ratio of two colours by their relative luminance (sRGB), 1 to 21: what the
// window tests and the screenshot script hold the disabled controls' text to.
inline double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast within `area` of the picture against the colour most of the area
// has (the background the text or the tick is drawn on).
inline double inkContrast(const QImage& picture, const QRect& area) {
    std::vector<QRgb> pixels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) pixels.push_back(picture.pixel(x, y));
    if (pixels.empty()) return 1.0;
    std::vector<QRgb> sorted = pixels;
    std::sort(sorted.begin(), sorted.end());
    QRgb background = sorted[0];
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        if (j - i > bestRun) bestRun = j - i, background = sorted[i];
        i = j;
    }
    double best = 1.0;
    for (const QRgb p : pixels) best = std::max(best, contrast(QColor(p), QColor(background)));
    return best;
}

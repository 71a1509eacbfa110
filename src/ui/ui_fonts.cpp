#include "ui/ui_fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>

namespace quarvel::ui {

QStringList msSansSerifFaces() {
    return {"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans",
            "Sans Serif"};
}

QStringList verdanaFaces() {
    return {"Verdana", "DejaVu Sans", "Liberation Sans", "Sans Serif"};
}

QStringList arialBlackFaces() {
    // Arial Black's digits are narrow for their weight; the condensed DejaVu face keeps a
    // three-digit speed inside the readout's box at the same height.
    return {"Arial Black", "DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans", "Sans Serif"};
}

QFont windowFont() {
    return fontWithCharacterHeight(msSansSerifFaces(), 11);
}

void useWindowFont() {
    QApplication::setFont(windowFont());
}

QFont fontWithCharacterHeight(const QStringList& faces, int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(faces);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont fontFittingWidth(QFont font, const QString& text, int width, const QPaintDevice* device) {
    auto advance = [&] { return QFontMetrics(font, device).horizontalAdvance(text); };
    int pixels = font.pixelSize();
    int wide = advance();
    // The advance grows about in proportion to the size: a first guess, then down a pixel at a
    // time for what hinting and rounding add.
    if (wide > width && pixels > 1) {
        pixels = std::clamp(pixels * std::max(width, 0) / wide, 1, pixels - 1);
        font.setPixelSize(pixels);
        wide = advance();
    }
    while (wide > width && pixels > 1) {
        font.setPixelSize(--pixels);
        wide = advance();
    }
    return font;
}

QFont fontWithCellHeight(const QStringList& faces, int cellHeight, QFont::Weight weight) {
    QFont font = fontWithCharacterHeight(faces, cellHeight, weight);
    for (int pixelSize = cellHeight; pixelSize > 1; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (QFontMetrics(font).height() <= cellHeight) break;
    }
    return font;
}

}  // namespace quarvel::ui

#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QPaintDevice;

namespace quarvel::ui {

// The typefaces the windows ask for, each followed by faces that look alike where it is not
// installed (a Linux desktop rarely has the Windows faces): Qt takes the first face of the
// list that the font database knows.
QStringList msSansSerifFaces();  // the windows' own font: buttons, selector, chart labels
QStringList verdanaFaces();      // the small captions and the Info dialog
QStringList arialBlackFaces();   // the big readouts

// The windows' own font: the main window's controls, and through useWindowFont() every other
// window's.
QFont windowFont();

// Makes windowFont() the application's font, before the first window is made: every window
// (the Dash, the Runs window, the message boxes) draws its controls in the main window's
// sans-serif face, not in the system's default. That default is the desktop's message font
// (on Windows, Segoe UI 9 pt; under Wine "MS Shell Dlg", which Wine replaces with Tahoma, and
// where Wine's own fonts are not installed, with whatever face it falls back to, often a serif
// one).
void useWindowFont();

// A font of the given faces whose em height (the character height, internal leading not
// included) is pixelSize pixels.
QFont fontWithCharacterHeight(const QStringList& faces, int pixelSize,
                              QFont::Weight weight = QFont::Normal);

// `font`, made smaller where need be so that `text` on one line is at most `width` pixels wide
// as drawn on `device` (a widget: the resolution of its screen). A font whose text fits is
// given back as it is.
QFont fontFittingWidth(QFont font, const QString& text, int width, const QPaintDevice* device);

// A font of the given faces whose character cell (ascent plus descent, internal leading
// included) is at most cellHeight pixels tall: the largest em height that still fits.
QFont fontWithCellHeight(const QStringList& faces, int cellHeight,
                         QFont::Weight weight = QFont::Normal);

}  // namespace quarvel::ui

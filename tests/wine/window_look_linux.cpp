// Reads a screenshot of the Windows program's main window (taken under Wine on a virtual
// display) and checks the look it should be in, by the window's design at 96 pixels per inch:
//
//   window_look_linux <screenshot.png> <x> <y> <look>
//
// x, y: the screen position of the window's client area. look:
//   disconnected  the lamp red, the status and PID texts empty
//   connected     the lamp green, the status text ("Connected.") and the PID line drawn, and
//                 the controls the connection disables (the port name, the AutoSave caption,
//                 the Info caption) standing out from what they are drawn on by 3:1 at least
//   finished      connected, and the time readout in black: a run was timed
// Prints what it measured; exits with 0 when the picture shows the look, 2 when it does not,
// 1 when the picture cannot be read.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "colour_contrast.h"

namespace {

const QColor kBackground(156, 201, 156);
const QColor kLampRed(249, 44, 38);
const QColor kLampGreen(62, 206, 19);

// Client-area rectangles of the window's design.
const QRect kLampCentre(27, 78, 5, 5);          // the middle of Shape1's circle
const QRect kStatusText(496, 70, 185, 16);      // Label7
const QRect kPidText(496, 86, 185, 14);         // Label8, under the status text
const QRect kTimeReadout(296, 0, 161, 68);      // Label4 inside the client area, above "Sec."
const QRect kPortName(539, 20, 45, 13);         // ComboBox1's text field, left of its arrow
const QRect kAutoSaveCaption(516, 48, 71, 17);  // CheckBox1, right of its box
const QRect kInfoCaption(630, 19, 45, 15);      // Button2, inside its frame
const std::vector<QPoint> kBackgroundPoints{{3, 3}, {696, 3}, {3, 396}, {696, 396}, {300, 98}};

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

std::string name(const QColor& c) {
    return "RGB(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

class Reader {
public:
    Reader(QImage picture, QPoint origin) : m_picture(std::move(picture)), m_origin(origin) {}

    QColor at(QPoint p) const { return QColor(m_picture.pixel(p + m_origin)); }

    void expectColour(const char* what, const QRect& area, const QColor& wanted) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!near(at({x, y}), wanted)) {
                    fail(what, "is " + name(at({x, y})) + " at " + std::to_string(x) + "," +
                                   std::to_string(y) + ", not " + name(wanted));
                    return;
                }
        pass(what, name(wanted));
    }

    // Text drawn in the area: something in it stands out from its background by 3:1.
    double ink(const QRect& area) const {
        return inkContrast(m_picture, area.translated(m_origin));
    }

    void expectInk(const char* what, const QRect& area) {
        const double c = ink(area);
        const std::string measured = QString::number(c, 'f', 2).toStdString() + ":1";
        c >= 3.0 ? pass(what, "contrast " + measured) : fail(what, "contrast only " + measured);
    }

    void expectEmpty(const char* what, const QRect& area) {
        const double c = ink(area);
        const std::string measured = QString::number(c, 'f', 2).toStdString() + ":1";
        c < 1.2 ? pass(what, "empty") : fail(what, "shows something (contrast " + measured + ")");
    }

    // The darkest pixel of the area is near black: the readout's digits are drawn in black
    // (a finished run), not in gray RGB(128, 128, 128).
    void expectBlackInk(const char* what, const QRect& area) {
        int darkest = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = at({x, y});
                darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
            }
        darkest <= 40 ? pass(what, "black")
                      : fail(what, "darkest pixel " + std::to_string(darkest) + ", not black");
    }

    bool good() const { return m_good; }

private:
    void pass(const char* what, const std::string& how) {
        std::printf("  %-24s %s\n", what, how.c_str());
    }
    void fail(const char* what, const std::string& how) {
        std::printf("  %-24s %s  <-- wrong\n", what, how.c_str());
        m_good = false;
    }

    QImage m_picture;
    QPoint m_origin;
    bool m_good = true;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <screenshot.png> <x> <y> disconnected|connected|finished\n",
                     argv[0]);
        return 1;
    }
    const QImage picture =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QPoint origin(std::atoi(argv[2]), std::atoi(argv[3]));
    const std::string look = argv[4];
    if (picture.isNull() || !picture.rect().contains(QRect(origin, QSize(700, 400)))) {
        std::fprintf(stderr, "%s does not hold a 700 x 400 window at %d,%d\n", argv[1], origin.x(),
                     origin.y());
        return 1;
    }
    std::printf("%s, %s look:\n", argv[1], look.c_str());
    Reader reader(picture, origin);
    for (const QPoint p : kBackgroundPoints)
        reader.expectColour("window background", QRect(p, p), kBackground);
    if (look == "disconnected") {
        reader.expectColour("lamp", kLampCentre, kLampRed);
        reader.expectEmpty("status text", kStatusText);
        reader.expectEmpty("PID line", kPidText);
    } else if (look == "connected" || look == "finished") {
        reader.expectColour("lamp", kLampCentre, kLampGreen);
        reader.expectInk("status text", kStatusText);
        reader.expectInk("PID line", kPidText);
        reader.expectInk("port name (disabled)", kPortName);
        reader.expectInk("AutoSave caption (disabled)", kAutoSaveCaption);
        reader.expectInk("Info caption (disabled)", kInfoCaption);
        if (look == "finished") reader.expectBlackInk("time readout", kTimeReadout);
    } else {
        std::fprintf(stderr, "unknown look %s\n", look.c_str());
        return 1;
    }
    return reader.good() ? 0 : 2;
}

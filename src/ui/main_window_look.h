#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QWidget>

// The main window's colours and the two ways its labels change, shared by its behaviour
// (main_window.cpp) and its fixed form (main_window_form.cpp).
namespace quarvel::ui::main_window_look {

// The client area, on which the controls lie at fixed places.
inline constexpr QSize kClientSize{700, 400};

inline const QColor kBackground(156, 201, 156);
inline const QColor kLampRed(249, 44, 38);
inline const QColor kLampYellow(250, 211, 58);
inline const QColor kLampGreen(62, 206, 19);
inline const QColor kReadoutGray(128, 128, 128);
inline const QColor kReadoutBlack(0, 0, 0);
// The text of a disabled control (AutoSave, the port name, Info while connected): a dark gray
// that stays legible on the window's green, about 4:1 against it, and still tells a disabled
// control from an enabled black one.
inline const QColor kDisabledText(80, 80, 80);

inline const QString kConnect = QStringLiteral("Connect");
inline const QString kDisconnect = QStringLiteral("Disconnect");

inline void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A caption label that sizes itself to its text keeps its top-left corner.
inline void setAutoSizeText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace quarvel::ui::main_window_look

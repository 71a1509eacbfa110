#pragma once

#include <QWidget>

#include "ui/runs_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quarvel::ui {

// The Log window: the protocol log, the dialogue with the adapter as it happens (the K-line
// initialisation's markers and the unit's bytes, the ELM327 commands and answers, "Aus" at
// each Disconnect), one entry a line, for a user to read or send with a problem report. It
// holds every line since the program started, as the main window's hidden log does; a line
// comes while a connection runs, on the window's thread.
//
// "Save log..." writes what it shows to a file the user picks (whole or not at all, CR LF line
// ends); "Copy" puts it on the clipboard. Neither stops a connection. The window does not
// block: a connection goes on while it is open.
class LogWindow final : public QWidget {
    Q_OBJECT
public:
    // Asks the user where to save (see RunsWindow::saveDialog); `chosen` runs with the path
    // picked, never when the user cancels.
    using AskSavePath = RunsWindow::AskSavePath;

    explicit LogWindow(AskSavePath askSavePath = {}, QWidget* parent = nullptr);

    QPlainTextEdit* logText = nullptr;  // the lines, read-only
    QPushButton* saveButton = nullptr;  // "Save log..."
    QPushButton* copyButton = nullptr;  // "Copy"
    QLabel* saveResult = nullptr;       // where the log went, or why it could not be saved

    // One line of the dialogue, at the end; the view follows it when it showed the end.
    void appendLine(const QString& line);
    // Every line, joined by '\n'.
    QString text() const;

    void saveClick();
    void copyClick();
    // Writes the log to `path`; false when it could not, with the reason in saveResult.
    bool saveTo(const QString& path);

private:
    AskSavePath m_askSavePath;
};

}  // namespace quarvel::ui

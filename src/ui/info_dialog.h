#pragma once

#include <QDialog>
#include <functional>
#include <utility>

class QFrame;
class QLabel;
class QPushButton;
class QUrl;

namespace quarvel::ui {

// The Info dialog: the product's name, its version and two web links, with an OK button.
// Created hidden once at start-up and shown modally by the main window's Info button; the
// same dialog serves every time and keeps no state.
//
// Only OK takes the keyboard focus, so it has the focus whenever the dialog opens, and Enter
// or Space press it. Beside OK, "Log..." opens the protocol log for a problem report. Escape and
// the close box end the dialog like OK.
class InfoDialog final : public QDialog {
    Q_OBJECT
public:
    // Opens an address with the user's default program for it (the web browser); false when
    // it could not be opened (no browser). The dialog then says so.
    using UrlOpener = std::function<bool(const QUrl& address)>;

    explicit InfoDialog(UrlOpener openUrl, QWidget* parent = nullptr);

    QFrame* bevel = nullptr;           // lowered frame around the contents
    QLabel* versionLabel = nullptr;    // "Version 0.1"
    QLabel* productName = nullptr;     // the product name, "Quarvel"
    QLabel* obdLink = nullptr;         // link to the maker's page about OBD-II
    QPushButton* okButton = nullptr;   // OK
    QLabel* shopLink = nullptr;        // link to the cable shop
    QLabel* linkProblem = nullptr;     // says when a link could not be opened; empty else
    QPushButton* logButton = nullptr;  // "Log...": closes the dialog and opens the Log window

    // What the Log button does after closing the dialog; without it the button is hidden.
    void setShowLog(std::function<void()> showLog);

    void obdLinkClick();
    void shopLinkClick();
    void okClick();
    void logClick();
    void obdLinkEnter();
    void obdLinkLeave();
    void shopLinkEnter();
    void shopLinkLeave();

    // Shows the dialog centred on its parent window, modally, with the focus on OK.
    int exec() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void centreOnParent();
    void openLink(const char* address);

    UrlOpener m_openUrl;
    std::function<void()> m_showLog;
};

}  // namespace quarvel::ui

#pragma once

#include <QDialog>
#include <functional>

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
// or Space press it. Escape and the close box end the dialog like OK.
class TForm2 final : public QDialog {
    Q_OBJECT
public:
    // Opens an address with the user's default program for it (the web browser); false when
    // it could not be opened (no browser). The dialog then says so.
    using UrlOpener = std::function<bool(const QUrl& address)>;

    explicit TForm2(UrlOpener openUrl, QWidget* parent = nullptr);

    QFrame* Bevel1 = nullptr;        // lowered frame around the contents
    QLabel* Label3 = nullptr;        // "Version 0.1"
    QLabel* Label1 = nullptr;        // the product name, "Quarvel"
    QLabel* Label2 = nullptr;        // link to the maker's page about OBD-II
    QPushButton* Button1 = nullptr;  // OK
    QLabel* Label4 = nullptr;        // link to the cable shop
    QLabel* linkProblem = nullptr;   // says when a link could not be opened; empty else

    void Label2Click();
    void Label4Click();
    void Button1Click();
    void Label2MouseEnter();
    void Label2MouseLeave();
    void Label4MouseEnter();
    void Label4MouseLeave();

    // Shows the dialog centred on its parent window, modally, with the focus on OK.
    int exec() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void centreOnParent();
    void openLink(const char* address);

    UrlOpener m_openUrl;
};

}  // namespace quarvel::ui

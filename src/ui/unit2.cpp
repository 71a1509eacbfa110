#include "ui/unit2.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "ui/links.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {

namespace {

constexpr QSize kClientSize{331, 235};

// The captions are centred on the dialog: each sizes itself to its text, whatever width the
// font found on this machine gives it, and its middle stays on the dialog's middle.
void centreHorizontally(QLabel* label) {
    label->move((kClientSize.width() - label->width()) / 2, label->y());
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                  QPoint topLeft) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(topLeft);
    label->adjustSize();  // the labels size themselves to their captions
    return label;
}

}  // namespace

TForm2::TForm2(UrlOpener openUrl, QWidget* parent)
    : QDialog(parent), m_openUrl(std::move(openUrl)) {
    setWindowTitle("Info");
    // A tool window: a small title bar with only a close box, not resizable.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize);
    setFont(fontWithCharacterHeight(msSansSerifFaces(), 11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    const QColor windowText = palette.color(QPalette::WindowText);
    const QFont linkFont = [] {
        QFont font = fontWithCharacterHeight(verdanaFaces(), 13, QFont::Bold);
        font.setUnderline(true);
        return font;
    }();

    // Created in painting order: the bevel first, the labels over it.
    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setLineWidth(1);
    Bevel1->setGeometry(17, 16, 297, 209);

    Label3 =
        makeLabel(this, "Version 0.1", fontWithCharacterHeight(verdanaFaces(), 13, QFont::Bold),
                  windowText, {125, 64});
    Label1 = makeLabel(this, "Quarvel", fontWithCharacterHeight(verdanaFaces(), 27, QFont::Bold),
                       QColor(128, 0, 0), {89, 24});
    Label2 = makeLabel(this, kMakerLink.caption, linkFont, QColor(0, 0, 255), {105, 104});

    Button1 = new QPushButton("OK", this);
    Button1->setGeometry(128, 184, 75, 25);
    Button1->setAutoDefault(true);  // Enter presses OK while it has the focus
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    Label4 = makeLabel(this, kShopLink.caption, linkFont, QColor(0, 0, 255), {113, 128});
    for (QLabel* caption : {Label1, Label3, Label2, Label4}) centreHorizontally(caption);

    // Between the links and OK, in the bevel: what went wrong when a link did not open.
    linkProblem = new QLabel(this);
    linkProblem->setGeometry(24, 148, 283, 32);
    linkProblem->setAlignment(Qt::AlignCenter);
    linkProblem->setWordWrap(true);
    QPalette problemPalette = linkProblem->palette();
    problemPalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    linkProblem->setPalette(problemPalette);

    for (QLabel* link : {Label2, Label4}) {
        link->setFocusPolicy(Qt::NoFocus);
        link->installEventFilter(this);
    }
    Button1->setFocus();
}

void TForm2::Label2Click() {
    openLink(kMakerLink.address);
}

void TForm2::Label4Click() {
    openLink(kShopLink.address);
}

void TForm2::openLink(const char* address) {
    const bool opened = m_openUrl(QUrl(address));
    linkProblem->setText(opened ? QString() : QString("No web browser could open %1").arg(address));
}

void TForm2::Button1Click() {
    reject();
}

void TForm2::Label2MouseEnter() {
    Label2->setCursor(Qt::PointingHandCursor);
}

void TForm2::Label2MouseLeave() {
    Label2->unsetCursor();
}

void TForm2::Label4MouseEnter() {
    Label4->setCursor(Qt::PointingHandCursor);
}

void TForm2::Label4MouseLeave() {
    Label4->unsetCursor();
}

int TForm2::exec() {
    linkProblem->clear();  // from the last time the dialog was open
    centreOnParent();
    Button1->setFocus();
    return QDialog::exec();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    const bool first = watched == Label2;
    if (!first && watched != Label4) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            first ? Label2MouseEnter() : Label4MouseEnter();
            break;
        case QEvent::Leave:
            first ? Label2MouseLeave() : Label4MouseLeave();
            break;
        case QEvent::MouseButtonRelease: {
            // A click: the left button released over the link it was pressed on.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QLabel*>(watched);
            if (mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint()))
                first ? Label2Click() : Label4Click();
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Escape closes the dialog as OK does, as a user expects of an information box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Button1Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::centreOnParent() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) return;
    const QRect frame = frameGeometry();
    const QPoint centre = owner->frameGeometry().center();
    move(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
}

}  // namespace quarvel::ui

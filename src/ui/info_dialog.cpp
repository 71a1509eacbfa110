#include "ui/info_dialog.h"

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

InfoDialog::InfoDialog(UrlOpener openUrl, QWidget* parent)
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
    bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(1);
    bevel->setGeometry(17, 16, 297, 209);

    versionLabel =
        makeLabel(this, "Version 0.1", fontWithCharacterHeight(verdanaFaces(), 13, QFont::Bold),
                  windowText, {125, 64});
    productName =
        makeLabel(this, "Quarvel", fontWithCharacterHeight(verdanaFaces(), 27, QFont::Bold),
                  QColor(128, 0, 0), {89, 24});
    obdLink = makeLabel(this, kMakerLink.caption, linkFont, QColor(0, 0, 255), {105, 104});

    okButton = new QPushButton("OK", this);
    okButton->setGeometry(128, 184, 75, 25);
    okButton->setAutoDefault(true);  // Enter presses OK while it has the focus
    connect(okButton, &QPushButton::clicked, this, &InfoDialog::okClick);

    shopLink = makeLabel(this, kShopLink.caption, linkFont, QColor(0, 0, 255), {113, 128});
    for (QLabel* caption : {productName, versionLabel, obdLink, shopLink})
        centreHorizontally(caption);

    // Between the links and OK, in the bevel: what went wrong when a link did not open.
    linkProblem = new QLabel(this);
    linkProblem->setGeometry(24, 148, 283, 32);
    linkProblem->setAlignment(Qt::AlignCenter);
    linkProblem->setWordWrap(true);
    QPalette problemPalette = linkProblem->palette();
    problemPalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    linkProblem->setPalette(problemPalette);

    // Beside OK in the bevel; a click, not a key: OK keeps the focus.
    logButton = new QPushButton("Log...", this);
    logButton->setGeometry(224, 186, 75, 21);
    logButton->setFocusPolicy(Qt::NoFocus);
    logButton->setObjectName(QStringLiteral("logButton"));
    logButton->hide();
    connect(logButton, &QPushButton::clicked, this, &InfoDialog::logClick);

    for (QLabel* link : {obdLink, shopLink}) {
        link->setFocusPolicy(Qt::NoFocus);
        link->installEventFilter(this);
    }
    okButton->setFocus();

    // The design's names of the dialog and its controls (see the main window).
    setObjectName(QStringLiteral("Form2"));
    const std::pair<QWidget*, const char*> designNames[] = {
        {bevel, "Bevel1"},   {versionLabel, "Label3"}, {productName, "Label1"},
        {obdLink, "Label2"}, {okButton, "Button1"},    {shopLink, "Label4"}};
    for (const auto& [control, name] : designNames) control->setObjectName(QLatin1String(name));
}

void InfoDialog::obdLinkClick() {
    openLink(kMakerLink.address);
}

void InfoDialog::shopLinkClick() {
    openLink(kShopLink.address);
}

void InfoDialog::openLink(const char* address) {
    const bool opened = m_openUrl(QUrl(address));
    linkProblem->setText(opened ? QString() : QString("No web browser could open %1").arg(address));
}

void InfoDialog::okClick() {
    reject();
}

void InfoDialog::setShowLog(std::function<void()> showLog) {
    m_showLog = std::move(showLog);
    logButton->setVisible(static_cast<bool>(m_showLog));
}

// The dialog is modal: it closes first, so that the Log window it opens takes input.
void InfoDialog::logClick() {
    reject();
    if (m_showLog) m_showLog();
}

void InfoDialog::obdLinkEnter() {
    obdLink->setCursor(Qt::PointingHandCursor);
}

void InfoDialog::obdLinkLeave() {
    obdLink->unsetCursor();
}

void InfoDialog::shopLinkEnter() {
    shopLink->setCursor(Qt::PointingHandCursor);
}

void InfoDialog::shopLinkLeave() {
    shopLink->unsetCursor();
}

int InfoDialog::exec() {
    linkProblem->clear();  // from the last time the dialog was open
    centreOnParent();
    okButton->setFocus();
    return QDialog::exec();
}

bool InfoDialog::eventFilter(QObject* watched, QEvent* event) {
    const bool first = watched == obdLink;
    if (!first && watched != shopLink) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            first ? obdLinkEnter() : shopLinkEnter();
            break;
        case QEvent::Leave:
            first ? obdLinkLeave() : shopLinkLeave();
            break;
        case QEvent::MouseButtonRelease: {
            // A click: the left button released over the link it was pressed on.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QLabel*>(watched);
            if (mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint()))
                first ? obdLinkClick() : shopLinkClick();
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void InfoDialog::keyPressEvent(QKeyEvent* event) {
    // Escape closes the dialog as OK does, as a user expects of an information box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        okClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void InfoDialog::centreOnParent() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) return;
    const QRect frame = frameGeometry();
    const QPoint centre = owner->frameGeometry().center();
    move(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
}

}  // namespace quarvel::ui

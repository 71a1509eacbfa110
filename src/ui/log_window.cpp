#include "ui/log_window.h"

#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "archive/atomic_file.h"
#include "ui/qt_path.h"

namespace quarvel::ui {

LogWindow::LogWindow(AskSavePath askSavePath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_askSavePath(askSavePath ? std::move(askSavePath) : RunsWindow::saveDialog(this)) {
    setWindowTitle("Quarvel - Log");
    setObjectName(QStringLiteral("logWindow"));
    resize(560, 420);

    logText = new QPlainTextEdit(this);
    logText->setObjectName(QStringLiteral("logText"));
    logText->setReadOnly(true);
    logText->setLineWrapMode(QPlainTextEdit::NoWrap);  // one entry a line, as in the file
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logText->setFont(fixed);

    saveButton = new QPushButton("Save log...", this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton, &QPushButton::clicked, this, &LogWindow::saveClick);
    copyButton = new QPushButton("Copy", this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    connect(copyButton, &QPushButton::clicked, this, &LogWindow::copyClick);
    saveResult = new QLabel(this);
    saveResult->setObjectName(QStringLiteral("saveResult"));
    saveResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveResult, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logText, 1);
    layout->addLayout(buttons);
}

void LogWindow::appendLine(const QString& line) {
    logText->appendPlainText(line);
}

QString LogWindow::text() const {
    return logText->toPlainText();
}

void LogWindow::saveClick() {
    const QString suggested = QDir::home().filePath("Quarvel log.txt");
    m_askSavePath("Save log", suggested, "Text files (*.txt *.log);;All files (*)",
                  [this](const QString& path) { saveTo(path); });
}

bool LogWindow::saveTo(const QString& path) {
    QString text = this->text();
    if (!text.isEmpty()) text += '\n';
    text.replace('\n', QStringLiteral("\r\n"));
    const SaveResult saved = writeFileAtomically(pathOf(path), text.toStdString(), Placing::replace,
                                                 "Could not save the log to");
    saveResult->setText(saved.ok ? "Saved to " + QDir::toNativeSeparators(path)
                                 : QString::fromStdString(saved.error));
    return saved.ok;
}

void LogWindow::copyClick() {
    QGuiApplication::clipboard()->setText(text());
    saveResult->setText("Copied to the clipboard.");
}

}  // namespace quarvel::ui

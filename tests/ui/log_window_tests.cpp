// The Log window: the lines it is given, saved to a file the user picks or copied.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "temporary_directory.h"
#include "ui/log_window.h"

namespace quarvel::ui {
namespace {

// The save dialog's stand-in: remembers what it was asked and answers with `answer`, or
// not at all (the user cancelled) when `answer` is empty.
struct FakeSaveDialog {
    QString answer;
    QString suggested;
    int asked = 0;

    LogWindow::AskSavePath ask() {
        return [this](const QString&, const QString& suggestedName, const QString&,
                      RunsWindow::PathChosen chosen) {
            ++asked;
            suggested = suggestedName;
            if (!answer.isEmpty()) chosen(answer);
        };
    }
};

const QStringList kDialogue = {"-slow-", "55 08 08", "ATZ", "ELM327 v1.5", "Aus"};

TEST(LogWindowTest, SavesWhatItShowsToThePathChosen) {
    test::TemporaryDirectory dir;
    FakeSaveDialog dialog;
    LogWindow log(dialog.ask());
    EXPECT_EQ(log.objectName(), "logWindow");
    for (const QString& line : kDialogue) log.appendLine(line);
    EXPECT_EQ(log.text(), kDialogue.join('\n'));

    // Cancelled: nothing written, nothing said.
    log.saveButton->click();
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_TRUE(dialog.suggested.endsWith("Quarvel log.txt"));
    EXPECT_EQ(log.saveResult->text(), "");

    // Chosen: the lines, CR LF after each; over a file that was there.
    const auto file = dir / "my log.txt";
    test::writeFileBytes(file, "older text that is longer than the log itself, to be replaced");
    dialog.answer = QString::fromStdU16String(file.u16string());
    log.saveButton->click();
    EXPECT_EQ(test::readFileBytes(file), "-slow-\r\n55 08 08\r\nATZ\r\nELM327 v1.5\r\nAus\r\n");
    EXPECT_TRUE(log.saveResult->text().startsWith("Saved to "))
        << log.saveResult->text().toStdString();
}

TEST(LogWindowTest, SaysWhyTheLogCouldNotBeSaved) {
    test::TemporaryDirectory dir;
    FakeSaveDialog dialog;
    LogWindow log(dialog.ask());
    log.appendLine("ATZ");
    dialog.answer = QString::fromStdU16String((dir / "no such folder" / "log.txt").u16string());
    log.saveButton->click();
    EXPECT_TRUE(log.saveResult->text().startsWith("Could not save the log to"))
        << log.saveResult->text().toStdString();
    EXPECT_TRUE(log.saveResult->text().contains("no such folder"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

TEST(LogWindowTest, CopyPutsEveryLineOnTheClipboard) {
    LogWindow log;
    QApplication::clipboard()->setText("something else");
    for (const QString& line : kDialogue) log.appendLine(line);
    log.copyButton->click();
    EXPECT_EQ(QApplication::clipboard()->text(), kDialogue.join('\n'));
}

}  // namespace
}  // namespace quarvel::ui

/*
 * Exercises the Info dialog with synthetic mouse, key and enter/leave events, and checks its
 * layout, colours, focus and link handling. The fixture builds the dialog over an owner window and
 * hands it a callback that records each address and answers with a flag the test can change.
 * Behaviour that needs a running modal loop goes through runModal, which queues the test's steps
 * before exec blocks; the other tests inspect the dialog directly. A QApplication must exist
 * before a fixture is built, since its members are widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ui/info_dialog.h"

namespace quarvel::ui {
namespace {

class InfoDialogTest : public ::testing::Test {
protected:
    InfoDialogTest()
        : form2(
              [this](const QUrl& address) {
                  // The address is recorded before the answer is given, so refused links count in
                  // `opened` too.
                  opened.push_back(address);
                  return browserFound;
              },
              &owner) {
        owner.setGeometry(200, 150, 700, 400);
        owner.show();
    }

    // Runs the dialog modally; while it is open, `whileOpen` runs from its event loop.
    // Returns false if the dialog was still open after whileOpen (it is then closed).
    bool runModal(std::function<void()> whileOpen) {
        bool ran = false;
        QTimer::singleShot(0, &form2, [&] {
            ran = true;
            whileOpen();
        });
        // Queued second, so it sees the dialog as whileOpen left it. Clicking OK here ends exec,
        // which would otherwise block the test program for good.
        QTimer::singleShot(0, &form2, [&] {
            if (form2.isVisible()) {
                stayedOpen = true;
                form2.okButton->click();
            }
        });
        // Still in time, although both timers are already queued: neither can fire until exec runs
        // the event loop.
        stayedOpen = false;
        form2.exec();
        // Without this, an exec that returned early would skip the expectations inside whileOpen
        // unnoticed.
        EXPECT_TRUE(ran);
        return !stayedOpen;
    }

    // Declaration order matters: the dialog is built after the owner, the list and the flag it is
    // given access to, and destroyed before them. Were it a Qt child of an owner destroyed first,
    // the owner would try to delete a member object.
    QWidget owner;
    std::vector<QUrl> opened;
    bool browserFound = true;
    InfoDialog form2;
    bool stayedOpen = false;
};

TEST_F(InfoDialogTest, HasItsDesign) {
    EXPECT_EQ(form2.windowTitle(), "Info");
    EXPECT_EQ(form2.size(), QSize(331, 235));
    EXPECT_EQ(form2.minimumSize(), form2.maximumSize());
    // The mask leaves just the window type. Qt::Tool shares bits with other window types, so
    // testing for a nonzero overlap would accept those as well.
    EXPECT_EQ(form2.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(form2.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(form2.windowFlags() & Qt::WindowCloseButtonHint);

    EXPECT_EQ(form2.bevel->geometry(), QRect(17, 16, 297, 209));
    EXPECT_EQ(form2.bevel->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(form2.okButton->geometry(), QRect(128, 184, 75, 25));
    EXPECT_EQ(form2.okButton->text(), "OK");
    EXPECT_FALSE(form2.okButton->isDefault());

    struct Caption {
        const QLabel* label;
        QPoint topLeft;
        QString text;
        QColor color;
        int pixelSize;
        bool underline;
    };
    const Caption captions[] = {
        {form2.productName, {89, 24}, "Quarvel", QColor(128, 0, 0), 27, false},
        {form2.versionLabel,
         {125, 64},
         "Version 0.1",
         form2.palette().color(QPalette::WindowText),
         13,
         false},
        {form2.obdLink, {105, 104}, "www.example.com", QColor(0, 0, 255), 13, true},
        {form2.shopLink, {113, 128}, "shop.example.net", QColor(0, 0, 255), 13, true},
    };
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.text.toStdString());
        // At its design height, and centred on the dialog (the design's captions are, in
        // the design's fonts) whatever width this machine's font gives the text.
        EXPECT_EQ(c.label->y(), c.topLeft.y());
        // Compares doubled values to stay in integers. Columns 0 to 330 have their middle at 165,
        // and 2 * 165 + 1 is 331; a centre of 164 or 166 is off by 2 and still passes.
        EXPECT_LE(std::abs(2 * c.label->geometry().center().x() + 1 - 331), 2)
            << c.label->geometry().center().x();
        EXPECT_EQ(c.label->text(), c.text);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.color);
        EXPECT_EQ(c.label->font().pixelSize(), c.pixelSize);
        EXPECT_TRUE(c.label->font().bold());
        EXPECT_EQ(c.label->font().underline(), c.underline);
        EXPECT_GE(c.label->width(), c.label->fontMetrics().horizontalAdvance(c.text));
        EXPECT_EQ(c.label->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(InfoDialogTest, TheTitleIsDrawnInTheMiddle) {
    form2.show();
    QCoreApplication::processEvents();
    const QImage picture = form2.grab().toImage();
    form2.hide();
    // The maroon pixels of "Quarvel": their extent's middle is the dialog's middle.
    int left = picture.width(), right = -1;
    // Rows 16 to 63 span the title, from the bevel's top edge to just above the version caption at
    // 64.
    for (int y = 16; y < 64; ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c(picture.pixel(x, y));
            // Limits rather than an exact match with (128, 0, 0), so that edge pixels slightly
            // blended with the background still count.
            if (c.red() > 90 && c.green() < 60 && c.blue() < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    // With no matching pixel, left is still the picture's width and right is -1, so the test stops
    // here.
    ASSERT_GT(right, left) << "no title drawn";
    // Ink from 90 to 240 gives 90 + 240 + 1 = 331, exactly centred. The sum is doubled, so 4
    // allows the ink to sit two pixels off.
    EXPECT_LE(std::abs(left + right + 1 - 331), 4) << "ink from " << left << " to " << right;
}

TEST_F(InfoDialogTest, ALinkThatCannotBeOpenedSaysSoInTheDialog) {
    browserFound = false;
    EXPECT_FALSE(runModal([&] {
        EXPECT_EQ(form2.linkProblem->text(), "");
        QTest::mouseClick(form2.shopLink, Qt::LeftButton);
        EXPECT_TRUE(form2.isVisible());
        EXPECT_TRUE(form2.linkProblem->isVisible());
        EXPECT_EQ(form2.linkProblem->text(), "No web browser could open http://shop.example.net/");
        // It fits in the dialog, inside the bevel and clear of the links and OK.
        const QRect problem = form2.linkProblem->geometry();
        EXPECT_TRUE(form2.bevel->geometry().contains(problem));
        EXPECT_FALSE(problem.intersects(form2.shopLink->geometry()));
        EXPECT_FALSE(problem.intersects(form2.okButton->geometry()));
        // Measures the height the message needs when wrapped to the label's own width.
        const QRect needed = form2.linkProblem->fontMetrics().boundingRect(
            problem, Qt::AlignCenter | Qt::TextWordWrap, form2.linkProblem->text());
        EXPECT_LE(needed.height(), problem.height());
        // A link that opens clears it.
        browserFound = true;
        QTest::mouseClick(form2.obdLink, Qt::LeftButton);
        EXPECT_EQ(form2.linkProblem->text(), "");
        // Fails once more so that the dialog closes with a message showing; otherwise the check on
        // the next opening would have nothing to clear.
        browserFound = false;
        QTest::mouseClick(form2.obdLink, Qt::LeftButton);
        EXPECT_NE(form2.linkProblem->text(), "");
    }));
    // The next opening starts without the old message.
    EXPECT_FALSE(runModal([&] { EXPECT_EQ(form2.linkProblem->text(), ""); }));
    // One refused shop click, then one accepted and one refused click on the other link.
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(InfoDialogTest, OpensCentredOnTheMainWindowWithTheFocusOnOk) {
    // The same dialog is opened at both places, so a position kept from the first opening would
    // fail the second.
    for (const QPoint ownerPos : {QPoint(200, 150), QPoint(40, 300)}) {
        owner.move(ownerPos);
        EXPECT_TRUE(runModal([&] {
            EXPECT_TRUE(form2.isVisible());
            // The window's own record of its focused child, which does not depend on the desktop
            // having activated the window.
            EXPECT_EQ(form2.focusWidget(), form2.okButton);
            // Within the frame's width: before the dialog is first shown its frame is unknown.
            const QPoint offset = form2.frameGeometry().center() - owner.frameGeometry().center();
            EXPECT_LE(std::abs(offset.x()), 4) << offset.x();
            EXPECT_LE(std::abs(offset.y()), 4) << offset.y();
            form2.okButton->click();
        }));
        EXPECT_FALSE(form2.isVisible());
    }
}

// One key press and the result runModal must give for it. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
};

// GoogleTest finds this through the namespace of KeyCase, so it must stay beside the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class Form2Keys : public InfoDialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Form2Keys, EnterAndSpacePressOkEscapeCloses) {
    const KeyCase& c = GetParam();
    const bool closedByKey = runModal([&] {
        // A failed ASSERT leaves just this lambda. runModal then closes the dialog and returns
        // false, so the check on closedByKey fails as well.
        ASSERT_EQ(form2.focusWidget(), form2.okButton);
        // A key goes to the widget with the focus, and on to the dialog if it is not taken.
        QTest::keyClick(form2.okButton, c.key, c.modifiers);
    });
    EXPECT_EQ(closedByKey, c.closes);
    EXPECT_FALSE(form2.isVisible());
    EXPECT_TRUE(opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Form2Keys,
    ::testing::Values(KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, true},
                      KeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
                      KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, true},
                      KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(InfoDialogTest, EachLinkClickOpensItsAddressOnceAndTheDialogStaysOpen) {
    EXPECT_FALSE(runModal([&] {
        QTest::mouseClick(form2.obdLink, Qt::LeftButton);
        QTest::mouseClick(form2.shopLink, Qt::LeftButton);
        QTest::mouseClick(form2.obdLink, Qt::LeftButton);
        QTest::mouseClick(form2.shopLink, Qt::RightButton);  // not a click on the link
        EXPECT_TRUE(form2.isVisible());
    }));
    // Stops here on a wrong count, because the lines below index the list.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl("http://www.example.com/misc/obd2_start.html"));
    EXPECT_EQ(opened[1], QUrl("http://shop.example.net/"));
    EXPECT_EQ(opened[2], QUrl("http://www.example.com/misc/obd2_start.html"));
}

TEST_F(InfoDialogTest, TheLinksShowTheHandWhileThePointerIsOverThem) {
    for (QLabel* link : {form2.obdLink, form2.shopLink}) {
        EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
        // sendEvent delivers at once and takes no ownership, so the event can live on the stack
        // and the cursor can be checked on the next line.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(link, &enter);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    }
    // The hand belongs to the links alone: nothing is left over the application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form2.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace quarvel::ui

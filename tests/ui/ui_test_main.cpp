// The GUI tests need a QApplication before the first widget; they run headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <clocale>

int main(int argc, char** argv) {
    // Also when the test program is run by hand or listed at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The texts the tests expect are in English with a decimal point, whatever the language of
    // the desktop the tests are run on: QApplication took the C library's numbers from it, and
    // Qt's own follow it. A test of a German desktop sets both itself (german_numbers.h).
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

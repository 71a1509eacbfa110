// The desktop entry and the icon that are installed beside the program.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

namespace {

QString packagingFile(const char* name) {
    return QStringLiteral(QUARVEL_SOURCE_DIR "/packaging/") + name;
}

TEST(DesktopFilesTest, TheIconIsASquareScalableDrawing) {
    QFile file(packagingFile("quarvel.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    ASSERT_TRUE(xml.readNextStartElement()) << xml.errorString().toStdString();
    EXPECT_EQ(xml.name(), QStringLiteral("svg"));
    EXPECT_EQ(xml.namespaceUri(), QStringLiteral("http://www.w3.org/2000/svg"));
    const QStringList box = xml.attributes().value("viewBox").toString().split(' ');
    ASSERT_EQ(box.size(), 4);
    EXPECT_EQ(box[2], box[3]);  // square, as icon themes want
    int shapes = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) ++shapes;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                                 << xml.lineNumber();
    EXPECT_GT(shapes, 5);
}

TEST(DesktopFilesTest, TheDesktopEntryStartsTheProgramWithItsIcon) {
    QFile file(packagingFile("quarvel.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "[Desktop Entry]");
    QMap<QString, QString> keys;
    for (const QString& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf('=');
        ASSERT_GT(equals, 0) << line.toStdString();
        EXPECT_FALSE(keys.contains(line.left(equals))) << "twice: " << line.toStdString();
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(keys.value("Type"), "Application");
    EXPECT_EQ(keys.value("Name"), "Quarvel");
    EXPECT_EQ(keys.value("Exec"), "quarvel");  // the installed program
    EXPECT_EQ(keys.value("Icon"), "quarvel");  // quarvel.svg in the icon theme
    EXPECT_EQ(keys.value("Terminal"), "false");
    EXPECT_TRUE(keys.value("Categories").endsWith(';'));
    // Found by either kind of cable a driver owns.
    EXPECT_TRUE(keys.value("Comment").contains("ELM327"));
    EXPECT_TRUE(keys.value("Keywords").split(';').contains("ELM327"));
}

}  // namespace

/*
 * Checks that the images and the font compiled into the program can be read through their ":/"
 * paths. QTest::qExec runs the slots one by one, with fixedImages once for each row of
 * fixedImages_data. The slots share no state, so their order does not matter.
 */
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The compiled-in resources: linking them registers all three collections.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void everyImageTheSheetNamesLoads()
    {
        QFile sheet(":/dark/stylesheet.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(sheet.readAll());

        QSet<QString> paths;
        // Captures the bare path without the blanks around it: "url( :/dark/a.svg )" gives
        // ":/dark/a.svg". Quotes would stay in the capture and fail the prefix check below.
        const QRegularExpression url(R"(url\(\s*([^)\s]+)\s*\))");
        for (const QRegularExpressionMatch& match : url.globalMatch(text))
            paths.insert(match.captured(1));
        // With an empty set the loop below would check nothing and the test would pass.
        QVERIFY2(!paths.isEmpty(), "the sheet names no image");

        for (const QString& path : paths) {
            QVERIFY2(path.startsWith(":/dark/"), qPrintable(path));
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
    }

    void everyIconOfTheSetLoads()
    {
        QDirIterator it(":/dark", {"*.svg"}, QDir::Files);
        // A missing folder gives an empty iterator, which would otherwise pass unnoticed.
        QVERIFY(it.hasNext());
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
    }

    void fixedImages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("add icon") << ":/dark/folder_open.svg" << QSize(24, 24);
        QTest::newRow("remove icon") << ":/dark/trash.svg" << QSize(24, 24);
        QTest::newRow("about icon") << ":/dark/dialog_help.svg" << QSize(100, 100);
        QTest::newRow("run icon off") << ":/dark/play.svg" << QSize(24, 24);
        QTest::newRow("run icon on") << ":/dark/stop.svg" << QSize(24, 24);
        QTest::newRow("logo") << ":/images/logo.png" << QSize(200, 37);
    }

    void fixedImages()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // The reader gives an invalid size for a file it cannot read, so that fails here too; the
        // full decoding is checked separately below.
        QCOMPARE(QImageReader(path).size(), size);
        QVERIFY(!QImage(path).isNull());
    }

    void logoIsRgbaWithTransparency()
    {
        const QImage logo(":/images/logo.png");
        QVERIFY(logo.hasAlphaChannel());
        QCOMPARE(logo.depth(), 32);
        // An alpha channel alone may be opaque everywhere, so the corner pixel must have alpha 0.
        QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    }

    void fontRegistersAsDejaVuSansMono()
    {
        const int id = QFontDatabase::addApplicationFont(":/fonts/DejaVuSansMono.ttf");
        QVERIFY(id != -1);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"DejaVu Sans Mono"});
    }
};

int main(int argc, char* argv[])
{
    // The font database needs a QGuiApplication, so it is created before the tests run.
    QGuiApplication app(argc, argv);
    TestResources test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resources.moc"

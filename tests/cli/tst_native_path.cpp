// File names as the bytes they are: each name turns into text and back into the same bytes, two
// names never into one text, and no byte sequence into a separator it does not hold.
#include "native_path.h"

#include <QTest>

class TestNativePath : public QObject {
    Q_OBJECT

private slots:
    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("readable");
        QTest::newRow("ASCII") << QByteArray("build/app.bin") << true << "build/app.bin";
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.bin") << true << "caf\u00e9.bin";
        QTest::newRow("four-byte UTF-8")
            << QByteArray("\xf0\x9f\x94\xa5.bin") << true << "\U0001F525.bin";
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.bin") << false << "caf\\xE9.bin";
        QTest::newRow("overlong slash") << QByteArray("..\xc0\xaf"
                                                      "etc")
                                        << false << "..\\xC0\\xAFetc";
        // The UTF-8 form of the very surrogate that stands for the byte 0xE9.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xb3\xa9") << false << "\\xED\\xB3\\xA9";
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << false << "\\xF4\\x90\\x80\\x80";
        QTest::newRow("cut-off sequence") << QByteArray("a\xe2\x82") << false << "a\\xE2\\x82";
        QTest::newRow("control characters")
            << QByteArray("a\x1b[2J\x7f.bin") << true << "a\\x1B[2J\\x7F.bin";
    }

    void namesKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(QString, readable);
        const QString path = path_from_native(bytes);
        QCOMPARE(native_path(path), bytes);
        QCOMPARE(is_utf8(path), utf8);
        QCOMPARE(readable_path(path), readable);
        QCOMPARE(path.count('/'), bytes.count('/'));
        if (utf8)
            QCOMPARE(path, QString::fromUtf8(bytes));
    }

    // Names that the toolkit's decoding would make one (both "caf\uFFFD.bin") stay two.
    void namesStayApart()
    {
        QVERIFY(path_from_native("caf\xe9.bin") != path_from_native("caf\xe8.bin"));
        QVERIFY(path_from_native("caf\xe9.bin") != path_from_native("caf\xef\xbf\xbd.bin"));
    }
};

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_native_path.moc"

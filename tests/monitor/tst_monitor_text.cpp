// What the monitor shows of a board's bytes: text and UTF-8 as they are, line ends as one
// newline each, every other byte escaped, whatever way the bytes are split into chunks.
#include <ferrolin/monitor_text.h>

#include <QTest>

// Feeds byte chunks to one MonitorText and compares the joined output with the expected string.
// The rows of shown_data() reach shown() through Qt's data table, whose column names have to match
// the QFETCH variables. shown() calls feed() once per chunk and then flush(), so that bytes still
// held back at the end appear as well. The long line test looks at the result of a single feed().
class TestMonitorText : public QObject {
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text and a tab") << QList<QByteArray>{"a\tb c"} << "a\tb c";
        QTest::newRow("CR LF, LF and a lone CR each end one line")
            << QList<QByteArray>{"a\r\nb\nc\rd"} << "a\nb\nc\nd";
        QTest::newRow("CR LF split between chunks") << QList<QByteArray>{"a\r", "\nb"} << "a\nb";
        QTest::newRow("a terminal sequence cannot act")
            << QList<QByteArray>{"\x1b[2J\x1b]0;title\x07"} << "\\x1b[2J\\x1b]0;title\\x07";
        // The length is given because the data starts with NUL, where a plain C string conversion
        // would stop. A backslash comes out doubled, so a board that sends the text \x07 can be
        // told from one that sends byte 07.
        QTest::newRow("NUL, DEL and a backslash")
            << QList<QByteArray>{QByteArray("\0\x7f\\x41", 6)} << "\\x00\\x7f\\\\x41";
        QTest::newRow("UTF-8 of two, three and four bytes")
            << QList<QByteArray>{"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5"}
            << QString::fromUtf8("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5");
        QTest::newRow("a character split between chunks")
            << QList<QByteArray>{"\xe2", "\x82", "\xac!"} << QString::fromUtf8("\xe2\x82\xac!");
        // The literal is split because a hex escape takes in all hex digits after it: \x9b31 would
        // be one value, too large for a char.
        QTest::newRow("a C1 control in UTF-8 (CSI)") << QList<QByteArray>{"\xc2\x9b"
                                                                          "31m"}
                                                     << "\\xc2\\x9b31m";
        QTest::newRow("malformed UTF-8: overlong, surrogate, lone continuation, cut short")
            << QList<QByteArray>{"\xc0\x80|\xed\xa0\x80|\x80|\xe2\x82x"}
            << "\\xc0\\x80|\\xed\\xa0\\x80|\\x80|\\xe2\\x82x";
        // By the four-byte rule this would decode to 0x110000, one past the last code point.
        QTest::newRow("bytes above U+10FFFF")
            << QList<QByteArray>{"\xf4\x90\x80\x80"} << "\\xf4\\x90\\x80\\x80";
        QTest::newRow("the start of a character the board never ended")
            << QList<QByteArray>{"ok\xf0\x9f"} << "ok\\xf0\\x9f";
    }

    void shown()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, expected);
        MonitorText text;
        QString shown;
        for (const QByteArray& chunk : chunks)
            shown += text.feed(chunk);
        shown += text.flush();
        QCOMPARE(shown, expected);
    }

    // A line of any length comes out whole.
    void longLineIsNotCut()
    {
        MonitorText text;
        const QByteArray line(200000, 'x');
        QCOMPARE(text.feed(line + "\r\n"), QString(line) + '\n');
    }
};

QTEST_GUILESS_MAIN(TestMonitorText)
#include "tst_monitor_text.moc"

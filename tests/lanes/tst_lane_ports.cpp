// The port list of a run on many ports, and the quoting of the log's fields.
#include "lane_log.h"
#include "lane_ports.h"

#include <QTest>

// Each test slot runs once for every row of its _data partner. The functions under test get plain
// values, and the ports that auto finds are handed in as a fixed list, so the rows give the same
// result on a machine with other ports or none.
class TestLanePorts : public QObject {
    Q_OBJECT

private slots:
    void portList_data()
    {
        QTest::addColumn<QStringList>("port_values");
        QTest::addColumn<QStringList>("ports_lists");
        QTest::addColumn<QStringList>("ports"); // empty: an error

        QTest::newRow("port twice")
            << QStringList{"a", "b"} << QStringList{} << QStringList{"a", "b"};
        QTest::newRow("list, names trimmed")
            << QStringList{} << QStringList{"a, b,c"} << QStringList{"a", "b", "c"};
        // Ports named one by one come first, then the list's, each group in the order given.
        QTest::newRow("ports before the list")
            << QStringList{"c"} << QStringList{"a,b"} << QStringList{"c", "a", "b"};
        QTest::newRow("auto: every port found")
            << QStringList{} << QStringList{"auto"} << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"};
        // A list that is given but empty is an error, while no list at all, as in the first row,
        // is fine.
        QTest::newRow("empty list") << QStringList{} << QStringList{""} << QStringList{};
        QTest::newRow("empty name inside") << QStringList{} << QStringList{"a,,b"} << QStringList{};
        QTest::newRow("trailing comma") << QStringList{} << QStringList{"a,"} << QStringList{};
        // One blank name fails the whole result; the good port beside it is not kept.
        QTest::newRow("empty port") << QStringList{"a", " "} << QStringList{} << QStringList{};
        QTest::newRow("name twice in the list")
            << QStringList{} << QStringList{"a,b,a"} << QStringList{};
        QTest::newRow("name in both") << QStringList{"a"} << QStringList{"a"} << QStringList{};
        // Names are compared after auto is replaced by what it found, so the clash shows up
        // although the two arguments differ.
        QTest::newRow("auto found a named port")
            << QStringList{"/dev/ttyUSB1"} << QStringList{"auto"} << QStringList{};
        QTest::newRow("auto beside names")
            << QStringList{} << QStringList{"auto,a"} << QStringList{};
        QTest::newRow("port auto beside a port")
            << QStringList{"auto", "a"} << QStringList{} << QStringList{};
    }

    void portList()
    {
        QFETCH(QStringList, port_values);
        QFETCH(QStringList, ports_lists);
        QFETCH(QStringList, ports);
        const LanePorts result =
            lane_ports(port_values, ports_lists, {"/dev/ttyUSB0", "/dev/ttyUSB1"});
        QCOMPARE(result.ports, ports);
        // The message must be there exactly when no ports are expected, so neither an error with
        // ports nor an empty list without a reason passes.
        QCOMPARE(result.error.isEmpty(), !ports.isEmpty());
    }

    void csvField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "/dev/ttyUSB0"
                               << "/dev/ttyUSB0";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("comma") << "COM3,4"
                               << "\"COM3,4\"";
        // The field is wrapped in quotes and each quote inside is doubled.
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\nb\"";
    }

    void csvField()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv_field(text), field);
    }
};

QTEST_GUILESS_MAIN(TestLanePorts)
#include "tst_lane_ports.moc"

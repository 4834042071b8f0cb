// The production view offscreen: its lanes are the real program against virtual chips. Every
// lane writes the images it was handed, its row shows where it stands and how it ended, the
// counters and the CSV log count each board once, and in repeat mode a board that is taken
// away and replaced by a new one is written again.
#include "bin_table.h"
#include "chip_process.h"
#include "line_fixture.h"
#include "main_window.h"
#include "production_panel.h"
#include "test_files.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int run_timeout_ms = 30000;
constexpr quint32 image_offset = 0x10000;
constexpr int image_size = 8192; // whole sectors
constexpr int flash_size = 256 * 1024;

// The messages of the program while a test catches them: the lanes' lines among them.
QStringList& caught_messages()
{
    static QStringList messages;
    return messages;
}

void catch_message(QtMsgType, const QMessageLogContext&, const QString& text)
{
    caught_messages() << text;
}

} // namespace

class TestProductionPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void writesEveryLane();
    void optionsReachEveryLane_data();
    void optionsReachEveryLane();
    void repeatWritesTheNextBoard();
    void repeatFindsTheNextBoardOnAPortThatStays();
    void isAViewOfTheWindow();

private:
    void start(const QString& ports);
    QString cell(int row, int column) const
    {
        return _lanes->item(row, column)->text();
    }
    QString counters() const
    {
        return _panel->findChild<QLabel*>("counters")->text();
    }
    QStringList chipOptions() const
    {
        return {"--chip", "esp32c3", "--flash-size", "256KB", "--load-flash", _initial_path};
    }
    // The whole flash: as it was, with the image at its offset.
    void checkImage(const QByteArray& flash)
    {
        QVERIFY(flash == QByteArray(_initial).replace(image_offset, image_size, _image));
    }

    QTemporaryDir _folder;
    QByteArray _image = pattern(image_size, 11);
    QByteArray _initial = pattern(flash_size, 5);
    QString _initial_path = write_file(_folder, "initial.bin", _initial);
    std::unique_ptr<ProductionPanel> _panel;
    QTableWidget* _lanes = nullptr;
};

void TestProductionPanel::init()
{
    _panel = std::make_unique<ProductionPanel>();
    _panel->setLaneProgram(FERROLIN_BINARY);
    _lanes = _panel->findChild<QTableWidget*>("lanes");
    // The image table answers a start with the images it read.
    connect(_panel.get(), &ProductionPanel::imagesWanted, _panel.get(), [this] {
        _panel->setImages({{image_offset, _image, "app.bin"}});
    });
}

void TestProductionPanel::start(const QString& ports)
{
    _panel->findChild<QLineEdit*>("ports")->setText(ports);
    QTest::mouseClick(_panel->findChild<QPushButton*>("start_all"), Qt::LeftButton);
}

void TestProductionPanel::writesEveryLane()
{
    ChipProcess first;
    ChipProcess second;
    QVERIFY(first.start(chipOptions() + QStringList{"--mac", "24:0a:c4:00:00:01"}));
    QVERIFY(second.start(chipOptions() + QStringList{"--mac", "24:0a:c4:00:00:02"}));
    const QString log = _folder.filePath("panel.csv");
    _panel->findChild<QLineEdit*>("log_path")->setText(log);
    start(first.port() + "," + second.port());
    QVERIFY(_panel->running());
    QCOMPARE(_lanes->rowCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 2  Failed: 0"), run_timeout_ms);
    QTRY_VERIFY(!_panel->running());

    for (int row = 0; row < 2; ++row) {
        QCOMPARE(cell(row, 1), QString("passed"));
        QCOMPARE(cell(row, 2), QString("esp32c3"));
        QCOMPARE(cell(row, 3), QString("24:0A:C4:00:00:0%1").arg(row + 1));
        QVERIFY(cell(row, 4).endsWith(" s"));
    }
    const QStringList lines = QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (const QString& line : lines.mid(1))
        QVERIFY2(
            line.contains(",esp32c3,24:0A:C4:00:00:0") &&
                line.contains(",write_flash,0x10000:" +
                              QCryptographicHash::hash(_image, QCryptographicHash::Md5).toHex() +
                              ",passed,,"),
            qPrintable(line));
    checkImage(first.stopAndReadFlash());
    checkImage(second.stopAndReadFlash());
}

// The options of the window's settings go to each lane's write.
void TestProductionPanel::optionsReachEveryLane_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");
    // Only a compressed write tells the bytes it sent.
    QTest::newRow("compressed") << QStringList{"--compress"} << "Wrote 8192 bytes at 0x10000, "
                                << QString();
    QTest::newRow("no digest check") << QStringList{"--no-verify"} << "Done"
                                     << "Verified 8192 bytes at 0x10000";
}

void TestProductionPanel::optionsReachEveryLane()
{
    QFETCH(QStringList, options);
    QFETCH(QString, present);
    QFETCH(QString, absent);
    ChipProcess chip;
    QVERIFY(chip.start(chipOptions()));
    _panel->setJobOptions(options);
    caught_messages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(catch_message);
    start(chip.port());
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 1  Failed: 0"), run_timeout_ms);
    qInstallMessageHandler(previous);
    const QString lines = caught_messages().join('\n');
    QVERIFY2(lines.contains(present), qPrintable(lines));
    QVERIFY2(absent.isEmpty() || !lines.contains(absent), qPrintable(lines));
    checkImage(chip.stopAndReadFlash());
}

void TestProductionPanel::repeatWritesTheNextBoard()
{
    const QString fixture = _folder.filePath("fixture-port");
    auto board = std::make_unique<ChipProcess>();
    QVERIFY(board->start(chipOptions() + QStringList{"--link", fixture}));
    _panel->findChild<QCheckBox*>("repeat")->setChecked(true);
    start(fixture);
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 1  Failed: 0"), run_timeout_ms);
    QTRY_COMPARE(cell(0, 1), QString("waiting for a board"));
    // The same board stays: nothing runs again.
    QTest::qWait(1500);
    QCOMPARE(counters(), QString("Passed: 1  Failed: 0"));
    checkImage(board->stopAndReadFlash());

    // Taken away (its port vanishes), and the next board appears on the same port.
    QTest::qWait(1000);
    board = std::make_unique<ChipProcess>();
    QVERIFY(
        board->start(chipOptions() + QStringList{"--link", fixture, "--mac", "24:0a:c4:00:00:09"}));
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 2  Failed: 0"), run_timeout_ms);
    QCOMPARE(cell(0, 3), QString("24:0A:C4:00:00:09"));
    QVERIFY(_panel->running());
    QTest::mouseClick(_panel->findChild<QPushButton*>("stop_all"), Qt::LeftButton);
    QVERIFY(!_panel->running());
    checkImage(board->stopAndReadFlash());
}

// A fixture's own UART bridge: the port stays while the boards behind it change. The same
// board is asked again and again and left alone; another one behind the port is written.
void TestProductionPanel::repeatFindsTheNextBoardOnAPortThatStays()
{
    const QString fixture = _folder.filePath("bridge-port");
    ChipProcess first;
    QVERIFY(
        first.start(chipOptions() + QStringList{"--link", fixture, "--mac", "24:0a:c4:00:00:01"}));
    _panel->findChild<QCheckBox*>("repeat")->setChecked(true);
    start(fixture);
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 1  Failed: 0"), run_timeout_ms);
    QTest::qWait(5000); // more than two probes
    QCOMPARE(counters(), QString("Passed: 1  Failed: 0"));

    // The next board: the link now leads to it, and the port never vanished.
    ChipProcess second;
    QVERIFY(
        second.start(chipOptions() + QStringList{"--link", fixture, "--mac", "24:0a:c4:00:00:02"}));
    QTRY_COMPARE_WITH_TIMEOUT(counters(), QString("Passed: 2  Failed: 0"), run_timeout_ms);
    QCOMPARE(cell(0, 3), QString("24:0A:C4:00:00:02"));
    QTest::mouseClick(_panel->findChild<QPushButton*>("stop_all"), Qt::LeftButton);
    checkImage(second.stopAndReadFlash());
    checkImage(first.stopAndReadFlash());
}

// The window's second view; a start reads the image table, whose images come to the view.
void TestProductionPanel::isAViewOfTheWindow()
{
    MainWindow window;
    auto* production = window.findChild<ProductionPanel*>("production");
    QVERIFY(production);
    const auto* views = qobject_cast<QTabWidget*>(window.centralWidget());
    QVERIFY(views);
    QCOMPARE(views->tabText(views->indexOf(production)), QString("Production"));
    QSignalSpy read(window.findChild<BinTable*>("bin_table"), &BinTable::binaries);
    QTest::mouseClick(production->findChild<QPushButton*>("start_all"), Qt::LeftButton);
    QCOMPARE(read.size(), 1);
    QVERIFY(!production->running()); // the table holds no image
}

QTEST_MAIN(TestProductionPanel)
#include "tst_production_panel.moc"

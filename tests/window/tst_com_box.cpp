/*
 * Drives the serial panel through its own widgets and judges it by the messages it logs and the
 * bytes left in the chip's flash. For each test or data row init() builds a new panel and a
 * MessageTap; startChip() adds a chip process and puts its port on the search list. A test clicks
 * a button, then polls until the button has its old text back, which marks the end of the job. To
 * act in the middle of a job it parks the job's thread with holdAt(). The search list is an
 * environment variable, shared by all tests.
 */
#include "chip_process.h"
#include "com_box.h"
#include "message_tap.h"
#include "update_ports_event_filter.h"

#include <ferrolin/trace_file.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so a
// passing test does not spend these 20 seconds.
constexpr int job_timeout_ms = 20000;
// The two offsets are 0x10000 = 65536 bytes apart, so an image at app_offset can be that long at
// most before it runs into data_offset. The 64 KiB image of the stop test just fits, ending at
// 0x1ffff.
constexpr uint32_t app_offset = 0x10000;
constexpr uint32_t data_offset = 0x20000;

// An image whose bytes differ from block to block, so a misplaced block shows.
Bin image(uint32_t offset, int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The term i * 7 repeats every 256 bytes, so without i / 1024 each block of 1024 bytes would
    // be the same. With seed 9, byte 0 is 9 and byte 1024 is 9 + 7168 + 1, which is 10 modulo 256.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 1024);
    return {offset, bytes, "image.bin"};
}

void set_search_ports(const QStringList& ports)
{
    // The ports are joined with commas, so a name must not contain one. The variable belongs to
    // the process and init() does not reset it: a test that depends on the list has to set it
    // itself, directly or through startChip().
    qputenv("FERROLIN_TEST_PORTS", ports.join(',').toUtf8());
}

// A press on the selector's arrow, which opens the list of an editable selector too.
void press(QWidget* widget, Qt::MouseButton button)
{
    const QPointF position(widget->width() - 4, widget->height() / 2);
    QMouseEvent event(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), button,
                      button, Qt::NoModifier);
    // sendEvent() delivers before it returns and passes through the event filters of the widget,
    // so the caller can look at the refreshed list on its next line.
    QApplication::sendEvent(widget, &event);
}

// The items of a selector; of the port selector, those of the search list (the machine's ports
// that the search leaves out come after them, marked).
QStringList items(const QComboBox* combobox)
{
    QStringList list;
    for (int i = 0; i < combobox->count(); ++i) {
        if (!combobox->itemText(i).endsWith("not searched by auto)"))
            list.append(combobox->itemText(i));
    }
    return list;
}

// The size must stay equal to the 24 x 24 that shownWidgetsAtStart() uses for its reference
// pictures, because the images are compared pixel for pixel.
QImage icon_image(const QIcon& icon, QIcon::State state)
{
    return icon.pixmap(QSize(24, 24), QIcon::Normal, state).toImage();
}

// The percentages of the job's progress lines, in order.
QList<int> logged_percentages(const QStringList& messages)
{
    // Anchored at both ends, so only a whole progress line counts: "Writing at 0x10400... (10%)"
    // gives 10, while other messages that mention a percentage are passed over.
    static const QRegularExpression line(R"(^Writing at 0x[0-9a-f]+\.\.\. \((\d+)%\)$)");
    QList<int> percentages;
    for (const QString& message : messages) {
        const QRegularExpressionMatch match = line.match(message);
        if (match.hasMatch())
            percentages.append(match.captured(1).toInt());
    }
    return percentages;
}

// The panel with its dialogs answered by the test: nothing set means cancelled.
class ScriptedComBox : public ComBox {
public:
    std::optional<ReadRequest> read;
    std::optional<EraseRequest> erase;
    bool confirmed = false;
    QStringList questions;

protected:
    std::optional<ReadRequest> askRead() override
    {
        return read;
    }
    std::optional<EraseRequest> askErase() override
    {
        return erase;
    }
    bool confirm(const QString& question) override
    {
        // The question is kept whatever the answer is, so a test can check its wording even when
        // the command is refused.
        questions << question;
        return confirmed;
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, and init() and cleanup() run around each row, so rows share no panel,
// tap or chip.
class TestComBox : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _panel = std::make_unique<ScriptedComBox>();
        _panel->show();
        // Installed after the panel is built and shown, so messages from that setup are not in the
        // list. Tests that compare the whole list or its size count from here.
        _tap = std::make_unique<MessageTap>();
    }

    void cleanup()
    {
        // A test that failed during a hold leaves the job's thread parked in the tap. Letting it
        // go first gives the wait below a chance to see the job end.
        _tap->release();
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->jobRunning(), job_timeout_ms);
        // The panel goes before the tap, so what it logs while closing still finds a live tap, and
        // the chip goes last, when no job can be using its port. Tests without a chip reset an
        // empty pointer, which does nothing.
        _panel.reset();
        _tap.reset();
        _chip.reset();
    }

    void settingsAtStart_data()
    {
        const QStringList chip_names{"esp8266", "esp32",   "esp32s2", "esp32c3",
                                     "esp32s3", "esp32c2", "esp32c5", "esp32h2",
                                     "esp32c6", "esp32p4", "auto"};
        // The speeds that flashing uses.
        const QStringList bauds{"auto",   "115200",  "230400", "460800",
                                "921600", "1500000", "2000000"};

        QTest::addColumn<QString>("selector");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("chip") << "chip" << chip_names << "auto"
                              << "Target chip type";
        // Only "auto" is expected, whatever an earlier test left in the search list, since the
        // selector has had neither a press nor keyboard focus yet.
        QTest::newRow("port") << "port" << QStringList{"auto"} << "auto"
                              << "Serial port device";
        QTest::newRow("baud") << "baud" << bauds << "auto"
                              << "Serial port baud rate used when flashing/reading";
        QTest::newRow("before") << "before" << QStringList{"default_reset", "no_reset", "usb_reset"}
                                << "default_reset"
                                << "What to do before connecting to the chip";
        QTest::newRow("after") << "after" << QStringList{"hard_reset", "no_reset", "watchdog_reset"}
                               << "hard_reset"
                               << "What to do after Ferrolin is finished";
    }

    // The settings sit in a group that is closed at first and opens with one click.
    void settingsAtStart()
    {
        QFETCH(QString, selector);
        QFETCH(QStringList, items);
        QFETCH(QString, current);
        QFETCH(QString, toolTip);

        const auto* combobox = _panel->findChild<QComboBox*>(selector);
        QVERIFY(combobox);
        // The leading :: is needed: the fetched list named items hides the helper function of the
        // same name. The comparison covers the order of the entries too.
        QCOMPARE(::items(combobox), items);
        QCOMPARE(combobox->currentText(), current);
        QCOMPARE(combobox->toolTip(), toolTip);
        // isVisible() is true only when every parent is shown as well, so this checks the closed
        // group and not a flag of the selector itself.
        QVERIFY(!combobox->isVisible());

        child<QToolButton>("settings_button")->click();
        QVERIFY(combobox->isVisible());
        child<QToolButton>("settings_button")->click();
        QVERIFY(!combobox->isVisible());
    }

    void switchesAtStart()
    {
        const struct {
            const char* name;
            const char* label;
            const char* tool_tip;
        } switches[] = {
            {"no_stub", "--no-stub",
             "Disable launching the flasher stub, only talk to ROM bootloader"},
            {"trace", "--trace", "Enable trace-level output of Ferrolin interactions"},
        };
        // The option names stand in labels beside the boxes, whose own text is checked to be empty
        // below. Hidden labels are found too, so they can be gathered before the group is opened.
        QStringList labels;
        for (const QLabel* label : child<QWidget>("settings")->findChildren<QLabel*>())
            labels.append(label->text());

        child<QToolButton>("settings_button")->click();
        for (const auto& each : switches) {
            const auto* checkbox = child<QCheckBox>(each.name);
            QVERIFY(labels.contains(each.label));
            QVERIFY(!checkbox->isChecked());
            QVERIFY(checkbox->text().isEmpty());
            QCOMPARE(checkbox->toolTip(), each.tool_tip);
            QVERIFY(checkbox->isVisible());
        }
    }

    void shownWidgetsAtStart()
    {
        QVERIFY(_panel->title().isEmpty());
        const auto* grid = qobject_cast<QGridLayout*>(_panel->layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 0, 11, 11));

        const auto* fast = child<QCheckBox>("fast_program");
        QCOMPARE(fast->text(), "fast_program");
        QVERIFY(!fast->isChecked());
        QCOMPARE(fast->toolTip(), "Odznaczony: 460800 baud, zaznaczony: 1500000 baud");
        QVERIFY(fast->isVisible());

        const QImage play = QIcon(":/dark/play.svg").pixmap(QSize(24, 24)).toImage();
        const QImage stop = QIcon(":/dark/stop.svg").pixmap(QSize(24, 24)).toImage();
        // Guards the icon checks below: if the resources were missing, empty images would equal
        // each other, and if both pictures were the same, the two button states could not be told
        // apart.
        QVERIFY(!play.isNull() && play != stop);
        const QWidget* rows[] = {fast, child<QPushButton>("flash"), child<QPushButton>("read_mac")};
        const char* texts[] = {"", "Flash", "Read MAC"};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(grid->itemAtPosition(row, 0)->widget(), rows[row]);
            if (row == 0)
                continue;
            // The cast holds for rows 1 and 2, which are push buttons. Row 0 is the check box, and
            // the loop has moved on before it gets here.
            const auto* button = static_cast<const QPushButton*>(rows[row]);
            QCOMPARE(button->text(), texts[row]);
            QVERIFY(button->isCheckable());
            QVERIFY(!button->isChecked());
            QVERIFY(button->toolTip().isEmpty());
            // A checkable button draws the Off picture while unchecked and the On picture while
            // checked, so play turns into stop by the checked state alone.
            QCOMPARE(icon_image(button->icon(), QIcon::Off), play);
            QCOMPARE(icon_image(button->icon(), QIcon::On), stop);
        }

        const auto* progress = child<QProgressBar>("progress");
        QVERIFY(progress->isVisible());
        QVERIFY(progress->text().isEmpty());
        QVERIFY(child<QToolButton>("settings_button")->isVisible());
        QVERIFY(!child<QWidget>("settings")->isVisible());
    }

    // The production lanes take the settings as command-line options: only what differs from
    // the command line's own defaults, never the port.
    void laneOptions_data()
    {
        QTest::addColumn<QStringList>("changes"); // selector=value, or a box to click
        QTest::addColumn<QStringList>("options");
        QTest::newRow("as at the start") << QStringList{} << QStringList{};
        // The port and "trace" are changed as well but have no counterpart in the expected
        // options. "verify" is on at the start, so clicking it switches it off and yields
        // "--no-verify".
        QTest::newRow("every setting changed")
            << QStringList{"chip=esp32c3", "baud=921600", "before=no_reset", "after=no_reset",
                           "port=<other>", "no_stub",     "compress",        "skip_unchanged",
                           "verify",       "trace"}
            << QStringList{"--chip",    "esp32c3",    "--baud",           "921600",
                           "--before",  "no_reset",   "--after",          "no_reset",
                           "--no-stub", "--compress", "--skip-unchanged", "--no-verify"};
    }

    void laneOptions()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, options);
        for (const QString& change : changes) {
            // A change with no "=" is one part and names a check box to click; "chip=esp32c3"
            // splits into the selector and the entry to choose.
            const QStringList parts = change.split('=');
            if (parts.size() == 1) {
                child<QCheckBox>(change)->click();
                continue;
            }
            auto* selector = child<QComboBox>(parts.at(0));
            if (parts.at(1) == "<other>") {
                // Typed rather than chosen, since this path need not be in the list. It differs
                // from "auto", so a port that leaked into the options would show.
                selector->setEditText("/dev/ttyUSB7");
                continue;
            }
            const int index = selector->findText(parts.at(1));
            QVERIFY2(index >= 0, qPrintable(change));
            selector->setCurrentIndex(index);
        }
        QCOMPARE(_panel->laneOptions(), options);
    }

    // Each setting of the group is what the next job runs with.
    void settingsReachTheJob_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The started chip is an esp32 while the selector says esp32s3. The mismatch message
        // proves that the choice arrived, and the missing "Done" that the job did not go on
        // regardless.
        QTest::newRow("chip") << "esp32"
                              << "chip"
                              << "esp32s3"
                              << QStringList{"Selected target esp32s3 , but found esp32"}
                              << QStringList{"Done"};
        // "<port>" stands for the chip's port, known only once the chip runs. A chosen port must
        // bypass the search, so neither the dead port nor the count of two ports may be logged.
        QTest::newRow("port chosen from the list")
            << "esp32"
            << "port"
            << "<port>" << QStringList{"Connecting to <port>", "Done"}
            << QStringList{"Connecting to /nonexistent/tty", "Found 2 serial ports"};
        QTest::newRow("baud") << "esp32"
                              << "baud"
                              << "115200" << QStringList{"Done"}
                              << QStringList{"Changing baud rate to 460800"};
        QTest::newRow("after") << "esp32"
                               << "after"
                               << "no_reset" << QStringList{"Done"}
                               << QStringList{"Hard resetting via RTS pin..."};
        QTest::newRow("no stub") << "esp32c5"
                                 << "no_stub"
                                 << "checked" << QStringList{"Found esp32c5", "Done"}
                                 << QStringList{};
        // An empty setting changes nothing: the job runs with the panel's starting values, here
        // with the stub still on.
        QTest::newRow("empty stub of the esp8266")
            << "esp8266"
            << "" << QString()
            << QStringList{"The esp8266 has no flasher stub: tick \"--no-stub\" under \"Settings\" "
                           "to talk to its ROM bootloader"}
            << QStringList{"Done"};
        QTest::newRow("trace") << "esp32"
                               << "trace"
                               << "checked"
                               << QStringList{"The byte trace of this job goes to " +
                                                  trace_file_path(),
                                              "Done"}
                               << QStringList{};
        // The 4096-byte image counts as one piece, and the newly started chip does not hold it
        // yet, so it is written and none is kept.
        QTest::newRow("skip unchanged")
            << "esp32"
            << "skip_unchanged"
            << "checked"
            << QStringList{"image.bin: 0 of 1 pieces unchanged and kept, 1 written", "Done"}
            << QStringList{};
        QTest::newRow("esp8266 without stub")
            << "esp8266"
            << "no_stub"
            << "checked" << QStringList{"Found esp8266", "Done"} << QStringList{};
        QTest::newRow("stub refused")
            << "esp32c5"
            << "" << QString()
            << QStringList{"Cannot connect to target (ESP_LOADER_ERROR_UNSUPPORTED_CHIP)",
                           "The esp32c5 has no flasher stub: tick \"--no-stub\" under \"Settings\" "
                           "to talk to its ROM bootloader"}
            << QStringList{"Done"};
    }

    void settingsReachTheJob()
    {
        QFETCH(QString, chip);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QVERIFY(startChip(chip));
        const QString port = _chip->port();
        // Replaces the one-port list from startChip(). The dead port comes first, so a job on
        // "auto" has to get past it, and a job on a chosen port shows that it never tried it.
        set_search_ports({"/nonexistent/tty", port});
        value.replace("<port>", port);
        // The placeholder is resolved in value and present. The absent lines are compared as they
        // stand, so a row with "<port>" in them would never match a message.
        present.replaceInStrings("<port>", port);
        const Bin bin = image(app_offset, 4096, 9);
        _panel->binaries({bin});

        child<QToolButton>("settings_button")->click();
        if (setting == "no_stub" || setting == "trace" || setting == "skip_unchanged") {
            child<QCheckBox>(setting)->click();
        } else if (!setting.isEmpty()) {
            auto* combobox = child<QComboBox>(setting);
            // The left press makes the port selector reload its list, without which the chip's
            // port could not be found below. The other selectors get the same press, and the popup
            // it opens is closed again.
            press(combobox, Qt::LeftButton);
            combobox->hidePopup();
            // An entry is looked up by its data first and by its text only if no data matches, so
            // a port whose shown text differs from its device path is still found by the path.
            const int index = combobox->findData(value) != -1 ? combobox->findData(value)
                                                              : combobox->findText(value);
            QVERIFY2(index != -1, qPrintable(::items(combobox).join(", ")));
            combobox->setCurrentIndex(index);
        }

        auto* flash = child<QPushButton>("flash");
        flash->click();
        // A click turns the text to "Stop" at once, so seeing "Flash" again means the job is over.
        // The second wait covers jobRunning() on its own before the messages are read.
        QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->jobRunning(), job_timeout_ms);
        const QStringList messages = _tap->messages();
        for (const QString& line : present)
            QVERIFY2(messages.contains(line), qPrintable(line + "\n--\n" + messages.join('\n')));
        for (const QString& line : absent)
            QVERIFY2(!messages.contains(line), qPrintable(line));
        // Where the trace goes is said once in a job that writes one, and not in others.
        QCOMPARE(messages.filter("The byte trace of this job goes to").size(),
                 setting == "trace" ? 1 : 0);
        // Rows that end in an error have no written image to compare. The flash is read after the
        // last job, here as in the other tests that look at it.
        if (messages.contains("Done"))
            QCOMPARE(_chip->stopAndReadFlash().mid(app_offset, bin.bytes.size()), bin.bytes);
    }

    // The bar shows the image being written and the share that its progress lines give; it is
    // empty again once the job has ended.
    void progressFollowsTheWrite()
    {
        QVERIFY(startChip("esp32"));
        const Bin first = image(app_offset, 20000, 2);
        const Bin second = image(data_offset, 3000, 4);
        _panel->binaries({first, second});

        auto* progress = child<QProgressBar>("progress");
        QStringList seen;
        // format() returns the pattern with "%p" unexpanded, so each entry pairs the bar's label
        // with the raw value, for example "image 1 of 2: %p% = 5".
        connect(progress, &QProgressBar::valueChanged, this, [&seen, progress](int value) {
            seen.append(progress->format() + " = " + QString::number(value));
        });
        auto* flash = child<QPushButton>("flash");
        flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->jobRunning(), job_timeout_ms);

        // 20000 bytes in blocks of 1024 give ten progress lines, 3000 bytes three.
        const QList<int> first_shares{5, 10, 20, 30, 40, 51, 61, 71, 81, 92};
        // Shares are rounded down: 1024 of 3000 is 34.1, giving 34, and the short last block
        // completes 100. For 20000 bytes the list fits blocks 1, 2, 4 and so on to 18: 1024 gives
        // 5.12, so 5, and 18432 gives 92.16, so 92. No line with 100 is expected there.
        const QList<int> second_shares{34, 68, 100};
        QCOMPARE(logged_percentages(_tap->messages()), first_shares + second_shares);
        // Each image begins with its own 0, so the second one sets the bar back from 92. Nothing
        // follows the final 100: emptying the bar at the end must not come through as another
        // value change.
        QStringList expected{"image 1 of 2: %p% = 0"};
        for (const int share : first_shares)
            expected.append("image 1 of 2: %p% = " + QString::number(share));
        expected.append("image 2 of 2: %p% = 0");
        for (const int share : second_shares)
            expected.append("image 2 of 2: %p% = " + QString::number(share));
        QCOMPARE(seen, expected);
        QVERIFY(progress->text().isEmpty());

        const QByteArray chip_flash = _chip->stopAndReadFlash();
        QCOMPARE(chip_flash.mid(app_offset, first.bytes.size()), first.bytes);
        QCOMPARE(chip_flash.mid(data_offset, second.bytes.size()), second.bytes);
    }

    void jobEndsWithButtonIdle_data()
    {
        QTest::addColumn<bool>("flash");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<QString>("last");
        QTest::newRow("flash, no port")
            << true << false << "Cannot connect to target (ESP_LOADER_ERROR_FAIL)";
        QTest::newRow("read MAC, no port")
            << false << false << "Cannot connect to target (ESP_LOADER_ERROR_FAIL)";
        QTest::newRow("flash") << true << true << "Done";
        // The address is passed to the chip in lower case by startChip() and expected here in
        // upper case, inside quotes. Both places have to be changed together.
        QTest::newRow("read MAC") << false << true << "ESP MAC: \"24:0A:C4:00:01:10\"";
    }

    void jobEndsWithButtonIdle()
    {
        QFETCH(bool, flash);
        QFETCH(bool, chip);
        QFETCH(QString, last);
        if (chip)
            QVERIFY(startChip());
        else
            set_search_ports({});

        _panel->binaries({image(app_offset, 4096, 2)});
        auto* button = child<QPushButton>(flash ? "flash" : "read_mac");
        auto* other = child<QPushButton>(flash ? "read_mac" : "flash");
        const QString text = button->text();
        const QString other_text = other->text();
        button->click();
        // Checked with no wait in between: the click itself must put the button into its running
        // state, before any event from the job's thread is handled.
        QVERIFY(button->isChecked());
        QCOMPARE(button->text(), "Stop");

        QTRY_COMPARE_WITH_TIMEOUT(button->text(), text, job_timeout_ms);
        QVERIFY(!button->isChecked());
        QVERIFY(!other->isChecked());
        QCOMPARE(other->text(), other_text);
        // Looks for the line anywhere in the list, so messages that come after it do not fail the
        // row.
        QVERIFY2(_tap->contains(last), qPrintable(_tap->messages().join('\n')));
        QVERIFY(!_panel->jobRunning());
    }

    void stoppedJobRestoresButtonWhenItEnds()
    {
        QVERIFY(startChip());
        // 64 blocks of 1024 bytes, so at the first progress line the write is far from finished
        // and a stop has something to interrupt.
        _panel->binaries({image(app_offset, 64 * 1024, 1)});
        _tap->holdAt("Writing at");
        auto* button = child<QPushButton>("flash");
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        // The second click asks for the stop. The test never calls release(), so the hold ends by
        // the interruption request of the job's thread, and the job can finish only if the click
        // really made that request.
        button->click();
        QVERIFY(!button->isChecked());
        // Stopping is a state of its own: the button is already unchecked but still says "Stop"
        // until the thread has ended.
        QCOMPARE(button->text(), "Stop");

        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(!button->isChecked());
        // Stopped is its own outcome, naming the image and how far it got.
        QCOMPARE(_tap->messages().last(), "Stopped");
        QVERIFY2(_tap->contains("Stopped while writing image.bin: 1024 of its 65536 bytes reached "
                                "the chip, which stays in its bootloader, so that the incomplete "
                                "image does not boot"),
                 qPrintable(_tap->messages().join('\n')));
        QVERIFY(!_tap->contains("Flash failed (ESP_LOADER_ERROR_FAIL)"));
        QVERIFY(!_tap->contains("Done"));
    }

    // While a job runs every start button but its own (now "Stop") is disabled; a start asked
    // for in the stopping state is refused.
    void oneJobAtATime()
    {
        QVERIFY(startChip());
        _panel->binaries({image(app_offset, 4096, 2)});
        // Held before the port is used, so the job is certain to be running during the checks
        // below, however fast the chip answers.
        _tap->holdAt("Connecting to");
        auto* flash = child<QPushButton>("flash");
        flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        const QStringList others{"read_mac", "verify_flash", "read_flash", "erase", "flash_id"};
        for (const QString& name : others) {
            QVERIFY2(!child<QPushButton>(name)->isEnabled(), qPrintable(name));
            // click() does nothing on a disabled button. The count of 0 below confirms that these
            // clicks did not even reach the refusal.
            child<QPushButton>(name)->click();
        }
        QVERIFY(flash->isEnabled());
        QVERIFY(flash->isChecked());
        QCOMPARE(flash->text(), "Stop");
        QCOMPARE(_tap->count("A job is already running"), 0);

        flash->click();
        // The first click stops the job and the second asks for a new one, with no return to the
        // event loop in between. A click also toggles a checkable button, so the panel has to
        // uncheck it again when it refuses.
        flash->click();
        QVERIFY(!flash->isChecked());
        QCOMPARE(flash->text(), "Stop");
        QCOMPARE(_tap->count("A job is already running"), 1);
        QVERIFY(_panel->jobRunning());

        QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
        for (const QString& name : others)
            QVERIFY(child<QPushButton>(name)->isEnabled());
        // One port search in the whole test shows that neither the disabled buttons nor the
        // refused click started a second job.
        QCOMPARE(_tap->count("Found 1 serial port"), 1);
    }

    // With nothing to write the start is refused before any port is opened: the only message is
    // the refusal, no "Connecting to".
    void emptyListIsRefusedBeforeAnyPort()
    {
        // A working port is on offer, so the refusal can come only from the empty list and not
        // from a failed search.
        QVERIFY(startChip());
        _panel->binaries({});
        auto* flash = child<QPushButton>("flash");
        flash->click();
        // No wait is needed, since the refusal happens within the click and no thread is started.
        QVERIFY(!flash->isChecked());
        QCOMPARE(flash->text(), "Flash");
        QVERIFY(!_panel->jobRunning());
        QCOMPARE(_tap->messages(),
                 QStringList{"Nothing to write: no row is checked; nothing was sent"});
    }

    void changesDuringJobReachOnlyTheNextJob()
    {
        QVERIFY(startChip());
        const Bin first = image(app_offset, 4096, 3);
        const Bin second = image(data_offset, 4096, 5);
        _panel->binaries({first});
        _tap->holdAt("Connecting to");
        auto* button = child<QPushButton>("flash");
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        // Changed while the job's thread is parked before it connects. If the job read the panel's
        // list or speed from now on, it would write the second image or switch to 1500000 baud.
        _panel->binaries({second});
        child<QCheckBox>("fast_program")->setChecked(true);
        _tap->release();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(_tap->contains("Changing baud rate to 460800"));
        QVERIFY(_tap->contains("Flash will be erased from 0x10000 to 0x10fff"));
        // Has to come before the next click: the tap keeps the messages of both jobs, and the
        // second job does log this range. 4096 bytes from 0x20000 end at 0x20fff.
        QVERIFY(!_tap->contains("Flash will be erased from 0x20000 to 0x20fff"));

        // The hold was used up by the first job, as the tap clears its prefix when it catches a
        // message, so this job runs through without another release().
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY2(_tap->contains("Changing baud rate to 1500000"),
                 qPrintable(_tap->messages().join('\n')));
        QVERIFY(_tap->contains("Flash will be erased from 0x20000 to 0x20fff"));
        QCOMPARE(_tap->count("Done"), 2);

        const QByteArray flash = _chip->stopAndReadFlash();
        // The first image is still there because the second job erased and wrote only its own
        // range.
        QCOMPARE(flash.mid(app_offset, first.bytes.size()), first.bytes);
        QCOMPARE(flash.mid(data_offset, second.bytes.size()), second.bytes);
    }

    void portRefresh_data()
    {
        QTest::addColumn<QStringList>("earlier");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("current");
        const QString a = "ttyUSB0";
        const QString b = "ttyUSB1";
        const QString c = "ttyACM0";
        QTest::newRow("chosen port kept")
            << QStringList{a, b, c} << b << QStringList{c, b} << QStringList{c, b, "auto"} << b;
        // A chosen port that is gone stays chosen, as a typed device path.
        QTest::newRow("chosen port gone")
            << QStringList{a, b} << b << QStringList{c, a} << QStringList{c, a, "auto"} << b;
        // The selector is editable, so its text can name a port that is in no entry: the list
        // holds only "auto" while the port chosen earlier stays current.
        QTest::newRow("no port left")
            << QStringList{a} << a << QStringList{} << QStringList{"auto"} << a;
        // "auto" moves from index 0 to index 2, so the choice has to be kept by its text and not
        // by its position.
        QTest::newRow("auto kept, now last")
            << QStringList{} << "auto" << QStringList{a, b} << QStringList{a, b, "auto"} << "auto";
    }

    void portRefresh()
    {
        QFETCH(QStringList, earlier);
        QFETCH(QString, chosen);
        QFETCH(QStringList, now);
        QFETCH(QStringList, items);
        QFETCH(QString, current);

        auto* ports = child<QComboBox>("port");
        set_search_ports(earlier);
        // The first press loads the earlier list, so that there is an entry to choose. Its popup
        // is closed so that the second press opens the list anew.
        press(ports, Qt::LeftButton);
        ports->hidePopup();
        ports->setCurrentIndex(ports->findText(chosen));
        // Catches a wrong row early: findText() gives -1 for an unknown port, which would leave
        // the selector without that choice.
        QCOMPARE(ports->currentText(), chosen);

        set_search_ports(now);
        press(ports, Qt::LeftButton);
        QCOMPARE(::items(ports), items);
        QCOMPARE(ports->currentText(), current);
        // selected_port() is what a job would use, and it must agree with the text the user sees,
        // also when that text matches no entry.
        QCOMPARE(selected_port(ports), current);
        // The press went on to the selector, which opened its list.
        QVERIFY(ports->view()->isVisible());
        ports->hidePopup();
    }

    // Pressing the selector with the left button, or reaching it with the keyboard, refreshes
    // it; other presses and the focus coming back from its own list do not.
    void refreshOccasions_data()
    {
        QTest::addColumn<QString>("occasion");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("left press") << "left" << QStringList{"ttyUSB0", "auto"};
        QTest::newRow("tab focus") << "tab" << QStringList{"ttyUSB0", "auto"};
        // The new port is on the search list in each row, so a list that still holds only "auto"
        // means that no refresh took place.
        QTest::newRow("right press") << "right" << QStringList{"auto"};
        QTest::newRow("middle press") << "middle" << QStringList{"auto"};
        QTest::newRow("focus back from the list") << "popup" << QStringList{"auto"};
    }

    // Each command of the window runs through the job on the virtual chip; the flash is then
    // compared byte for byte with what it must hold.
    void commandsThroughTheChip()
    {
        QVERIFY(startChip());
        QTemporaryDir folder;
        // Clicks the button and waits until it shows its old text again. A start that is refused
        // within the click never changes the text, so the wait ends at once, as for the erase
        // answered with no.
        auto run = [this](const QString& button) {
            _tap->release();
            auto* start = child<QPushButton>(button);
            const QString text = start->text();
            start->click();
            QTRY_COMPARE_WITH_TIMEOUT(start->text(), text, job_timeout_ms);
            QVERIFY(!_panel->jobRunning());
        };

        // The size the chip reports reaches the table's checks.
        QSignalSpy reported(_panel.get(), &ComBox::flashSizeReported);
        // Write two images, then read the first range back into a file.
        const Bin first = image(app_offset, 8192, 3);
        const Bin second = image(data_offset, 4096, 5);
        _panel->binaries({first, second});
        run("flash");
        QCOMPARE(lastLine(), "Done");
        QCOMPARE(reported.count(), 1);
        // 4u << 20 is 4194304 bytes, the same 4 MB that "flash_id" names in its message further
        // down.
        QCOMPARE(reported.first().at(0).toUInt(), 4u << 20);

        // The range is exactly the first image, 8192 bytes from 0x10000, so the file can be
        // compared with it whole. The folder and the file are removed when the test returns.
        _panel->read = ReadRequest{app_offset, 8192u, folder.filePath("read.bin")};
        run("read_flash");
        QCOMPARE(lastLine(), "Done");
        QFile read(folder.filePath("read.bin"));
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), first.bytes);

        // Verify: the images match; one that differs fails the job.
        _panel->binaries({first, second});
        run("verify_flash");
        QCOMPARE(lastLine(), "Done");
        Bin changed = second;
        // One flipped bit in one byte is enough to make an image differ. The first image is
        // unchanged, hence 1 of 2 in the message.
        changed.bytes[7] = static_cast<char>(changed.bytes[7] ^ 1);
        _panel->binaries({first, changed});
        run("verify_flash");
        QVERIFY(_tap->contains("Verification failed: 1 of 2 images differ from the flash"));
        QVERIFY(lastLine() != "Done");

        // Erase: refused at the question, nothing is sent; confirmed, the range is erased.
        _panel->erase = EraseRequest{false, data_offset, 4096};
        _panel->confirmed = false;
        const qsizetype before = _tap->messages().size();
        run("erase");
        // An unchanged count means that the refused command logged nothing at all. The question
        // itself goes through confirm() and not through the message handler.
        QCOMPARE(_tap->messages().size(), before);
        // The last address is inclusive: 0x20000 + 4096 - 1 = 0x20fff. Compared before the second
        // run, which adds its own question to the list.
        QCOMPARE(_panel->questions,
                 QStringList{"Erase 4096 bytes of the flash, from 0x20000 to 0x20fff? What they "
                             "hold is lost."});
        _panel->confirmed = true;
        run("erase");
        QCOMPARE(lastLine(), "Done");

        run("flash_id");
        QVERIFY(_tap->contains("Detected flash size: 4MB"));
        QCOMPARE(lastLine(), "Done");

        QByteArray expected = _chip->stopAndReadFlash();
        QCOMPARE(expected.mid(app_offset, first.bytes.size()), first.bytes);
        // Erased flash reads as 0xff. The first image, outside the erased range, must have come
        // through the erase and all the commands before it.
        QCOMPARE(expected.mid(data_offset, 4096), QByteArray(4096, '\xff'));
    }

    // "Verify after write" is on at first; off, the write asks no digest (--no-verify).
    void verifyAfterWrite()
    {
        QVERIFY(startChip());
        auto* verify = child<QCheckBox>("verify");
        QVERIFY(verify->isChecked());
        QCOMPARE(verify->text(), "Verify after write");
        for (const bool checked : {true, false}) {
            verify->setChecked(checked);
            _tap->release();
            _panel->binaries({image(app_offset, 4096, 9)});
            auto* flash = child<QPushButton>("flash");
            // Marks where this round's messages begin. Without it the "Verified" line of the first
            // round would still be found in the second, where it must be missing.
            const qsizetype before = _tap->messages().size();
            flash->click();
            QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
            const QStringList lines = _tap->messages().mid(before);
            QCOMPARE(lines.last(), "Done");
            QCOMPARE(lines.contains("Verified 4096 bytes at 0x10000"), checked);
        }
    }

    // A device path typed into the selector is used as it is, also when no port lists it.
    void typedPortReachesTheJob()
    {
        QVERIFY(startChip());
        // Must follow startChip(), which puts the chip's port on the list. With the list empty,
        // the typed path is the only way to reach the chip.
        set_search_ports({});
        auto* ports = child<QComboBox>("port");
        ports->setEditText(_chip->port());
        QCOMPARE(selected_port(ports), _chip->port());
        _panel->binaries({image(app_offset, 4096, 2)});
        auto* flash = child<QPushButton>("flash");
        flash->click();
        QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
        QVERIFY2(_tap->contains("Connecting to " + _chip->port()),
                 qPrintable(_tap->messages().join('\n')));
        QCOMPARE(_tap->messages().last(), "Done");
    }

    void refreshOccasions()
    {
        QFETCH(QString, occasion);
        QFETCH(QStringList, items);
        set_search_ports({"ttyUSB0"});
        auto* ports = child<QComboBox>("port");
        if (occasion == "tab" || occasion == "popup") {
            // Sent straight to the selector with the reason filled in, so the test does not depend
            // on a window system that moves the focus. The two cases differ in that reason alone.
            QFocusEvent focus(QEvent::FocusIn,
                              occasion == "tab" ? Qt::TabFocusReason : Qt::PopupFocusReason);
            QApplication::sendEvent(ports, &focus);
        } else {
            press(ports, occasion == "left"    ? Qt::LeftButton
                         : occasion == "right" ? Qt::RightButton
                                               : Qt::MiddleButton);
        }
        // Does nothing where no list was opened, as after the focus events.
        ports->hidePopup();
        QCOMPARE(::items(ports), items);
    }

private:
    // The job's last line; the offscreen platform's own remarks left out.
    QString lastLine() const
    {
        QStringList lines = _tap->messages();
        while (!lines.isEmpty() && lines.last().startsWith("This plugin does not support"))
            lines.removeLast();
        // value() returns an empty string for an index out of range, so with no lines left the
        // index -1 gives an empty result instead of a failed access.
        return lines.value(lines.size() - 1);
    }

    // The result is never null: qFatal() ends the whole test run when no widget has that type and
    // object name, so callers use it unchecked. Renaming a widget in the panel therefore shows up
    // here.
    template <typename Widget> Widget* child(const QString& name) const
    {
        auto* widget = _panel->findChild<Widget*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }

    // Returns a bool because QVERIFY contains a plain return and does not fit a function with a
    // result; callers wrap the call in it. On success the search list holds this chip's port
    // alone, so a test that wants another list sets it afterwards.
    bool startChip(const QString& chip = "esp32")
    {
        _chip = std::make_unique<ChipProcess>();
        if (!_chip->start({"--chip", chip, "--mac", "24:0a:c4:00:01:10"}))
            return false;
        set_search_ports({_chip->port()});
        return true;
    }

    // The panel and the tap exist in every test, built by init(). The chip stays null until
    // startChip() is called, so a test must do that before it asks for the port or the flash.
    std::unique_ptr<ScriptedComBox> _panel;
    std::unique_ptr<MessageTap> _tap;
    std::unique_ptr<ChipProcess> _chip;
};

// Supplies main() with the application object that widgets need. The include below it brings in
// the moc code, needed here because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestComBox)

#include "tst_com_box.moc"

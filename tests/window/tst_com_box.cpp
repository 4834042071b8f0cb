#include "chip_process.h"
#include "com_box.h"
#include "message_tap.h"

#include <ferrolin/options.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

constexpr int job_timeout_ms = 20000;
constexpr uint32_t app_offset = 0x10000;
constexpr uint32_t data_offset = 0x20000;

// An image whose bytes differ from block to block, so a misplaced block shows.
Bin image(uint32_t offset, int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 1024);
    return {offset, bytes, "image.bin"};
}

void set_search_ports(const QStringList& ports)
{
    qputenv("FERROLIN_TEST_PORTS", ports.join(',').toUtf8());
}

void press(QWidget* widget, Qt::MouseButton button)
{
    const QPointF position(1, 1);
    QMouseEvent event(QEvent::MouseButtonPress, position, widget->mapToGlobal(position), button,
                      button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QStringList items(const QComboBox* combobox)
{
    QStringList list;
    for (int i = 0; i < combobox->count(); ++i)
        list.append(combobox->itemText(i));
    return list;
}

QImage icon_image(const QIcon& icon, QIcon::State state)
{
    return icon.pixmap(QSize(24, 24), QIcon::Normal, state).toImage();
}

} // namespace

class TestComBox : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _panel = std::make_unique<ComBox>();
        _panel->show();
        _tap = std::make_unique<MessageTap>();
    }

    void cleanup()
    {
        _tap->release();
        QTRY_VERIFY_WITH_TIMEOUT(!_panel->_thread, job_timeout_ms);
        _panel.reset();
        _tap.reset();
        _chip.reset();
    }

    void hiddenSelectorsAtStart_data()
    {
        QStringList chip_names;
        for (const char* name : chips)
            chip_names.append(name);
        QStringList bauds{"auto"};
        for (const qint32 rate : QSerialPortInfo::standardBaudRates()) {
            if (rate <= 115200)
                bauds.append(QString::number(rate));
        }

        QTest::addColumn<QString>("selector");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("chip") << "chip" << chip_names << "auto"
                              << "Target chip type";
        QTest::newRow("port") << "port" << QStringList{"auto"} << "auto"
                              << "Serial port device";
        QTest::newRow("baud") << "baud" << bauds << "auto"
                              << "Serial port baud rate used when flashing/reading";
        QTest::newRow("before") << "before" << QStringList{"default_reset", "no_reset"}
                                << "default_reset"
                                << "What to do before connecting to the chip";
        QTest::newRow("after") << "after" << QStringList{"hard_reset", "no_reset"} << "hard_reset"
                               << "What to do after Ferrolin is finished";
    }

    void hiddenSelectorsAtStart()
    {
        QFETCH(QString, selector);
        QFETCH(QStringList, items);
        QFETCH(QString, current);
        QFETCH(QString, toolTip);

        const QComboBox* combobox = selectorOf(selector);
        QCOMPARE(::items(combobox), items);
        QCOMPARE(combobox->currentText(), current);
        QCOMPARE(combobox->toolTip(), toolTip);
        QCOMPARE(combobox->parent(), nullptr);
        QVERIFY(!combobox->isVisible());
    }

    void hiddenSwitchesAtStart()
    {
        const struct {
            QCheckBox* checkbox;
            const char* label;
            const char* tool_tip;
        } switches[] = {
            {_panel->_no_stub_checkbox, "--no-stub",
             "Disable launching the flasher stub, only talk to ROM bootloader"},
            {_panel->_trace_checkbox, "--trace",
             "Enable trace-level output of Ferrolin interactions"},
        };

        const QHBoxLayout* row = _panel->_switch_row;
        QCOMPARE(row->parent(), nullptr);
        QCOMPARE(row->count(), 4);
        for (int i = 0; i < 2; ++i) {
            const auto& hidden = switches[i];
            const auto* label = qobject_cast<QLabel*>(row->itemAt(2 * i)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), hidden.label);
            QCOMPARE(row->itemAt(2 * i + 1)->widget(), hidden.checkbox);
            QVERIFY(!hidden.checkbox->isChecked());
            QVERIFY(hidden.checkbox->text().isEmpty());
            QCOMPARE(hidden.checkbox->toolTip(), hidden.tool_tip);
            QCOMPARE(hidden.checkbox->parent(), nullptr);
            QVERIFY(!hidden.checkbox->isVisible());
        }
    }

    void shownWidgetsAtStart()
    {
        QVERIFY(_panel->title().isEmpty());
        const auto* grid = qobject_cast<QGridLayout*>(_panel->layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 0, 11, 11));
        QCOMPARE(grid->count(), 3);

        const QCheckBox* fast = _panel->_fast_program_checkbox;
        QCOMPARE(fast->text(), "fast_program");
        QVERIFY(!fast->isChecked());
        QCOMPARE(fast->toolTip(), "Odznaczony: 460800 baud, zaznaczony: 1500000 baud");
        QVERIFY(fast->isVisible());

        const QImage play = QIcon(":/dark/play.svg").pixmap(QSize(24, 24)).toImage();
        const QImage stop = QIcon(":/dark/stop.svg").pixmap(QSize(24, 24)).toImage();
        QVERIFY(!play.isNull() && play != stop);
        const QWidget* rows[] = {fast, _panel->_flash_button, _panel->_erase_button};
        const char* texts[] = {"", "Flash", "Read MAC"};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(grid->itemAtPosition(row, 0)->widget(), rows[row]);
            if (row == 0)
                continue;
            const auto* button = static_cast<const QPushButton*>(rows[row]);
            QCOMPARE(button->text(), texts[row]);
            QVERIFY(button->isCheckable());
            QVERIFY(!button->isChecked());
            QVERIFY(button->toolTip().isEmpty());
            QCOMPARE(icon_image(button->icon(), QIcon::Off), play);
            QCOMPARE(icon_image(button->icon(), QIcon::On), stop);
        }
    }

    void unparentedWidgetsGoWithThePanel()
    {
        const QList<QPointer<QObject>> hidden{_panel->_chip_combobox,
                                              _panel->_port_combobox,
                                              _panel->_baud_combobox,
                                              _panel->_before_combobox,
                                              _panel->_after_combobox,
                                              _panel->_no_stub_checkbox,
                                              _panel->_trace_checkbox,
                                              _panel->_switch_row->itemAt(0)->widget(),
                                              _panel->_switch_row->itemAt(2)->widget()};
        _panel.reset();
        for (const QPointer<QObject>& object : hidden)
            QVERIFY(object.isNull());
        _panel = std::make_unique<ComBox>();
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
        QTest::newRow("flash of an empty list") << true << true << "Done";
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

        QPushButton* button = flash ? _panel->_flash_button : _panel->_erase_button;
        QPushButton* other = flash ? _panel->_erase_button : _panel->_flash_button;
        const QString text = button->text();
        const QString other_text = other->text();
        button->click();
        QVERIFY(button->isChecked());
        QCOMPARE(button->text(), "Stop");

        QTRY_COMPARE_WITH_TIMEOUT(button->text(), text, job_timeout_ms);
        QVERIFY(!button->isChecked());
        QVERIFY(!other->isChecked());
        QCOMPARE(other->text(), other_text);
        QVERIFY2(_tap->contains(last), qPrintable(_tap->messages().join('\n')));
        QCOMPARE(_panel->_thread, nullptr);
    }

    void stoppedJobRestoresButtonWhenItEnds()
    {
        QVERIFY(startChip());
        _panel->binaries({image(app_offset, 64 * 1024, 1)});
        _tap->holdAt("Writing at");
        QPushButton* button = _panel->_flash_button;
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        button->click();
        QVERIFY(!button->isChecked());
        QCOMPARE(button->text(), "Stop");

        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(!button->isChecked());
        QVERIFY(_tap->contains("Flash failed (ESP_LOADER_ERROR_FAIL)"));
        QVERIFY(!_tap->contains("Done"));
    }

    void secondStartIsRefused()
    {
        QVERIFY(startChip());
        _tap->holdAt("Connecting to");
        QPushButton* flash = _panel->_flash_button;
        QPushButton* erase = _panel->_erase_button;
        flash->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);
        QThread* thread = _panel->_thread;

        erase->click();
        QVERIFY(!erase->isChecked());
        QCOMPARE(erase->text(), "Read MAC");
        QVERIFY(flash->isChecked());
        QCOMPARE(flash->text(), "Stop");
        QCOMPARE(_tap->count("A job is already running"), 1);

        flash->click();
        flash->click();
        QVERIFY(!flash->isChecked());
        QCOMPARE(flash->text(), "Stop");
        QCOMPARE(_tap->count("A job is already running"), 2);
        QCOMPARE(_panel->_thread, thread);

        QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
        QCOMPARE(_tap->count("Found 1 serial port"), 1);
    }

    void changesDuringJobReachOnlyTheNextJob()
    {
        QVERIFY(startChip());
        const Bin first = image(app_offset, 4096, 3);
        const Bin second = image(data_offset, 4096, 5);
        _panel->binaries({first});
        _tap->holdAt("Connecting to");
        QPushButton* button = _panel->_flash_button;
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        _panel->binaries({second});
        _panel->_fast_program_checkbox->setChecked(true);
        _tap->release();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(_tap->contains("Changing baud rate to 460800"));
        QVERIFY(_tap->contains("Flash will be erased from 0x10000 to 0x10fff"));
        QVERIFY(!_tap->contains("Flash will be erased from 0x20000 to 0x20fff"));

        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY2(_tap->contains("Changing baud rate to 1500000"),
                 qPrintable(_tap->messages().join('\n')));
        QVERIFY(_tap->contains("Flash will be erased from 0x20000 to 0x20fff"));
        QCOMPARE(_tap->count("Done"), 2);

        const QByteArray flash = _chip->stopAndReadFlash();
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
        QTest::newRow("chosen port gone")
            << QStringList{a, b} << b << QStringList{c, a} << QStringList{c, a, "auto"} << c;
        QTest::newRow("no port left")
            << QStringList{a} << a << QStringList{} << QStringList{"auto"} << "auto";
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

        QComboBox* ports = _panel->_port_combobox;
        set_search_ports(earlier);
        press(ports, Qt::LeftButton);
        ports->hidePopup();
        ports->setCurrentIndex(ports->findText(chosen));
        QCOMPARE(ports->currentText(), chosen);

        set_search_ports(now);
        press(ports, Qt::LeftButton);
        QCOMPARE(::items(ports), items);
        QCOMPARE(ports->currentText(), current);
        // The press went on to the selector, which opened its list.
        QVERIFY(ports->view()->isVisible());
        ports->hidePopup();
    }

    void otherPressesDoNotRefresh_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }

    void otherPressesDoNotRefresh()
    {
        QFETCH(Qt::MouseButton, button);
        set_search_ports({"ttyUSB0"});
        press(_panel->_port_combobox, button);
        QCOMPARE(::items(_panel->_port_combobox), QStringList{"auto"});
    }

private:
    QComboBox* selectorOf(const QString& name) const
    {
        const std::pair<const char*, QComboBox*> selectors[] = {
            {"chip", _panel->_chip_combobox},   {"port", _panel->_port_combobox},
            {"baud", _panel->_baud_combobox},   {"before", _panel->_before_combobox},
            {"after", _panel->_after_combobox},
        };
        for (const auto& [key, combobox] : selectors) {
            if (name == key)
                return combobox;
        }
        return nullptr;
    }

    bool startChip()
    {
        _chip = std::make_unique<ChipProcess>();
        if (!_chip->start({"--chip", "esp32", "--mac", "24:0a:c4:00:01:10"}))
            return false;
        set_search_ports({_chip->port()});
        return true;
    }

    std::unique_ptr<ComBox> _panel;
    std::unique_ptr<MessageTap> _tap;
    std::unique_ptr<ChipProcess> _chip;
};

QTEST_MAIN(TestComBox)

#include "tst_com_box.moc"

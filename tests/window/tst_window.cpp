#include "bin_table.h"
#include "chip_process.h"
#include "com_box.h"
#include "gui.h"
#include "log.h"
#include "main_window.h"
#include "message_tap.h"
#include "test_files.h"

#include <ferrolin/ferrolin.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int job_timeout_ms = 20000;
constexpr int dialog_poll_ms = 10;
constexpr int gui_timeout_ms = 5000;
constexpr uint32_t default_offset = 0x10000;

// Runs act on the modal dialog of the given type once it is open, and again while it stays open.
template <typename Dialog> void answer(std::function<void(Dialog*)> act, bool answered = false)
{
    QTimer::singleShot(dialog_poll_ms, [act, answered] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            act(dialog);
            answer<Dialog>(act, true);
        } else if (!answered) {
            answer<Dialog>(act, false);
        }
    });
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 1024);
    return bytes;
}

QAction* action(const QWidget& window, const QString& text)
{
    for (QAction* candidate :
         window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Every test starts from an empty settings store of its own.
        QSettings().clear();
        _window = std::make_unique<MainWindow>();
        _tap = std::make_unique<MessageTap>();
    }

    void cleanup()
    {
        _window.reset();
        _tap.reset();
        _chip.reset();
    }

    void windowFrame()
    {
        QCOMPARE(_window->windowTitle(), "Corvane BLE IMU Sensor Flasher");
        QCOMPARE(_window->size(), QSize(640, 640));

        // The table and the log pane share a splitter above the panel, on the first page.
        auto* tabs = child<QTabWidget>("tabs");
        QCOMPARE(_window->centralWidget(), tabs);
        QCOMPARE(tabs->widget(0), child<QWidget>("flash_page"));
        auto* splitter = child<QSplitter>("splitter");
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->widget(0), child<QWidget>("bin_table"));
        // The log pane and the monitor side by side below the table.
        auto* panes = child<QSplitter>("panes");
        QCOMPARE(splitter->widget(1), panes);
        QCOMPARE(panes->widget(0), child<QWidget>("log"));
        QCOMPARE(panes->widget(1), child<QWidget>("monitor"));
        const auto* layout = qobject_cast<QVBoxLayout*>(child<QWidget>("flash_page")->layout());
        QVERIFY(layout);
        QCOMPARE(layout->itemAt(0)->widget(), splitter);
        QCOMPARE(layout->itemAt(1)->widget(), child<QWidget>("com_box"));
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // The log pane takes a fair share of the height: more than a quarter of the splitter.
        QVERIFY2(
            splitter->sizes().at(1) * 4 > splitter->height(),
            qPrintable(QString("%1 of %2").arg(splitter->sizes().at(1)).arg(splitter->height())));

        const QStringList texts{"Add directory",   "Add binaries", "Replace",
                                "Remove binaries", "&About",       "&Usage"};
        QStringList found;
        for (QAction* each :
             _window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            found.append(each->text());
            QVERIFY2(!each->icon().isNull(), qPrintable(each->text()));
        }
        QCOMPARE(found, texts);
        QCOMPARE(action(*_window, "Add binaries")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(action(*_window, "Replace")->shortcut(), QKeySequence("Ctrl+Shift+O"));
        auto* help = child<QMenu>("help_menu");
        QCOMPARE(help->title(), "&Help");
        QCOMPARE(help->actions(),
                 (QList<QAction*>{action(*_window, "&Usage"), action(*_window, "&About")}));
        QCOMPARE(_window->windowIcon().pixmap(QSize(200, 37)).toImage(),
                 QPixmap(":/images/logo.png").toImage());
    }

    // The settings add one closed row: the window opens at its size with the settings hidden.
    void opensWithSettingsClosed()
    {
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        QCOMPARE(_window->size(), QSize(640, 640));
        QVERIFY(child<QToolButton>("settings_button")->isVisible());
        QVERIFY(!child<QWidget>("settings")->isVisible());
        QVERIFY(!child<QWidget>("port")->isVisible());
    }

    void toolbarOffersAddAndReplace()
    {
        const QList<QToolBar*> toolbars = _window->findChildren<QToolBar*>();
        QCOMPARE(toolbars.size(), 1);
        QToolBar* toolbar = toolbars.first();
        QCOMPARE(toolbar->actions(),
                 (QList<QAction*>{action(*_window, "Add binaries"), action(*_window, "Replace")}));
        QVERIFY(!toolbar->isFloatable());
        QVERIFY(!toolbar->isMovable());
        QCOMPARE(_window->toolBarArea(toolbar), Qt::TopToolBarArea);

        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        auto* button =
            qobject_cast<QToolButton*>(toolbar->widgetForAction(action(*_window, "Add binaries")));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), "Add binaries");

        // A menu would open and wait here; close whatever opens and remember it.
        bool menu_opened = false;
        QTimer::singleShot(200, [&menu_opened] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menu_opened = true;
                popup->close();
            }
        });
        QTest::mouseClick(toolbar, Qt::RightButton, Qt::NoModifier,
                          QPoint(toolbar->width() - 5, toolbar->height() / 2));
        QTest::qWait(300);
        QVERIFY(!menu_opened);
    }

    // The table hands the panel the image's bytes when Flash is pressed, not when it was added.
    void addBinariesHandsTheImageToThePanelAtTheStart()
    {
        const QString path = write_file(_folder, "app.bin", pattern(2048));
        QSignalSpy lists(child<BinTable>("bin_table"), &BinTable::binaries);
        addBinaries(path);
        QCOMPARE(lists.count(), 0);

        qputenv("FERROLIN_TEST_PORTS", "");
        auto* button = child<QPushButton>("flash");
        button->click();
        QCOMPARE(lists.count(), 1);
        const QList<Bin> bins = lists.first().at(0).value<QList<Bin>>();
        QCOMPARE(bins.size(), 1);
        QCOMPARE(bins.first().offset, default_offset);
        QCOMPARE(bins.first().bytes, pattern(2048));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
    }

    // A firmware rebuilt under the same path after it was added: the next Flash writes the new
    // content, and the log says that the file changed.
    void rebuiltImageIsWrittenAsItIsNow()
    {
        QVERIFY(startChip());
        const QByteArray old_bytes = pattern(8192);
        const QString path = write_file(_folder, "app.bin", old_bytes);
        addBinaries(path);
        auto* button = child<QPushButton>("flash");
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY2(logText().endsWith("\nDone"), qPrintable(logText()));
        const QString changed =
            "Row 1 (" + path + ") has changed since it was added: it is written as it is now";
        QVERIFY(!logText().contains(changed));

        QByteArray new_bytes = old_bytes;
        std::reverse(new_bytes.begin(), new_bytes.end());
        QCOMPARE(write_file(_folder, "app.bin", new_bytes), path);
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QTRY_VERIFY2(logText().endsWith("\nDone"), qPrintable(logText()));
        QCOMPARE(logText().count(changed), 1);

        // The whole flash: as a chip nobody wrote to but for the new content in its two sectors.
        ChipProcess untouched;
        QVERIFY(untouched.start({"--chip", "esp32"}));
        QByteArray expected = untouched.stopAndReadFlash();
        QCOMPARE(expected.size(), 4 << 20);
        expected.replace(default_offset, new_bytes.size(), new_bytes);
        QVERIFY(_chip->stopAndReadFlash() == expected);
    }

    // Size, the settings (open or closed, every value), the last folder and the last table come
    // back in the next window; a file gone since is a red row with its reason.
    void settingsAndTableAreRemembered()
    {
        const QString kept = write_file(_folder, "kept.bin", pattern(4096));
        const QString gone = write_file(_folder, "gone.bin", pattern(4096));
        addBinaries(writeDescription({{"0x10000", "kept.bin"}, {"0x20000", "gone.bin"}}));
        auto* table = child<BinTable>("bin_table");
        table->item(1, 0)->setCheckState(Qt::Unchecked);
        _window->show();
        _window->resize(700, 660);
        child<QToolButton>("settings_button")->click();
        child<QComboBox>("chip")->setCurrentText("esp32c3");
        child<QComboBox>("port")->setEditText("/dev/typed-port");
        child<QComboBox>("baud")->setCurrentText("921600");
        child<QComboBox>("after")->setCurrentText("no_reset");
        child<QCheckBox>("no_stub")->setChecked(true);
        child<QCheckBox>("verify")->setChecked(false);
        child<QCheckBox>("fast_program")->setChecked(true);
        _window->close();
        QVERIFY(QFile::remove(gone));

        _window = std::make_unique<MainWindow>();
        QCOMPARE(_window->size(), QSize(700, 660));
        QVERIFY(child<QToolButton>("settings_button")->isChecked());
        QCOMPARE(child<QComboBox>("chip")->currentText(), "esp32c3");
        QCOMPARE(child<QComboBox>("port")->currentText(), "/dev/typed-port");
        QCOMPARE(child<QComboBox>("baud")->currentText(), "921600");
        QCOMPARE(child<QComboBox>("after")->currentText(), "no_reset");
        QVERIFY(child<QCheckBox>("no_stub")->isChecked());
        QVERIFY(!child<QCheckBox>("verify")->isChecked());
        QVERIFY(child<QCheckBox>("fast_program")->isChecked());
        table = child<BinTable>("bin_table");
        QCOMPARE(table->lastFolder(), _folder.path());
        QCOMPARE(columnTexts(0), (QStringList{kept, gone}));
        QCOMPARE(columnTexts(2), (QStringList{"0x10000", "0x20000"}));
        QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
        QCOMPARE(table->item(1, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(table->item(0, 0)->background().color(), QColor(0, 127, 0, 63));
        QCOMPARE(table->item(1, 0)->background().color(), QColor(255, 0, 0, 63));
        QCOMPARE(table->item(1, 0)->toolTip(), "Missing file: " + gone);
    }

    // The Help menu's usage text says how to get through a write, without links.
    void usageText()
    {
        QString text;
        answer<QMessageBox>([&text](QMessageBox* box) {
            text = box->text();
            box->accept();
        });
        action(*_window, "&Usage")->trigger();
        // The answer looks once more whether the box is still open: let it pass.
        QTest::qWait(5 * dialog_poll_ms);
        QVERIFY(text.contains("\"Add binaries\""));
        QVERIFY(text.contains("\"Flash\""));
        QVERIFY(!text.contains("http"));
    }

    void aboutShowsVersionAndAddress()
    {
        struct {
            bool shown = false;
            QString title;
            QString text;
            QString details;
            QMessageBox::StandardButtons buttons;
            QSize icon;
        } box;
        answer<QMessageBox>([&box](QMessageBox* shown) {
            box = {true,
                   shown->windowTitle(),
                   shown->text(),
                   shown->detailedText(),
                   shown->standardButtons(),
                   shown->iconPixmap().size()};
            shown->accept();
        });
        action(*_window, "&About")->trigger();
        QVERIFY(box.shown);
        QCOMPARE(box.title, "Corvane BLE IMU Sensor Flasher");
        // Name, version and where the trace goes.
        QCOMPARE(box.text, "Ferrolin 0.0.0\n\nWith \"--trace\" ticked under \"Settings\", every "
                           "byte on the line is written to " +
                               QCoreApplication::applicationDirPath() + "/../trace.log");
        QCOMPARE(box.details, "@Version\n0.0.0\n\n@GitHub\nhttps://example.invalid/ferrolin");
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QCOMPARE(box.icon, QSize(200, 37));
    }

    void flashesImportedImageIntoTheChip()
    {
        QVERIFY(startChip());
        const QByteArray bytes = pattern(12 * 1024);
        addBinaries(write_file(_folder, "app.bin", bytes));

        auto* button = child<QPushButton>("flash");
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(!button->isChecked());
        // The pane gets the worker's messages through the window's event loop.
        QTRY_VERIFY2(logText().endsWith("\nDone"), qPrintable(logText()));
        QVERIFY(logText().contains("Hard resetting via RTS pin..."));
        // The ESP32's ROM refuses the security query, as expected: no error in this job.
        QVERIFY2(!logText().contains("Error"), qPrintable(logText()));

        const QByteArray flash = _chip->stopAndReadFlash();
        QCOMPARE(flash.mid(default_offset, bytes.size()), bytes);
    }

    // A checked row that cannot be written refuses the start before any port is opened; each
    // such row is named with its reason, and nothing reaches the chip.
    void checkedRedRowsRefuseTheStart()
    {
        QVERIFY(startChip());
        const QString app = write_file(_folder, "app.bin", pattern(4096));
        const QString gone = _folder.filePath("gone.bin");
        QVERIFY(QDir().mkpath(_folder.filePath("folder.bin")));
        addBinaries(writeDescription({{"0x10000", "app.bin"},
                                      {"0x20000", "gone.bin"},
                                      {"0x30000", "folder.bin"},
                                      {"0xnumber", "app.bin"},
                                      {"0x40000", "other.bin"}}));
        auto* table = child<BinTable>("bin_table");
        QCOMPARE(table->rowCount(), 5);
        // In offset order, the offset that is no number last.
        table->item(3, 0)->setCheckState(Qt::Unchecked);

        auto* flash = child<QPushButton>("flash");
        flash->click();
        QVERIFY(!flash->isChecked());
        QVERIFY(!_window->findChild<ComBox*>("com_box")->jobRunning());
        const QStringList expected{
            "Not started, nothing was sent: every checked row must be written, and these "
            "cannot be:",
            "Row 2 (" + gone + "): Missing file",
            "Row 3 (" + _folder.filePath("folder.bin") + "): Not a regular file",
            "Row 5 (" + app + "): Offset is no number: 0xnumber",
        };
        const QStringList messages = _tap->messages();
        QCOMPARE(messages.mid(messages.size() - expected.size()), expected);
        QVERIFY(!messages.join('\n').contains("Connecting to"));
        QVERIFY(logText().endsWith(expected.join('\n')));
        ChipProcess untouched;
        QVERIFY(untouched.start({"--chip", "esp32"}));
        QVERIFY(_chip->stopAndReadFlash() == untouched.stopAndReadFlash());
    }

    // Closing during a write asks first; keeping it lets the write finish, stopping ends it.
    void closingDuringJobAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("last");
        QTest::newRow("keep running") << "Keep running" << false << "Done";
        QTest::newRow("stop and close") << "Stop and close" << true << "Stopped";
    }

    void closingDuringJobAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(QString, last);
        QVERIFY(startChip());
        addBinaries(write_file(_folder, "app.bin", pattern(64 * 1024)));
        _window->show();
        _tap->holdAt("Writing at");
        auto* flash = child<QPushButton>("flash");
        flash->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            _tap->holding(),
            qPrintable(logText() + columnTexts(0).join(",") + _tap->messages().join("\n")),
            job_timeout_ms);

        QString question;
        ::answer<QMessageBox>([&question, answer](QMessageBox* box) {
            question = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        _window->close();
        QCOMPARE(question, "A job is running. Stop it and close the window?");
        QCOMPARE(_window->isVisible(), !closed);
        QCOMPARE(flash->text(), "Stop");

        _tap->release();
        QTRY_COMPARE_WITH_TIMEOUT(flash->text(), "Flash", job_timeout_ms);
        QTRY_VERIFY_WITH_TIMEOUT(logText().endsWith("\n" + last), job_timeout_ms);
        if (!closed) {
            _window->close();
            QVERIFY(!_window->isVisible());
        }
    }

    // The window going away with a job running (as when gui returns) stops the job and waits
    // for its end.
    void destroyingDuringJobEndsIt()
    {
        QVERIFY(startChip());
        addBinaries(write_file(_folder, "app.bin", pattern(256 * 1024)));
        _window->show();
        _tap->holdAt("Writing at");
        child<QPushButton>("flash")->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        _window.reset();
        QVERIFY(!_tap->holding());
        QCOMPARE(_tap->messages().last(), "Stopped");
        QVERIFY(!_tap->contains("Done"));
    }

    // With no job running the window closes without a question.
    void closingWithoutJobAsksNothing()
    {
        _window->show();
        bool asked = false;
        ::answer<QMessageBox>([&asked](QMessageBox* box) {
            asked = true;
            box->reject();
        });
        _window->close();
        QTest::qWait(3 * dialog_poll_ms);
        QVERIFY(!asked);
        QVERIFY(!_window->isVisible());
    }

    // Tab goes table, log, monitor, panel; in the table it walks the cells and leaves after the
    // last one; the log takes no text from it; Space presses the focused button.
    void keyboardWalksTheWindow()
    {
        addBinaries(write_file(_folder, "app.bin", pattern(1024)));
        _window->show();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        auto* table = child<BinTable>("bin_table");
        table->setFocus();
        table->setCurrentCell(0, 0);
        QStringList walk;
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            walk.append(focus == table ? QString("cell %1").arg(table->currentColumn())
                                       : focus->objectName());
        }
        QCOMPARE(walk, (QStringList{"cell 2", "log", "monitor_output", "monitor_clear",
                                    "monitor_save", "fast_program", "flash", "monitor_switch",
                                    "read_mac", "verify_flash", "read_flash"}));
        const QString log = logText();
        QTest::keyClick(child<QWidget>("log"), Qt::Key_Tab);
        QCOMPARE(logText(), log);

        qputenv("FERROLIN_TEST_PORTS", "");
        auto* read_mac = child<QPushButton>("read_mac");
        read_mac->setFocus();
        QTest::keyClick(read_mac, Qt::Key_Space);
        QVERIFY(read_mac->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(read_mac->text(), "Read MAC", job_timeout_ms);
    }

    // Ctrl+O opens "Add binaries"; cancelling it leaves the table as it was.
    void openShortcutAndCancel()
    {
        const QString path = write_file(_folder, "app.bin", pattern(1024));
        addBinaries(path);
        // The answer to that dialog looks once more whether it is still open: let it pass.
        QTest::qWait(5 * dialog_poll_ms);
        _window->show();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        bool asked = false;
        ::answer<QFileDialog>([&asked](QFileDialog* dialog) {
            asked = true;
            dialog->reject();
        });
        QTest::keyClick(_window.get(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(asked);
        const auto* table = child<BinTable>("bin_table");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), path);
    }

    void guiWithoutFontShowsNothing()
    {
        _window.reset();
        Q_CLEANUP_RESOURCE(fonts);
        const int result = runGui({});
        Q_INIT_RESOURCE(fonts);
        QCOMPARE(result, -1);
        for (const QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!widget->isVisible());
    }

    void guiShowsStyledWindowUntilClosed()
    {
        _window.reset();
        QFile sheet(":/dark/stylesheet.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString sheet_text = QString::fromUtf8(sheet.readAll());

        QString title;
        const int result = runGui([&title] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<MainWindow*>(widget) && widget->isVisible()) {
                    title = widget->windowTitle();
                    widget->close();
                }
            }
        });
        QCOMPARE(result, 0);
        QCOMPARE(title, "Corvane BLE IMU Sensor Flasher");
        QCOMPARE(QApplication::font().family(), "DejaVu Sans Mono");
        QCOMPARE(QFontInfo(QApplication::font()).family(), "DejaVu Sans Mono");
        QCOMPARE(QApplication::font().pointSize(), 10);
        QCOMPARE(QApplication::font().styleHint(), QFont::Monospace);
        QCOMPARE(qApp->styleSheet(), sheet_text);
        qApp->setStyleSheet(QString());
    }

private:
    template <typename Widget> Widget* child(const QString& name) const
    {
        auto* widget = _window->findChild<Widget*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }

    QStringList columnTexts(int column) const
    {
        auto* table = child<BinTable>("bin_table");
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, column)->text();
        return texts;
    }

    QString logText() const
    {
        return child<QTextEdit>("log")->toPlainText();
    }

    QString writeDescription(const QList<std::pair<QString, QString>>& images)
    {
        QStringList members;
        for (const auto& [offset, file] : images)
            members.append("\"" + offset + "\": \"" + file + "\"");
        return write_file(_folder, "flasher_args.json",
                          "{\"flash_files\": {" + members.join(", ").toUtf8() + "}}");
    }

    // "Add binaries" with path chosen in its file dialog.
    void addBinaries(const QString& path)
    {
        answer<QFileDialog>([path](QFileDialog* dialog) {
            // The dialog leaves its file name field alone while that field has the focus.
            if (QWidget* focus = dialog->focusWidget())
                focus->clearFocus();
            // One file: a selection of several would keep the names chosen before.
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        });
        action(*_window, "Add binaries")->trigger();
        // The answer looks once more whether the dialog is still open: let it pass, lest it
        // answer the next dialog.
        QTest::qWait(5 * dialog_poll_ms);
    }

    // gui with act run once its event loop runs; a loop left open ends after a while.
    static int runGui(const std::function<void()>& act)
    {
        QTimer action_timer;
        action_timer.setSingleShot(true);
        if (act)
            connect(&action_timer, &QTimer::timeout, act);
        action_timer.start(0);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(gui_timeout_ms);
        return gui(*qApp);
    }

    bool startChip()
    {
        _chip = std::make_unique<ChipProcess>();
        if (!_chip->start({"--chip", "esp32"}))
            return false;
        qputenv("FERROLIN_TEST_PORTS", _chip->port().toUtf8());
        return true;
    }

    QTemporaryDir _folder;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<MessageTap> _tap;
    std::unique_ptr<ChipProcess> _chip;
};

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // The settings go to a store of the test's own, not the account's.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"

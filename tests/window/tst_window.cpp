#include "bin_table.h"
#include "chip_process.h"
#include "com_box.h"
#include "gui.h"
#include "log.h"
#include "main_window.h"
#include "message_tap.h"

#include <ferrolin/ferrolin.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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
        QCOMPARE(_window->menuWidget(), nullptr);

        const auto* layout = qobject_cast<QVBoxLayout*>(_window->centralWidget()->layout());
        QVERIFY(layout);
        const QWidget* widgets[] = {_window->_bin_table, _window->_log, _window->_com_box};
        const int stretches[] = {3, 1, 0};
        QCOMPARE(layout->count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(layout->itemAt(i)->widget(), widgets[i]);
            QCOMPARE(layout->stretch(i), stretches[i]);
        }

        const QStringList texts{"Add directory", "Add binaries", "Remove binaries", "&About"};
        QStringList found;
        for (QAction* each :
             _window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            found.append(each->text());
            QVERIFY2(!each->icon().isNull(), qPrintable(each->text()));
        }
        QCOMPARE(found, texts);
    }

    void toolbarOffersOnlyAddBinaries()
    {
        const QList<QToolBar*> toolbars = _window->findChildren<QToolBar*>();
        QCOMPARE(toolbars.size(), 1);
        QToolBar* toolbar = toolbars.first();
        QCOMPARE(toolbar->actions(), QList<QAction*>{action(*_window, "Add binaries")});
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

    void addBinariesHandsTheImageToThePanel()
    {
        const QString path = writeImage("app.bin", pattern(2048));
        addBinaries(path);
        const QList<Bin> bins = _window->_com_box->_bins;
        QCOMPARE(bins.size(), 1);
        QCOMPARE(bins.first().offset, default_offset);
        QCOMPARE(bins.first().bytes, pattern(2048));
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
        QVERIFY(box.text.isEmpty());
        QCOMPARE(box.details, "@Version\n0.0.0\n\n@GitHub\nhttps://example.invalid/ferrolin");
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QCOMPARE(box.icon, QSize(200, 37));
    }

    void flashesImportedImageIntoTheChip()
    {
        QVERIFY(startChip());
        const QByteArray bytes = pattern(12 * 1024);
        addBinaries(writeImage("app.bin", bytes));

        QPushButton* button = _window->_com_box->_flash_button;
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), "Flash", job_timeout_ms);
        QVERIFY(!button->isChecked());
        // The pane gets the worker's messages through the window's event loop.
        QTRY_VERIFY2(_window->_log->toPlainText().endsWith("\nDone"),
                     qPrintable(_window->_log->toPlainText()));
        QVERIFY(_window->_log->toPlainText().contains("Hard resetting via RTS pin..."));

        const QByteArray flash = _chip->stopAndReadFlash();
        QCOMPARE(flash.mid(default_offset, bytes.size()), bytes);
    }

    void closingDuringJobEndsIt()
    {
        QVERIFY(startChip());
        addBinaries(writeImage("app.bin", pattern(256 * 1024)));
        _window->show();
        _tap->holdAt("Writing at");
        _window->_com_box->_flash_button->click();
        QTRY_VERIFY_WITH_TIMEOUT(_tap->holding(), job_timeout_ms);

        const QPointer<QThread> thread = _window->_com_box->_thread;
        bool job_deleted = false;
        connect(
            _window->_com_box->_ferrolin, &QObject::destroyed, this,
            [&job_deleted] { job_deleted = true; }, Qt::DirectConnection);
        QVERIFY(thread->isRunning());

        _window->close();
        _window.reset();
        QVERIFY(thread.isNull());
        QVERIFY(job_deleted);
        QVERIFY(_tap->contains("Flash failed (ESP_LOADER_ERROR_FAIL)"));
        QVERIFY(!_tap->contains("Done"));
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
        QCOMPARE(QApplication::font().family(), "DejaVuSansMono");
        QCOMPARE(QApplication::font().pointSize(), 10);
        QCOMPARE(QApplication::font().styleHint(), QFont::Monospace);
        QCOMPARE(qApp->styleSheet(), sheet_text);
        qApp->setStyleSheet(QString());
    }

private:
    QString writeImage(const QString& name, const QByteArray& bytes)
    {
        QFile file(_folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }

    // "Add binaries" with path chosen in its file dialog.
    void addBinaries(const QString& path)
    {
        answer<QFileDialog>([path](QFileDialog* dialog) {
            // The dialog leaves its file name field alone while that field has the focus.
            if (QWidget* focus = dialog->focusWidget())
                focus->clearFocus();
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        });
        action(*_window, "Add binaries")->trigger();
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
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"

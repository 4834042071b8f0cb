#include "log.h"
#include "make_tramp.h"
#include "message_handler.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

constexpr int worker_message_count = 200;

// The entries of a menu as the user reads them: no accelerator marks, no shortcuts.
QStringList entryTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QString("-")
                                        : action->text().remove('&').section('\t', 0, 0));
    return texts;
}

// Opens the pane's context menu, hands the open menu to `use` and closes it.
void withContextMenu(QTextEdit& editor, const std::function<void(QMenu&)>& use)
{
    bool opened = false;
    QTimer::singleShot(0, &editor, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        opened = true;
        use(*menu);
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            editor.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor.viewport(), &event);
    QVERIFY(opened);
}

QAction* entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text().remove('&').section('\t', 0, 0) == text)
            return action;
    return nullptr;
}

// The ways a user can try to put text into an editor.
void typeInto(QTextEdit& editor)
{
    QTest::keyClicks(&editor, "typed");
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Return);
}

void pasteInto(QTextEdit& editor)
{
    QApplication::clipboard()->setText("pasted");
    editor.paste();
}

void dropInto(QTextEdit& editor)
{
    QMimeData data;
    data.setText("dropped");
    const QPoint inside(5, 5);
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.viewport(), &drop);
}

// The pane with its save dialog answered by a fixed path.
class SavingLog : public Log {
public:
    explicit SavingLog(QString path) : _path(std::move(path)) {}

protected:
    QString chooseSaveFile() override
    {
        return _path;
    }

private:
    QString _path;
};

} // namespace

Q_DECLARE_METATYPE(std::function<void(QTextEdit&)>)

class TestLog : public QObject {
    Q_OBJECT

private slots:
    // Must run first: nothing has taken over the message hook yet.
    void paneShowsMessagesFromItsCreationOn()
    {
        qInfo("before the pane");
        Log log;
        QCOMPARE(log.toPlainText(), QString());
        qDebug() << "Erasing" << QString("flash");
        qInfo().noquote() << "Writing at" << QString("0x00010000");
        qWarning("No flasher_args.json file found");
        qCritical("%s", "Failed");
        QCOMPARE(log.toPlainText(), QString("Erasing \"flash\"\nWriting at 0x00010000\n"
                                            "No flasher_args.json file found\nFailed"));
    }

    void everyTypeAppearsAsBareText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("debug") << int(QtDebugMsg) << "first\nDone";
        QTest::newRow("warning") << int(QtWarningMsg) << "first\nDone";
        QTest::newRow("critical") << int(QtCriticalMsg) << "first\nDone";
        QTest::newRow("fatal") << int(QtFatalMsg) << "first\nDone";
        QTest::newRow("info") << int(QtInfoMsg) << "first\nDone";
        QTest::newRow("unknown type") << int(QtInfoMsg + 1) << "first";
    }

    void everyTypeAppearsAsBareText()
    {
        QFETCH(int, type);
        QFETCH(QString, shown);
        Log log;
        log.append("first");
        const QMessageLogContext context;
        emit MessageHandler::get()->messageHandler(QtMsgType(type), context, "Done");
        QCOMPARE(log.toPlainText(), shown);
    }

    // A worker's messages are queued: the window's own message, issued later but on the
    // window's thread, shows at once; the worker's follow in the order issued.
    void workerMessagesArriveQueuedInOrder()
    {
        Log log;
        QThread* worker = QThread::create([] {
            for (int i = 0; i < worker_message_count; ++i)
                qInfo().noquote() << "worker" << i;
        });
        worker->start();
        QVERIFY(worker->wait());
        delete worker;
        QCOMPARE(log.toPlainText(), QString());
        qInfo("window");
        QCOMPARE(log.toPlainText(), QString("window"));

        QStringList expected{"window"};
        for (int i = 0; i < worker_message_count; ++i)
            expected << QString("worker %1").arg(i);
        QTRY_COMPARE(log.toPlainText(), expected.join('\n'));
    }

    void entryPointsInsertNothing_data()
    {
        QTest::addColumn<std::function<void(QTextEdit&)>>("insert");
        QTest::newRow("keys") << std::function<void(QTextEdit&)>(typeInto);
        QTest::newRow("paste") << std::function<void(QTextEdit&)>(pasteInto);
        QTest::newRow("drop") << std::function<void(QTextEdit&)>(dropInto);
    }

    void entryPointsInsertNothing()
    {
        QFETCH(std::function<void(QTextEdit&)>, insert);
        // The same action changes a plain editor, so the pane's silence is its own doing.
        QTextEdit plain;
        plain.setPlainText("kept");
        insert(plain);
        QVERIFY(plain.toPlainText() != "kept");

        Log log;
        log.append("kept");
        insert(log);
        QCOMPARE(log.toPlainText(), QString("kept"));
    }

    void contextMenuOffersOnlyEditingOfTheLog()
    {
        // The offscreen platform warns about popups; keep that out of the pane.
        QLoggingCategory::setFilterRules("default.warning=false");
        Log log;
        log.show();
        log.append("one");
        log.append("two");
        QStringList entries;
        withContextMenu(log, [&](QMenu& menu) {
            entries = entryTexts(menu);
            entry(menu, "Select All")->trigger();
        });
        withContextMenu(log, [&](QMenu& menu) { entry(menu, "Delete")->trigger(); });
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(entries,
                 (QStringList{"Cut", "Copy", "Delete", "-", "Select All", "-", "Clear", "Save…"}));
        QCOMPARE(log.toPlainText(), QString());
    }

    // Clear empties the pane; Save writes its text into the chosen file.
    void clearAndSave()
    {
        QLoggingCategory::setFilterRules("default.warning=false");
        QTemporaryDir folder;
        SavingLog log(folder.filePath("saved.txt"));
        log.show();
        qInfo("first");
        log.beginJob("Flash");
        qInfo("second");
        withContextMenu(log, [&](QMenu& menu) { entry(menu, "Save…")->trigger(); });
        withContextMenu(log, [&](QMenu& menu) { entry(menu, "Clear")->trigger(); });
        QLoggingCategory::setFilterRules(QString());
        QFile saved(folder.filePath("saved.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), "first");
        QVERIFY2(
            QRegularExpression("^―+ \\d\\d:\\d\\d:\\d\\d Flash ―+$").match(lines.at(1)).hasMatch(),
            qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), "second");
        QCOMPARE(log.toPlainText(), QString());
    }

    // The pane follows new lines while it is scrolled to its end, wherever the text cursor is;
    // scrolled up, it stays where the user put it.
    void followsUnlessScrolledUp()
    {
        Log log;
        log.resize(200, 100);
        log.show();
        for (int i = 0; i < 50; ++i)
            qInfo("line %d", i);
        QScrollBar* bar = log.verticalScrollBar();
        QCoreApplication::processEvents();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // A click into the text (to select some) does not stop the following.
        QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier,
                          log.viewport()->rect().center());
        qInfo("after a click");
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(bar->maximum() / 2);
        const int kept = bar->value();
        qInfo("while reading");
        QCOMPARE(bar->value(), kept);

        bar->setValue(bar->maximum());
        qInfo("back at the end");
        QCOMPARE(bar->value(), bar->maximum());
    }

    void trampolineKeepsFirstCallableOfItsSite()
    {
        struct Site;
        struct OtherSite;
        int base = 1;
        auto first = make_tramp<Site>([&base](int value) { return base + value; });
        auto again = make_tramp<Site>([](int value) { return -value; });
        auto other = make_tramp<OtherSite>([](int value) { return -value; });
        base = 10;
        QCOMPARE(first(5), 15);
        QCOMPARE(again(5), 15);
        QCOMPARE(other(5), -5);
    }
};

QTEST_MAIN(TestLog)
#include "tst_log.moc"

#include "chip_process.h"

#include <ferrolin/ferrolin.h>

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

struct Message {
    QtMsgType type;
    QString text;
};

// Messages of the job, collected from its thread. The first progress message asks the job's
// thread to stop, as the window's stop button does.
QMutex messages_mutex;
QList<Message> messages;
QThread* job_thread = nullptr;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const QMutexLocker lock(&messages_mutex);
    messages.append({type, text});
    if (text.startsWith("Writing at") && job_thread)
        job_thread->requestInterruption();
}

} // namespace

class TestJobThread : public QObject {
    Q_OBJECT

private slots:
    void stopBetweenBlocks()
    {
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));
        QThread thread;
        auto* job = new Ferrolin("auto", chip.port(), "auto", "default_reset", "hard_reset", "", "",
                                 {{0x10000, QByteArray(3000, '\x5a'), "app.bin"}}, false);
        job->moveToThread(&thread);
        QSignalSpy finished(job, &Ferrolin::finished);
        esp_loader_error_t result = ESP_LOADER_SUCCESS;
        connect(&thread, &QThread::started, job, [job, &result] { result = job->flash(); });
        // The main thread blocks in wait(), so the quit request must not queue behind it.
        connect(job, &Ferrolin::finished, &thread, &QThread::quit, Qt::DirectConnection);
        connect(&thread, &QThread::finished, job, &QObject::deleteLater);

        job_thread = &thread;
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        thread.start();
        const bool ended = thread.wait(QDeadlineTimer(30000));
        qInstallMessageHandler(previous);
        job_thread = nullptr;
        QVERIFY(ended);

        QCOMPARE(result, ESP_LOADER_ERROR_FAIL);
        QCOMPARE(finished.count(), 1);
        QStringList progress;
        for (const Message& message : std::as_const(messages)) {
            if (message.text.startsWith("Writing at"))
                progress << message.text;
        }
        QCOMPARE(progress, QStringList{"Writing at 0x10400... (34%)"});
        // A stop is its own outcome: where the write got, that the chip stays in its
        // bootloader (no end reset), and "Stopped".
        QVERIFY(messages.size() >= 2);
        const Message where = messages[messages.size() - 2];
        const Message last = messages.last();
        QCOMPARE(where.type, QtWarningMsg);
        QCOMPARE(where.text, QString("Stopped while writing app.bin: 1024 of its 3000 bytes "
                                     "reached the chip, which stays in its bootloader, so that "
                                     "the incomplete image does not boot"));
        QCOMPARE(last.type, QtWarningMsg);
        QCOMPARE(last.text, QString("Stopped"));
        for (const Message& message : std::as_const(messages))
            QVERIFY(!message.text.startsWith("Hard resetting") && message.text != "Done");
    }

    // The window hands the job whatever rows are checked: images whose sectors overlap are
    // refused before any port is opened.
    void overlappingImagesAreRefusedBeforeConnecting()
    {
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        Ferrolin job("auto", "/nonexistent/tty", "auto", "default_reset", "hard_reset", "", "",
                     {{0x20000, QByteArray(8192, 'a'), "/build/A8k.bin"},
                      {0x21000, QByteArray(4, 'b'), "/build/four.bin"}},
                     false);
        const esp_loader_error_t result = job.flash();
        qInstallMessageHandler(previous);

        QCOMPARE(result, ESP_LOADER_ERROR_INVALID_PARAM);
        QStringList texts;
        for (const Message& message : std::as_const(messages))
            texts << message.text;
        QCOMPARE(texts,
                 QStringList({"Nothing written: /build/A8k.bin (0x20000 to 0x21fff) and "
                              "/build/four.bin (0x21000 to 0x21fff) both erase 0x21000 to "
                              "0x21fff",
                              "Flash failed (ESP_LOADER_ERROR_INVALID_PARAM)", "Flash failed"}));
        QCOMPARE(messages.first().type, QtWarningMsg);
    }
};

QTEST_GUILESS_MAIN(TestJobThread)
#include "tst_job_thread.moc"

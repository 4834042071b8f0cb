#include "chip_process.h"

#include <ferrolin/ferrolin.h>
#include <ferrolin/port_adapter.h>

#include <QTest>

#include <thread>

namespace {

constexpr uint32_t app_offset = 0x10000;
constexpr int image_size = 64 * 1024;
constexpr auto pause = std::chrono::milliseconds(1500); // longer than a block's answer window

// The first progress line arms a pause of the job's thread in the next wait for an answer: the
// answer to the second block arrives while the program does not run (a shell's Ctrl-Z and fg).
bool pause_armed = false;
bool paused = false;

void arm_at_first_progress(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith("Writing at") && !paused) {
        pause_armed = true;
        paused = true;
    }
}

void pause_once()
{
    if (!pause_armed)
        return;
    pause_armed = false;
    std::this_thread::sleep_for(pause);
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class TestJobPause : public QObject {
    Q_OBJECT

private slots:
    // The chip refuses the fourth block request (a flipped bit). Had the answer that arrived
    // during the pause been counted as a time-out, the second block would be repeated, each
    // later answer taken for the block after it, and that refusal for a success: a hole.
    void answerDuringAPauseIsTakenForItsBlock_data()
    {
        QTest::addColumn<QString>("no_stub");
        QTest::newRow("stub") << "";
        QTest::newRow("ROM") << "no-stub";
    }

    void answerDuringAPauseIsTakenForItsBlock()
    {
        QFETCH(QString, no_stub);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--baud-pace", "--corrupt-request", "4"}));
        const QByteArray image = pattern(image_size);

        PortAdapter::wait_hook = pause_once;
        const QtMessageHandler previous = qInstallMessageHandler(arm_at_first_progress);
        paused = false;
        esp_loader_error_t result = ESP_LOADER_ERROR_FAIL;
        {
            Ferrolin job("auto", chip.port(), "auto", "default_reset", "no_reset", no_stub, "",
                         {{app_offset, image, "app.bin"}}, false);
            result = job.flash();
        }
        qInstallMessageHandler(previous);
        PortAdapter::wait_hook = nullptr;
        const QByteArray flash = chip.stopAndReadFlash();

        QVERIFY(paused && !pause_armed); // the pause happened
        QCOMPARE(result, ESP_LOADER_SUCCESS);
        QCOMPARE(flash.size(), 4 * 1024 * 1024);
        const QByteArray written = flash.mid(app_offset, image_size);
        for (qsizetype i = 0; i < image_size; ++i) {
            if (written[i] != image[i])
                QFAIL(qPrintable(QString("first difference at 0x%1").arg(app_offset + i, 0, 16)));
        }
    }
};

QTEST_GUILESS_MAIN(TestJobPause)
#include "tst_job_pause.moc"

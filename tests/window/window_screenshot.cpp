// Takes the README's pictures of the window: starts the program's window front end, adds the
// given image, JSON or zip file with "Add binaries", writes it to a virtual chip with "Flash",
// and saves a picture of the window once the job has ended. With --writing it opens the settings
// first and takes the picture halfway through the write instead. Run it on a display, e.g.
// xvfb-run -a -s "-screen 0 1024x768x24" window_screenshot BUILD/flasher_args.json window.png
#include "chip_process.h"
#include "gui.h"
#include "main_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

constexpr int poll_ms = 50;
constexpr int settle_ms = 500;
// The share of an image written at which the picture of a running write is taken.
constexpr int halfway_percent = 50;

void save(MainWindow* window, const QString& output)
{
    if (!window->grab().save(output))
        QCoreApplication::exit(1);
}

void when_idle(QPushButton* flash, const QString& output)
{
    QTimer::singleShot(poll_ms, [flash, output] {
        if (flash->isChecked() || flash->text() != "Flash") {
            when_idle(flash, output);
            return;
        }
        QTimer::singleShot(settle_ms, [output] {
            MainWindow* window = main_window();
            if (!output.isEmpty())
                save(window, output);
            window->close();
        });
    });
}

// Saves the picture once the bar passes halfway, then lets the write end and closes.
void when_halfway(MainWindow* window, QPushButton* flash, const QString& output)
{
    auto* progress = window->findChild<QProgressBar*>("progress");
    const auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(progress, &QProgressBar::valueChanged, window,
                                   [window, flash, output, connection](int value) {
                                       if (value < halfway_percent)
                                           return;
                                       QObject::disconnect(*connection);
                                       save(window, output);
                                       when_idle(flash, QString());
                                   });
}

void drive(const QString& input, const QString& output, bool writing)
{
    MainWindow* window = main_window();
    answer_file_dialog(input);
    window_action(window, "Add binaries")->trigger();
    auto* flash = window->findChild<QPushButton*>("flash");
    if (writing) {
        window->findChild<QToolButton*>("settings_button")->click();
        when_halfway(window, flash, output);
        flash->click();
    } else {
        flash->click();
        when_idle(flash, output);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool writing = arguments.removeAll("--writing") > 0;
    if (arguments.size() != 2) {
        std::fprintf(stderr, "Usage: window_screenshot [--writing] IMAGE_OR_BUILD OUTPUT.png\n");
        return 2;
    }
    const QString input = arguments.at(0);
    const QString output = arguments.at(1);

    const OwnSettingsStore settings;

    ChipProcess chip;
    if (!chip.start({"--chip", "esp32s3", "--mac", "34:85:18:0a:4c:21"}))
        return 1;
    qputenv("FERROLIN_TEST_PORTS", chip.port().toUtf8());

    QTimer::singleShot(0, [input, output, writing] { drive(input, output, writing); });
    return gui(app);
}

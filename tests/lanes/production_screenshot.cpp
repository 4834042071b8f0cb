// Takes the README's picture of the production view: the real window with the given image file
// or build description added through "Add binaries", three virtual chips and a silent one as
// its lanes, the picture saved once every lane has ended. Run it on a display, e.g.
// xvfb-run -a -s "-screen 0 1024x768x24" production_screenshot BUILD/flasher_args.json out.png
#include "chip_process.h"
#include "gui.h"
#include "main_window.h"
#include "production_panel.h"
#include "window_driver.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <cstdio>

namespace {

constexpr int poll_ms = 50;
constexpr int settle_ms = 500;

void when_ended(ProductionPanel* panel, const QString& output)
{
    QTimer::singleShot(poll_ms, [panel, output] {
        if (panel->running()) {
            when_ended(panel, output);
            return;
        }
        QTimer::singleShot(settle_ms, [output] {
            MainWindow* window = main_window();
            if (!window->grab().save(output))
                QCoreApplication::exit(1);
            window->close();
        });
    });
}

void drive(const QString& input, const QString& output, const QString& ports, const QString& log)
{
    MainWindow* window = main_window();
    answer_file_dialog(input);
    window_action(window, "Add binaries")->trigger();
    auto* panel = window->findChild<ProductionPanel*>("production");
    panel->setLaneProgram(FERROLIN_BINARY);
    qobject_cast<QTabWidget*>(window->centralWidget())->setCurrentWidget(panel);
    panel->findChild<QLineEdit*>("ports")->setText(ports);
    panel->findChild<QLineEdit*>("log_path")->setText(log);
    // After the dialog has answered.
    QTimer::singleShot(settle_ms, [panel, output] {
        panel->findChild<QPushButton*>("start_all")->click();
        when_ended(panel, output);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "Usage: production_screenshot IMAGE_OR_BUILD OUTPUT.png\n");
        return 2;
    }
    const OwnSettingsStore settings;
    std::array<ChipProcess, 4> chips;
    QStringList ports;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        QStringList options = {"--chip", i == 1 ? "esp32c3" : "esp32s3", "--mac",
                               QString("24:0a:c4:11:20:%1").arg(i + 1, 2, 10, QChar('0'))};
        if (i == 2)
            options << "--silent";
        if (!chips[i].start(options))
            return 1;
        ports.append(chips[i].port());
    }
    const QString log = QFileInfo(arguments.at(1)).dir().filePath("production-log.csv");
    QTimer::singleShot(0, [&] { drive(arguments.at(0), arguments.at(1), ports.join(','), log); });
    return gui(app);
}

// Takes the README's picture of the window: starts the program's window front end, adds the
// given image, JSON or zip file with "Add binaries", writes it to a virtual chip with "Flash",
// and saves a picture of the window once the job has ended. Run it on a display, for example
// xvfb-run -a -s "-screen 0 1024x768x24" window_screenshot BUILD/flasher_args.json window.png
#include "chip_process.h"
#include "gui.h"
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int poll_ms = 50;
constexpr int settle_ms = 500;

MainWindow* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    }
    return nullptr;
}

QAction* action(QWidget* window, const QString& text)
{
    for (QAction* each : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* each : window->findChildren<QPushButton*>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

void answer_file_dialog(const QString& path)
{
    QTimer::singleShot(poll_ms, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answer_file_dialog(path);
            return;
        }
        if (QWidget* focus = dialog->focusWidget())
            focus->clearFocus();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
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
            if (!window->grab().save(output))
                QCoreApplication::exit(1);
            window->close();
        });
    });
}

void drive(const QString& input, const QString& output)
{
    MainWindow* window = main_window();
    answer_file_dialog(input);
    action(window, "Add binaries")->trigger();
    QPushButton* flash = button(window, "Flash");
    flash->click();
    when_idle(flash, output);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: window_screenshot IMAGE_OR_BUILD OUTPUT.png\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    ChipProcess chip;
    if (!chip.start({"--chip", "esp32s3", "--mac", "34:85:18:0a:4c:21"}))
        return 1;
    qputenv("FERROLIN_TEST_PORTS", chip.port().toUtf8());

    QTimer::singleShot(0, [input, output] { drive(input, output); });
    return gui(app);
}

/*
 * Opens the window when the program is started without arguments, otherwise runs the command line,
 * and exits with the status of whichever ran.
 */
#include "cli.h"
#include "command_line_platform.h"
#include "gui.h"
#include "native_path.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication::setDesktopFileName("ferrolin");
    use_offscreen_platform_for_commands(argc, argv);
    QApplication app(argc, argv);
    if (argc <= 1)
        return gui(app);
    return cli(command_line_arguments(app, argc, argv));
}

#include "cli.h"
#include "gui.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName("Ferrolin");
    QApplication::setApplicationVersion("0.0.0");
    QApplication app(argc, argv);
    if (argc <= 1)
        return gui(app);
    return cli(app);
}

#include "gui.h"

#include "main_window.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QTextStream>

namespace {

const QString font_family = "DejaVuSansMono";
constexpr int font_point_size = 10;

} // namespace

int gui(QApplication& app)
{
    Q_INIT_RESOURCE(dark);

    if (QFontDatabase::addApplicationFont(":/fonts/DejaVuSansMono.ttf") == -1)
        return -1;
    QFont font(font_family, font_point_size);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    QApplication::setFont(font);

    QFile sheet(":/dark/stylesheet.qss");
    sheet.open(QFile::ReadOnly | QFile::Text);
    app.setStyleSheet(QTextStream(&sheet).readAll());

    MainWindow window;
    window.show();
    return app.exec();
}

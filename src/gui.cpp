#include "gui.h"

#include "main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QTextStream>

namespace {

constexpr int font_point_size = 10;

} // namespace

int gui(QApplication& app)
{
    Q_INIT_RESOURCE(dark);

    const int font_id = QFontDatabase::addApplicationFont(":/fonts/DejaVuSansMono.ttf");
    if (font_id == -1)
        return -1;
    // The family as the font file names it, so every platform's font matching finds it.
    QFont font(QFontDatabase::applicationFontFamilies(font_id).value(0), font_point_size);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    QApplication::setFont(font);

    QFile sheet(":/dark/stylesheet.qss");
    sheet.open(QFile::ReadOnly | QFile::Text);
    app.setStyleSheet(QTextStream(&sheet).readAll());

    // The window's settings live in the platform's usual store, under the program's name.
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QCoreApplication::applicationName());
    MainWindow window;
    window.show();
    return app.exec();
}

#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class MainWindow;
class QAction;

// What the programs that take the README's pictures share: they drive the real window.

// The window that gui() opened.
MainWindow* main_window();
// The window's own action named `text` ("Add binaries").
QAction* window_action(const MainWindow* window, const QString& text);
// Answers the next file dialog with `path` once it is open.
void answer_file_dialog(const QString& path);

// The window's settings in a store of their own while it lives: a picture shows a first start,
// not the user's last table.
class OwnSettingsStore {
public:
    OwnSettingsStore()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _folder.path());
    }

private:
    QTemporaryDir _folder;
};

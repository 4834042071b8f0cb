/*
 * Finds the running application's main window and its actions through Qt's object tree, and fills
 * in file dialogs from a timer.
 */
#include "window_driver.h"

#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace {

constexpr int poll_ms = 50;

} // namespace

MainWindow* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    }
    return nullptr;
}

QAction* window_action(const MainWindow* window, const QString& text)
{
    for (QAction* each : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

void answer_file_dialog(const QString& path)
{
    // Returns at once, so call it before opening the dialog: a modal dialog's own event loop still
    // fires this timer.
    QTimer::singleShot(poll_ms, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // Not open yet: tries again every 50 ms, without limit.
            answer_file_dialog(path);
            return;
        }
        // The dialog leaves its file name field alone while that field has the focus.
        if (QWidget* focus = dialog->focusWidget())
            focus->clearFocus();
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        // QFileDialog's accept() is protected; through the public base the virtual call still
        // reaches it.
        static_cast<QDialog*>(dialog)->accept();
    });
}

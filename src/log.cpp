#include "log.h"

#include "message_handler.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <array>
#include <memory>

namespace {

// Undo, Redo, the separator after them, and Paste of the editor's standard menu.
constexpr std::array<int, 4> removed_menu_positions{0, 1, 2, 5};

} // namespace

Log::Log(QWidget* parent) : QTextEdit(parent)
{
    // Tab moves on to the next widget instead of reaching the swallowed key handler.
    setTabChangesFocus(true);
    connect(MessageHandler::get(), &MessageHandler::messageHandler, this, &Log::messageHandler);
}

void Log::keyPressEvent(QKeyEvent*) {}

void Log::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    const QList<QAction*> actions = menu->actions();
    for (const int position : removed_menu_positions)
        menu->removeAction(actions.at(position));
    menu->exec(event->globalPos());
}

void Log::insertFromMimeData(const QMimeData*) {}

void Log::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    switch (type) {
    case QtDebugMsg:
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
    case QtInfoMsg:
        append(msg);
        break;
    }
}

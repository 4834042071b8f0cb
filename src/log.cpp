#include "log.h"

#include "message_handler.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>
#include <QScrollBar>
#include <QTime>

#include <array>
#include <memory>

namespace {

// Undo, Redo, the separator after them, and Paste of the editor's standard menu.
constexpr std::array<int, 4> removed_menu_positions{0, 1, 2, 5};
const QString separator_rule = QStringLiteral("――――");

} // namespace

Log::Log(QWidget* parent) : QTextEdit(parent)
{
    // Tab moves on to the next widget instead of reaching the swallowed key handler.
    setTabChangesFocus(true);
    connect(MessageHandler::get(), &MessageHandler::messageHandler, this, &Log::messageHandler);
    // The text is laid out after an append, so the scroll range grows later: whether the pane
    // follows is what the user last left the bar at, kept through each growth.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { _following = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (_following)
            bar->setValue(maximum);
    });
}

void Log::keyPressEvent(QKeyEvent*) {}

void Log::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    const QList<QAction*> actions = menu->actions();
    for (const int position : removed_menu_positions)
        menu->removeAction(actions.at(position));
    menu->addSeparator();
    QAction* clear_log = menu->addAction("Clear", this, &QTextEdit::clear);
    clear_log->setObjectName("clear_log");
    QAction* save_log = menu->addAction("Save…", this, [this] {
        const QString path = chooseSaveFile();
        if (!path.isEmpty())
            saveTo(path);
    });
    save_log->setObjectName("save_log");
    menu->exec(event->globalPos());
}

void Log::insertFromMimeData(const QMimeData*) {}

QString Log::chooseSaveFile()
{
    return QFileDialog::getSaveFileName(this, "Save the log", "ferrolin-log.txt",
                                        "Text files (*.txt);;All files (*)");
}

void Log::saveTo(const QString& path)
{
    QSaveFile file(path);
    const QByteArray text = toPlainText().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qWarning().noquote() << "Cannot save the log into" << path + ":" << file.errorString();
}

void Log::beginJob(const QString& command)
{
    appendLine(separator_rule + " " + QTime::currentTime().toString("HH:mm:ss") + " " + command +
               " " + separator_rule);
}

// The view stays where the user scrolled it; at the end it follows the new line.
void Log::appendLine(const QString& line)
{
    QScrollBar* bar = verticalScrollBar();
    const bool following = _following;
    const int kept = bar->value();
    append(line);
    _following = following;
    bar->setValue(following ? bar->maximum() : kept);
}

void Log::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    switch (type) {
    case QtDebugMsg:
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
    case QtInfoMsg:
        appendLine(msg);
        break;
    }
}

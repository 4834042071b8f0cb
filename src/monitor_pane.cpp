/*
 * Shows the board's output and sends typed lines to it, while a session on a worker thread does
 * the work on the port. Switching on only emits a signal, whose receiver calls start() with the
 * settings; switching off calls stop() directly. _thread and _session are set and cleared together
 * and tell whether a monitor runs. They are cleared either by stop(), which waits for the thread,
 * or by the handler in start() when the thread ends by itself.
 */
#include "monitor_pane.h"

#include "monitor_session.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

MonitorPane::MonitorPane(QWidget* parent)
    : QWidget(parent), _switch(new QPushButton("Monitor", this)), _output(new QPlainTextEdit),
      _input(new QLineEdit)
{
    _switch->setObjectName("monitor_switch");
    _switch->setCheckable(true);
    _switch->setToolTip("Show what the board sends, now or after a job that succeeded");
    _output->setObjectName("monitor_output");
    _output->setReadOnly(true);
    _output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _input->setObjectName("monitor_input");
    _input->setPlaceholderText("Send to the board (Enter)");
    _input->setEnabled(false);
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("monitor_clear");
    auto* save = new QPushButton("Save");
    save->setObjectName("monitor_save");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_input, 1);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_output);
    layout->addLayout(buttons);
    setLayout(layout);

    connect(_switch, &QPushButton::toggled, this, [this](bool on) {
        showWhenInUse();
        if (on)
            emit switchedOn();
        else
            stop();
    });
    connect(_input, &QLineEdit::returnPressed, this, &MonitorPane::sendLine);
    connect(clear, &QPushButton::clicked, this, [this] {
        _output->clear();
        showWhenInUse();
    });
    connect(save, &QPushButton::clicked, this, &MonitorPane::save);
}

MonitorPane::~MonitorPane()
{
    stop();
}

void MonitorPane::start(const JobSettings& settings)
{
    if (_thread)
        return;
    _thread = new QThread;
    _session = new MonitorSession(settings, _baud);
    // Works only because the session was created without a parent: Qt does not move an object that
    // has one.
    _session->moveToThread(_thread);
    connect(_thread, &QThread::started, _session, &MonitorSession::run);
    connect(_session, &MonitorSession::text, this, [this](const QString& text) {
        // Text goes in at the cursor, which a click may have moved, so it is set to the end first.
        _output->moveCursor(QTextCursor::End);
        _output->insertPlainText(text);
        _output->moveCursor(QTextCursor::End);
    });
    connect(_session, &MonitorSession::finished, _thread, &QThread::quit);
    connect(_session, &MonitorSession::finished, _session, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
    // A monitor that ended by itself (no port, or one that did not return) turns the switch off;
    // one that stop() ended has been let go of already.
    connect(_thread, &QThread::finished, this, [this, thread = _thread] {
        // After stop() the old thread's signal can still arrive, when _thread is null or already a
        // newer thread. The captured pointer is only compared, so that newer monitor is left
        // alone.
        if (_thread != thread)
            return;
        _thread = nullptr;
        _session = nullptr;
        _input->setEnabled(false);
        // Without the blocker, setChecked(false) would emit toggled and run the switch-off path.
        // That path also updates the pane's visibility, hence the explicit call below.
        const QSignalBlocker blocker(_switch);
        _switch->setChecked(false);
        showWhenInUse();
    });
    _input->setEnabled(true);
    _thread->start();
}

void MonitorPane::stop()
{
    if (!_thread)
        return;
    QThread* thread = _thread;
    // quit() ends only an event loop, so a run() still in progress has to be asked to return as
    // well.
    thread->requestInterruption();
    // Its loop would end on the session's end, which reaches this waiting thread too late.
    thread->quit();
    thread->wait();
    // The thread's own end deletes it later; the pane lets go of it now.
    _thread = nullptr;
    _session = nullptr;
    _input->setEnabled(false);
}

// With the switch off, the pane stays while output is left to read and disappears when Clear
// empties it.
void MonitorPane::showWhenInUse()
{
    // A pane on its own, not in a window, stays as its owner shows it.
    if (parentWidget())
        setVisible(_switch->isChecked() || !_output->document()->isEmpty());
}

void MonitorPane::save()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save the monitor's output");
    if (!path.isEmpty())
        saveTo(path);
}

bool MonitorPane::saveTo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(_output->toPlainText().toUtf8()) < 0) {
        qWarning().noquote() << "Cannot write" << path;
        return false;
    }
    return true;
}

void MonitorPane::sendLine()
{
    if (!_session)
        return;
    // The newline is added here because the input field holds none; an empty field sends a bare
    // newline.
    _session->send(_input->text().toUtf8() + '\n');
    _input->clear();
}

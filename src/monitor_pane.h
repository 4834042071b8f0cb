#pragma once

#include <ferrolin/job_settings.h>

#include <QWidget>

class MonitorSession;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;

// The window's serial monitor: the board's output, a line to send text, Clear and Save, and the
// "Monitor" switch. The pane is shown while the switch is on or while it holds output, so that
// the log has the width to itself until the monitor is used. The monitor runs on a worker thread of
// its own; stop() ends it and returns once its port is closed, so that a job can take the port.
class MonitorPane : public QWidget {
    Q_OBJECT

public:
    explicit MonitorPane(QWidget* parent = nullptr);
    ~MonitorPane() override;

    // The "Monitor" switch: on, the monitor runs whenever no job does. The pane owns it until the
    // window places it beside Flash.
    QPushButton* switchButton() const
    {
        return _switch;
    }
    bool running() const
    {
        return _thread != nullptr;
    }

signals:
    // The switch was turned on: the monitor wants the panel's settings to start with.
    void switchedOn();

public slots:
    // Starts the monitor with `settings` (port, after mode, trace), unless one runs.
    void start(const JobSettings& settings);
    // Ends the monitor; returns once its port is closed.
    void stop();
    // Saves what the pane shows into a file the user chooses.
    void save();
    // Saves what the pane shows into `path`; false after a warning when it cannot.
    bool saveTo(const QString& path);

    // Shows the pane, once it is in a window, while the switch is on or it holds output.
    void showWhenInUse();

private:
    void sendLine();

    QPushButton* _switch;
    QPlainTextEdit* _output;
    QLineEdit* _input;
    QThread* _thread = nullptr;
    MonitorSession* _session = nullptr;

    static constexpr int32_t _baud = 115200;
};

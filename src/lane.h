#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Where a lane's job stands, from what the lane reported.
enum class LanePhase { connecting, writing, verifying, passed, failed };

// A lane as far as it has come, and once ended its outcome.
struct LaneStatus {
    QString port;
    LanePhase phase = LanePhase::connecting;
    QString chip;
    QString mac;
    int image = 0;  // the image being written or verified, counted from 1
    int images = 0; // of that many
    int percentage = 0;
    int status = 0; // the exit status once ended: 0 only for a lane that passed
    QString error;  // why a lane failed: the error's name, "stopped", "killed", ...
    double seconds = 0;
};

// "passed", or "failed (ESP_LOADER_ERROR_TIMEOUT)".
QString result_text(const LaneStatus& status);

// One lane: this program run as a child process for one port with the given command-line
// arguments. Its messages come out line by line; its report (see lane_report.h) keeps the
// status. A lane passes only when it reported success and exited with status 0; one that
// crashed, was killed or stopped, or ended without its result record has failed.
class Lane : public QObject {
    Q_OBJECT

public:
    // `program` is this program's own file where empty.
    Lane(QString port, QStringList arguments, QString program = {}, QObject* parent = nullptr);
    ~Lane() override;

    void start();
    // Ends the lane's process at once and waits for it; its outcome then says "stopped" unless
    // it had already passed or failed.
    void stop();
    bool running() const;
    const LaneStatus& status() const
    {
        return _status;
    }

signals:
    // One message line of the lane's job.
    void line(const QString& text);
    void changed();
    void finished();

private:
    void readMessages();
    void readReport();
    void takeRecord(const QByteArray& line);
    void end(int exit_code, QProcess::ExitStatus exit_status);
    void fail(int status, const QString& error);

    QStringList _arguments;
    QString _program;
    QProcess _process;
    QByteArray _messages;
    QByteArray _report;
    LaneStatus _status;
    bool _result_reported = false;
    int _reported_status = -1;
    bool _stopping = false;
    bool _ended = false;
    QElapsedTimer _clock;
};

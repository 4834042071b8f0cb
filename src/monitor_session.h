#pragma once

#include <ferrolin/job_settings.h>

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>

// One monitor of the window, run on a worker thread: opens the port of the settings (or the
// first of the search that opens), resets the board into its application with the after mode
// and shows what it sends until the thread is asked to stop. Its port is created and closed on
// that thread.
class MonitorSession : public QObject {
    Q_OBJECT

public:
    MonitorSession(JobSettings settings, int32_t baud);

    // Queues bytes for the board; callable from any thread.
    void send(const QByteArray& bytes);

signals:
    // Text to show, made safe by MonitorText.
    void text(const QString& text);
    void finished();

public slots:
    void run();

private:
    QByteArray takeInput();

    const JobSettings _settings;
    const int32_t _baud;
    QMutex _input_lock;
    QByteArray _input;
};

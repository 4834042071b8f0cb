#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <QtGlobal>

// Records every message of the process, on the thread that issues it, then hands it on to the
// message handler that was in place before. It can also hold the thread that issues a chosen
// message until the test lets it go on or that thread is asked to stop, so a test can act at a
// known point of a running job. One tap at a time.
class MessageTap {
public:
    MessageTap();
    ~MessageTap();
    MessageTap(const MessageTap&) = delete;
    MessageTap& operator=(const MessageTap&) = delete;

    QStringList messages() const;
    bool contains(const QString& message) const;
    int count(const QString& message) const;

    // The next message of a thread other than the main one that starts with prefix holds it.
    void holdAt(const QString& prefix);
    bool holding() const;
    void release();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void record(const QString& message);

    QtMessageHandler _previous;
    mutable QMutex _mutex;
    QWaitCondition _released;
    QStringList _messages;
    QString _hold_prefix;
    bool _holding = false;
    bool _release = false;
};

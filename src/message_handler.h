#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The process-wide message hook: every message of the toolkit's logging becomes one emission of
// messageHandler on the thread of this object, at once for its own thread's messages and queued,
// in the order issued, for other threads' messages (whose log context stays behind). Created on
// first use, it stays until process exit and then puts the toolkit's default output back.
class MessageHandler : public QObject {
    Q_OBJECT

public:
    static MessageHandler* get();

    MessageHandler(const MessageHandler&) = delete;
    MessageHandler(MessageHandler&&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;
    MessageHandler& operator=(MessageHandler&&) = delete;

signals:
    void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

private:
    MessageHandler();
    ~MessageHandler() override;
};

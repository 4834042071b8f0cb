#include "message_handler.h"

#include "make_tramp.h"

#include <QThread>

MessageHandler* MessageHandler::get()
{
    static MessageHandler instance;
    return &instance;
}

MessageHandler::MessageHandler() : QObject(nullptr)
{
    struct MessageHookSite;
    auto emit_message = [this](QtMsgType type, const QMessageLogContext& context,
                               const QString& msg) {
        if (QThread::currentThread() == thread()) {
            emit messageHandler(type, context, msg);
            return;
        }
        // The log context cannot be copied, so a message of another thread crosses to this
        // object's thread as its type and text only, queued behind the earlier ones.
        QMetaObject::invokeMethod(
            this,
            [this, type, msg] {
                const QMessageLogContext no_context;
                emit messageHandler(type, no_context, msg);
            },
            Qt::QueuedConnection);
    };
    qInstallMessageHandler(make_tramp<MessageHookSite>(emit_message));
}

MessageHandler::~MessageHandler()
{
    qInstallMessageHandler(nullptr);
}

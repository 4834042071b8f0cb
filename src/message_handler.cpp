#include "message_handler.h"

#include "make_tramp.h"

MessageHandler* MessageHandler::get()
{
    static MessageHandler instance;
    return &instance;
}

MessageHandler::MessageHandler() : QObject(nullptr)
{
    struct MessageHookSite;
    auto emit_message = [this](QtMsgType type, const QMessageLogContext& context,
                               const QString& msg) { emit messageHandler(type, context, msg); };
    qInstallMessageHandler(make_tramp<MessageHookSite>(emit_message));
}

MessageHandler::~MessageHandler()
{
    qInstallMessageHandler(nullptr);
}

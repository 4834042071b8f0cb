#include "stop_signals.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <windows.h>

#include <utility>

namespace {

QPointer<QObject> stop_context;
std::function<void()> stop_call;

BOOL WINAPI take_event(DWORD)
{
    // Runs on a thread of the system's: the call is queued to the context's thread.
    if (stop_context)
        QMetaObject::invokeMethod(stop_context, stop_call, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void on_stop_signals(QObject* context, std::function<void()> stop)
{
    stop_context = context;
    stop_call = std::move(stop);
    SetConsoleCtrlHandler(take_event, TRUE);
}

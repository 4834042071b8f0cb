/*
 * Qt takes a plain function as message handler, so the static handler() finds the live object
 * through s_tap. record() stores the message under _mutex and may park the issuing thread there;
 * the earlier handler gets the message after that. Tests read copies of the list under the same
 * mutex.
 */
#include "message_tap.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace {

// How often a held thread looks at its interruption flag.
constexpr std::chrono::milliseconds hold_poll{10};

MessageTap* s_tap = nullptr;

} // namespace

MessageTap::MessageTap()
{
    s_tap = this;
    _previous = qInstallMessageHandler(&MessageTap::handler);
}

MessageTap::~MessageTap()
{
    release();
    qInstallMessageHandler(_previous);
    s_tap = nullptr;
}

QStringList MessageTap::messages() const
{
    const QMutexLocker lock(&_mutex);
    return _messages;
}

bool MessageTap::contains(const QString& message) const
{
    return messages().contains(message);
}

int MessageTap::count(const QString& message) const
{
    return static_cast<int>(messages().count(message));
}

void MessageTap::holdAt(const QString& prefix)
{
    const QMutexLocker lock(&_mutex);
    _hold_prefix = prefix;
    _release = false;
}

bool MessageTap::holding() const
{
    const QMutexLocker lock(&_mutex);
    return _holding;
}

void MessageTap::release()
{
    const QMutexLocker lock(&_mutex);
    _release = true;
    _released.wakeAll();
}

void MessageTap::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    s_tap->record(message);
    if (s_tap->_previous)
        s_tap->_previous(type, context, message);
}

void MessageTap::record(const QString& message)
{
    QMutexLocker lock(&_mutex);
    _messages.append(message);
    QThread* thread = QThread::currentThread();
    if (_hold_prefix.isEmpty() || !message.startsWith(_hold_prefix) ||
        thread == QCoreApplication::instance()->thread())
        return;
    _hold_prefix.clear();
    _holding = true;
    // The wait gives up _mutex while it sleeps, so messages(), holding() and release() still work
    // during a hold. An interruption request does not signal _released, so the 10 ms timeout is
    // what makes it seen.
    while (!_release && !thread->isInterruptionRequested())
        _released.wait(&_mutex, hold_poll.count());
    _holding = false;
}

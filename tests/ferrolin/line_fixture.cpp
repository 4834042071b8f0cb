/*
 * Supplies the tests' repeatable bytes and expected texts, and holds a pseudo-terminal whose
 * master end shows whether a program wrote to the device.
 */
#include "line_fixture.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

QByteArray pattern(int size, uint32_t seed)
{
    QByteArray bytes(size, 0);
    uint32_t state = 0x2545F491u ^ seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top byte is taken.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

QStringList replaced(QStringList texts, const QString& placeholder, const QString& value)
{
    const QRegularExpression word("\\b" + QRegularExpression::escape(placeholder) + "\\b");
    for (QString& text : texts)
        text.replace(word, value);
    return texts;
}

QuietLine::QuietLine()
{
    _master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (_master >= 0 && grantpt(_master) == 0 && unlockpt(_master) == 0) {
        _device = QString::fromLocal8Bit(ptsname(_master));
        _slave = ::open(ptsname(_master), O_RDWR | O_NOCTTY);
    }
}

QuietLine::~QuietLine()
{
    if (_slave >= 0)
        ::close(_slave);
    if (_master >= 0)
        ::close(_master);
}

bool QuietLine::received_nothing() const
{
    char byte;
    // The master was opened non-blocking, so with nothing waiting this fails at once instead of
    // hanging.
    return ::read(_master, &byte, 1) <= 0;
}

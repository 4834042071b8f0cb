/*
 * Turns file names between system bytes and QString, and formats them for messages. Outside
 * Windows, decoding walks the bytes with utf8_sequence(): a valid sequence is decoded, and any
 * other byte becomes one code unit from 0xDC80 to 0xDCFF, the range that kept_byte() tests for
 * native_path(), is_utf8() and readable_path(). On Windows both directions are plain UTF-8
 * conversions, and Qt supplies the arguments.
 */
#include "native_path.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr char16_t kept_byte_base = 0xDC00;

bool kept_byte(QChar c)
{
    // A kept byte is at least 0x80, since each smaller one is valid UTF-8 by itself: 0xE9 is kept
    // as 0xDCE9.
    return c.unicode() >= kept_byte_base + 0x80 && c.unicode() <= kept_byte_base + 0xFF;
}

QString byte_escape(unsigned value)
{
    // Two digits, with only the digits put in upper case: 7 gives \x07 and 0xE9 gives \xE9.
    return "\\x" + QString("%1").arg(value, 2, 16, QChar('0')).toUpper();
}

} // namespace

#ifdef Q_OS_WIN

QString path_from_native(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray native_path(const QString& path)
{
    return path.toUtf8();
}

QStringList command_line_arguments(const QCoreApplication& app, int, const char* const*)
{
    return app.arguments();
}

#else

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
qsizetype utf8_sequence(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // Continuation bytes, 0xC0, 0xC1 and everything above 0xF4 start no sequence.
        return 0;
    }
    // A sequence cut off by the end of the name is not valid, so its bytes are kept one by one.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString path_from_native(const QByteArray& bytes)
{
    QString text;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = utf8_sequence(bytes, at);
        if (length == 0) {
            text += QChar(char16_t(kept_byte_base + static_cast<unsigned char>(bytes[at])));
            // Only one byte is passed, so a valid sequence right after it is still found: the
            // bytes 61 FF C3 A9 give "a", 0xDCFF and "é".
            ++at;
        } else {
            text += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        }
    }
    return text;
}

QByteArray native_path(const QString& path)
{
    QByteArray bytes;
    qsizetype from = 0;
    // The extra round at path.size() writes out the text after the last kept byte.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !kept_byte(path[i]))
            continue;
        bytes += QStringView(path).mid(from, i - from).toUtf8();
        if (i < path.size())
            bytes += char(path[i].unicode() - kept_byte_base);
        from = i + 1;
    }
    return bytes;
}

QStringList command_line_arguments(const QCoreApplication&, int argc, const char* const* argv)
{
    QStringList arguments;
    // argc has to be the count left after the application object took its own options out of argv.
    for (int i = 0; i < argc; ++i)
        arguments.append(path_from_native(QByteArray(argv[i])));
    return arguments;
}

#endif

bool is_utf8(const QString& path)
{
    return std::none_of(path.begin(), path.end(), kept_byte);
}

QString readable_path(const QString& path)
{
    QString text;
    for (const QChar c : path) {
        // A line feed is shown as \x0A. A backslash stays as it is, so the result is for reading,
        // not for opening.
        const char16_t code = c.unicode();
        if (kept_byte(c))
            text += byte_escape(code - kept_byte_base);
        else if (code < 0x20 || code == 0x7F)
            text += byte_escape(code);
        else
            text += c;
    }
    return text;
}

QString quoted_path(const QString& path)
{
    return '"' + readable_path(path) + '"';
}

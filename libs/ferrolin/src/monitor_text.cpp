#include "ferrolin/monitor_text.h"

#include <QList>

namespace {

constexpr int hexadecimal = 16;
constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_character = 0x7F;
constexpr char32_t last_c1_control = 0x9F;

QString escaped(unsigned char byte)
{
    return QString("\\x%1").arg(byte, 2, hexadecimal, QChar('0'));
}

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none.
int sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` may follow `lead` as the sequence's second byte (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool second_byte_fits(unsigned char lead, unsigned char byte)
{
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
        return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
        return byte >= 0x80 && byte <= 0x8F;
    default:
        return byte >= 0x80 && byte <= 0xBF;
    }
}

} // namespace

QString MonitorText::feed(const QByteArray& bytes)
{
    const QByteArray data = _pending + bytes;
    _pending.clear();
    QString text;
    qsizetype i = 0;
    while (i < data.size()) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const bool after_cr = _after_cr;
        _after_cr = byte == '\r';
        if (byte == '\r') {
            text += '\n';
            ++i;
            continue;
        }
        if (byte == '\n') {
            if (!after_cr)
                text += '\n';
            ++i;
            continue;
        }
        if (byte == '\t' || byte == '\\' || (byte >= first_printable && byte < delete_character)) {
            text += byte == '\\' ? QString("\\\\") : QString(QChar(byte));
            ++i;
            continue;
        }
        const int length = sequence_length(byte);
        qsizetype valid = length == 0 ? 0 : 1;
        while (valid > 0 && valid < length && i + valid < data.size()) {
            const auto next = static_cast<unsigned char>(data[i + valid]);
            const bool fits =
                valid == 1 ? second_byte_fits(byte, next) : next >= 0x80 && next <= 0xBF;
            if (!fits)
                break;
            ++valid;
        }
        if (valid > 0 && valid < length && i + valid == data.size()) {
            _pending = data.mid(i);
            break;
        }
        if (valid == length && length > 0) {
            const QString character = QString::fromUtf8(data.mid(i, length));
            // A C1 control, such as the single-byte CSI, is escaped like its byte.
            if (character.toUcs4().value(0) > last_c1_control) {
                text += character;
                i += length;
                continue;
            }
        }
        // One byte that starts no character here; what follows it is looked at anew.
        text += escaped(byte);
        ++i;
    }
    return text;
}

QString MonitorText::flush()
{
    QString text;
    for (const char byte : std::as_const(_pending))
        text += escaped(static_cast<unsigned char>(byte));
    _pending.clear();
    return text;
}

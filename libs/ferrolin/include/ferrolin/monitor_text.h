#pragma once

#include <QByteArray>
#include <QString>

// The bytes a board sends, as text that is safe to show: printable characters and well-formed
// UTF-8 as they are, tabs kept, "\n", "\r\n" and a lone "\r" as one line end, a backslash as
// "\\", and every other byte (control characters such as the ESC of a terminal sequence, DEL,
// C1 controls, malformed UTF-8) as \xNN. Nothing is cut. A character split between two chunks
// is completed by the next one.
class MonitorText {
public:
    // The text of `bytes`; the start of a character they end in waits for the next chunk.
    QString feed(const QByteArray& bytes);
    // What still waits, escaped: the board sent no more of it.
    QString flush();

private:
    QByteArray _pending;
    bool _after_cr = false;
};

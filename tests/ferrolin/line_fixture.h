#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Reproducible bytes in which every byte value occurs.
QByteArray pattern(int size, uint32_t seed);

// The texts with every occurrence of `placeholder` as a word of its own replaced by `value` (so
// "PORT" stays in "ESP_LOADER_ERROR_UNSUPPORTED_CHIP").
QStringList replaced(QStringList texts, const QString& placeholder, const QString& value);

// A pseudo-terminal of the test's own, with both ends held open, to see whether a program
// wrote anything to its device.
class QuietLine {
public:
    QuietLine();
    ~QuietLine();
    QuietLine(const QuietLine&) = delete;
    QuietLine& operator=(const QuietLine&) = delete;

    QString device() const
    {
        return _device;
    }
    bool received_nothing() const;

private:
    int _master = -1;
    int _slave = -1;
    QString _device;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

// One image to write: the whole content of an image file and its flash address, with the name
// that messages about it give (its file's path).
struct Bin {
    uint32_t offset = 0;
    QByteArray bytes;
    QString name;
};

Q_DECLARE_METATYPE(Bin)

#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

#include <cstdint>

// One image to write: the whole content of an image file and its flash address.
struct Bin {
    uint32_t offset = 0;
    QByteArray bytes;
};

Q_DECLARE_METATYPE(Bin)

#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// An image deflated as one zlib stream, cut into packets for FLASH_DEFL_DATA.
struct DeflatedImage {
    QByteArray stream;
    // For each packet, how many image bytes the stream has yielded once it is inflated up to and
    // including that packet.
    QList<uint32_t> inflated_after;
};

// Deflates `image` and inflates the result again packet by packet to learn how far each packet
// reaches into the image. Empty when zlib fails, or when the stream does not inflate back to
// `image`: then nothing may be sent.
DeflatedImage deflate_image(const QByteArray& image, uint32_t packet_size);

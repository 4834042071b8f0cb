/*
 * Compresses an image into one zlib stream, then plays the receiver: it inflates that stream
 * packet by packet and notes the running output total after each packet. deflate_image runs the
 * two steps in order, feeding the stream of the first to the second. Either step reports failure
 * as an empty container, which becomes an empty DeflatedImage.
 */
#include "deflated_image.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int best_compression = 9;

QByteArray deflate_stream(const QByteArray& image)
{
    // The worst-case size is reserved up front; compress2 then overwrites size with the real
    // length, to which the stream is cut below.
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    QByteArray stream(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                  reinterpret_cast<const Bytef*>(image.constData()),
                  static_cast<uLong>(image.size()), best_compression) != Z_OK)
        return {};
    stream.resize(static_cast<qsizetype>(size));
    return stream;
}

// Inflates `stream` packet by packet into `image`-sized output; the image bytes complete after
// each packet, or nothing when the output differs from `image`.
QList<uint32_t> packet_reach(const QByteArray& stream, const QByteArray& image,
                             uint32_t packet_size)
{
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return {};
    QByteArray output(image.size(), Qt::Uninitialized);
    inflater.next_out = reinterpret_cast<Bytef*>(output.data());
    inflater.avail_out = static_cast<uInt>(output.size());
    QList<uint32_t> reach;
    int result = Z_OK;
    for (qsizetype at = 0; at < stream.size() && result == Z_OK; at += packet_size) {
        const qsizetype n = std::min<qsizetype>(packet_size, stream.size() - at);
        // zlib reads its input through a non-const pointer but leaves it as it is.
        inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData() + at));
        inflater.avail_in = static_cast<uInt>(n);
        result = inflate(&inflater, Z_NO_FLUSH);
        // The inflater keeps its state between packets, so total_out counts from the start of the
        // image.
        reach << static_cast<uint32_t>(inflater.total_out);
    }
    inflateEnd(&inflater);
    // With 1024-byte packets a 2500-byte stream must give three entries; two cover only 2048
    // bytes, so a stream that ended early is refused.
    if (result != Z_STREAM_END || reach.size() * qsizetype{packet_size} < stream.size() ||
        output != image)
        return {};
    return reach;
}

} // namespace

DeflatedImage deflate_image(const QByteArray& image, uint32_t packet_size)
{
    DeflatedImage deflated;
    deflated.stream = deflate_stream(image);
    if (deflated.stream.isEmpty())
        return {};
    deflated.inflated_after = packet_reach(deflated.stream, image, packet_size);
    if (deflated.inflated_after.isEmpty())
        return {};
    return deflated;
}

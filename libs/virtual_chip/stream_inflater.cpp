/*
 * Feeds pieces of a zlib stream through one inflate state that lives as long as the object. A
 * corrupt stream or a refusing sink is final: later calls return corrupt. After the stream's end,
 * further input is left unread and the result stays done.
 */
#include "stream_inflater.h"

#include <zlib.h>

namespace vchip {

namespace {

constexpr std::size_t output_chunk = 0x8000;

} // namespace

struct StreamInflater::Stream {
    z_stream z{};
    bool ready = false;
};

StreamInflater::StreamInflater() : stream_(std::make_unique<Stream>()) {
    stream_->ready = inflateInit(&stream_->z) == Z_OK;
    broken_ = !stream_->ready;
}

StreamInflater::~StreamInflater() {
    if (stream_->ready)
        inflateEnd(&stream_->z);
}

StreamInflater::Result StreamInflater::feed(const std::uint8_t *data, std::size_t size,
                                            const Sink &sink) {
    if (broken_)
        return Result::corrupt;
    z_stream &z = stream_->z;
    std::uint8_t out[output_chunk];
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    while (!finished_) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int ret = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - z.avail_out;
        // Z_BUF_ERROR only means that no progress was possible, so the stream can go on with the
        // next piece.
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
            broken_ = true;
            return Result::corrupt;
        }
        if (produced > 0 && !sink(out, produced)) {
            broken_ = true;
            return Result::refused;
        }
        finished_ = ret == Z_STREAM_END;
        // Used-up input alone is no reason to stop: zlib may still hold output that did not fit
        // into the full buffer, so the loop runs until a round produces nothing.
        if (produced == 0 && z.avail_in == 0)
            break;
        if (ret == Z_BUF_ERROR && produced == 0)
            break;
    }
    return finished_ ? Result::done : Result::more;
}

} // namespace vchip

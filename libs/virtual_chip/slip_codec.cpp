/*
 * Encodes and decodes SLIP frames. The decoder takes one byte at a time and keeps its state
 * between calls, so a frame may arrive in any number of pieces.
 */
#include "slip_codec.h"

namespace vchip {

Bytes slip_encode(const Bytes &body) {
    Bytes out{slip_end};
    for (std::uint8_t b : body) {
        if (b == slip_end) {
            out.push_back(slip_esc);
            out.push_back(slip_esc_end);
        } else if (b == slip_esc) {
            out.push_back(slip_esc);
            out.push_back(slip_esc_esc);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(slip_end);
    return out;
}

void SlipDecoder::reset() {
    frame_.clear();
    in_frame_ = escaped_ = broken_ = complete_ = false;
}

bool SlipDecoder::feed(std::uint8_t byte) {
    // A finished frame stays readable until the next byte arrives, so the caller must use it
    // before feeding on.
    if (complete_) {
        frame_.clear();
        complete_ = false;
    }
    if (byte == slip_end) {
        bool done = in_frame_ && !frame_.empty() && !broken_ && !escaped_;
        if (!done)
            frame_.clear();
        // A delimiter that ends one frame also opens the next, so a single 0xC0 between two frames
        // is enough.
        in_frame_ = true;
        escaped_ = broken_ = false;
        complete_ = done;
        return done;
    }
    if (!in_frame_ || broken_)
        return false;
    if (escaped_) {
        escaped_ = false;
        if (byte == slip_esc_end)
            byte = slip_end;
        else if (byte == slip_esc_esc)
            byte = slip_esc;
        else
            broken_ = true;
    } else if (byte == slip_esc) {
        escaped_ = true;
        return false;
    }
    // A frame at the limit is marked broken on its next byte and dropped at the delimiter.
    if (frame_.size() >= max_frame_)
        broken_ = true;
    if (!broken_)
        frame_.push_back(byte);
    return false;
}

} // namespace vchip

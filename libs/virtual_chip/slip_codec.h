/* The chip's side of the SLIP framing: frames delimited by 0xC0, with 0xC0 and 0xDB escaped. */
#pragma once

#include <cstdint>
#include <vector>

namespace vchip {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t slip_end = 0xC0;
inline constexpr std::uint8_t slip_esc = 0xDB;
inline constexpr std::uint8_t slip_esc_end = 0xDC;
inline constexpr std::uint8_t slip_esc_esc = 0xDD;

/** The frame with its delimiters and escapes, ready for the line. */
Bytes slip_encode(const Bytes &body);

/** Collects frames from a byte stream. Bytes before the first delimiter, empty frames,
 *  frames with a broken escape and frames longer than the limit are dropped. */
class SlipDecoder {
  public:
    explicit SlipDecoder(std::size_t max_frame) : max_frame_(max_frame) {}

    /** Takes one byte; true when it completed a frame, which `frame()` then holds. */
    bool feed(std::uint8_t byte);
    const Bytes &frame() const { return frame_; }
    void reset();

  private:
    std::size_t max_frame_;
    Bytes frame_;
    bool in_frame_ = false;
    bool escaped_ = false;
    bool broken_ = false;
    bool complete_ = false;
};

} // namespace vchip

/*
 * Simulates a serial transmitter by stamping each queued byte with its arrival time and sending
 * speed. Sends follow one another on the line, so the queue stays in time order and a reader only
 * has to look at its front.
 */
#include "output_line.h"

#include <algorithm>

namespace vchip {

namespace {

constexpr std::uint64_t bits_per_byte = 10;
constexpr std::uint64_t us_per_s = 1000000;
constexpr std::uint64_t rate_tolerance_percent = 3;

} // namespace

bool line_rates_match(std::uint32_t sender, std::uint32_t receiver) {
    std::uint64_t diff = sender > receiver ? sender - receiver : receiver - sender;
    // The tolerance is taken from the receiver's rate: at 115200 a sender may be off by up to 3456
    // baud.
    return sender != 0 && receiver != 0 && diff * 100 <= receiver * rate_tolerance_percent;
}

std::uint64_t line_time_us(std::uint64_t count, std::uint32_t baud) {
    return baud == 0 ? 0 : count * bits_per_byte * us_per_s / baud;
}

void OutputLine::send(const Bytes &bytes, std::uint64_t at_us, std::uint64_t gap_us) {
    std::uint64_t start = std::max(at_us, line_free_us_);
    std::uint64_t ready = start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each time is computed from the start, so the rounding of single bytes does not add up.
        // The i + 1 is there because a byte arrives only once its last bit has left.
        ready = start + (pace_ ? line_time_us(i + 1, baud_) : 0) + gap_us * i;
        queue_.push_back({ready, baud_, bytes[i]});
    }
    // The next send starts here at the earliest, even if it asks for an earlier time.
    line_free_us_ = ready;
}

std::size_t OutputLine::take(std::uint64_t now_us, std::uint8_t *out, std::size_t max,
                             std::uint32_t *bauds) {
    std::size_t n = 0;
    while (n < max && !queue_.empty() && queue_.front().ready_us <= now_us) {
        if (bauds)
            bauds[n] = queue_.front().baud;
        out[n++] = queue_.front().byte;
        queue_.pop_front();
    }
    return n;
}

void OutputLine::clear() {
    queue_.clear();
    line_free_us_ = 0;
}

} // namespace vchip

/* The chip's transmit side: bytes queued with the time (in microseconds) at which each has
 * fully left, so a reader on any clock can take what has arrived by now. */
#pragma once

#include "slip_codec.h"

#include <cstdint>
#include <deque>

namespace vchip {

class OutputLine {
  public:
    /** The speed the following bytes go out at; with `pace` each takes ten bit times. */
    void set_rate(std::uint32_t baud, bool pace) {
        baud_ = baud;
        pace_ = pace;
    }

    /** Queues `bytes` to start no earlier than `at_us`, each byte `gap_us` after the one
     *  before it (on top of the pacing). */
    void send(const Bytes &bytes, std::uint64_t at_us, std::uint64_t gap_us = 0);

    bool empty() const { return queue_.empty(); }
    /** When the first queued byte has arrived; only valid when not empty. */
    std::uint64_t next_ready_us() const { return queue_.front().ready_us; }
    /** Moves up to `max` bytes that have arrived by `now_us` into `out`, and the speed each
     *  was sent at into `bauds` when given; returns the count. */
    std::size_t take(std::uint64_t now_us, std::uint8_t *out, std::size_t max,
                     std::uint32_t *bauds = nullptr);
    void clear();

  private:
    struct TimedByte {
        std::uint64_t ready_us;
        std::uint32_t baud;
        std::uint8_t byte;
    };
    std::deque<TimedByte> queue_;
    std::uint64_t line_free_us_ = 0;
    std::uint32_t baud_ = 0;
    bool pace_ = false;
};

/** Whether a UART at `receiver` reads what one at `sender` sends: within 3 %, neither 0. */
bool line_rates_match(std::uint32_t sender, std::uint32_t receiver);

/** Microseconds that `count` bytes take at `baud` with ten bits per byte. */
std::uint64_t line_time_us(std::uint64_t count, std::uint32_t baud);

} // namespace vchip

#include "chip_port.h"

#include "esp_loader_io.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>

namespace {

constexpr std::uint32_t start_baud = 115200;
constexpr std::uint64_t us_per_ms = 1000;
constexpr std::size_t max_recorded_frame = 0x20000;
constexpr std::size_t pull_chunk = 256;

vchip::VirtualChip *s_chip = nullptr;
std::uint64_t s_now_us = 0;
std::uint64_t s_deadline_us = 0;
std::uint32_t s_host_baud = start_baud;
std::deque<std::uint8_t> s_received;
vchip::SlipDecoder s_sent_decoder(max_recorded_frame);
std::vector<vchip::Bytes> s_sent_frames;
std::vector<std::string> s_debug_lines;
std::vector<std::uint32_t> s_delays;

/** Lets a running application send what is due by now, then moves what the chip sent by now
 *  into the host's buffer; bytes sent at another speed than the host's are lost. */
void pull_arrived() {
    s_chip->advance(s_now_us);
    std::uint8_t bytes[pull_chunk];
    std::uint32_t bauds[pull_chunk];
    std::size_t n;
    while ((n = s_chip->output().take(s_now_us, bytes, pull_chunk, bauds)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (vchip::line_rates_match(bauds[i], s_host_baud))
                s_received.push_back(bytes[i]);
}

/** When the next byte can arrive: one on its way, or what a running application sends next. */
std::optional<std::uint64_t> next_arrival_us() {
    std::optional<std::uint64_t> next;
    if (!s_chip->output().empty())
        next = s_chip->output().next_ready_us();
    if (const std::optional<std::uint64_t> due = s_chip->next_due_us()) {
        const std::uint64_t at = std::max(*due, s_now_us);
        next = next ? std::min(*next, at) : at;
    }
    return next;
}

} // namespace

namespace chip_port {

void attach(vchip::VirtualChip *chip) {
    s_chip = chip;
    s_now_us = s_deadline_us = 0;
    s_host_baud = start_baud;
    s_received.clear();
    clear_records();
}

const std::vector<vchip::Bytes> &sent_frames() { return s_sent_frames; }

std::vector<vchip::Bytes> sent_requests(std::uint8_t opcode) {
    std::vector<vchip::Bytes> found;
    for (const auto &frame : s_sent_frames)
        if (frame.size() >= 8 && frame[0] == 0 && frame[1] == opcode)
            found.push_back(frame);
    return found;
}

const std::vector<std::string> &debug_lines() { return s_debug_lines; }

const std::vector<std::uint32_t> &delays() { return s_delays; }

void clear_records() {
    s_sent_decoder.reset();
    s_sent_frames.clear();
    s_debug_lines.clear();
    s_delays.clear();
}

std::uint64_t now_ms() { return s_now_us / us_per_ms; }

std::uint32_t host_baud() { return s_host_baud; }

std::uint32_t frame_word(const vchip::Bytes &frame, std::size_t offset) {
    if (offset + 4 > frame.size())
        return 0;
    return frame[offset] | frame[offset + 1] << 8 | frame[offset + 2] << 16 |
           static_cast<std::uint32_t>(frame[offset + 3]) << 24;
}

} // namespace chip_port

extern "C" {

esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout) {
    if (!s_chip)
        std::abort();
    std::uint64_t deadline = s_now_us + std::uint64_t{timeout} * us_per_ms;
    pull_arrived();
    while (s_received.size() < size) {
        const std::optional<std::uint64_t> next = next_arrival_us();
        if (!next || *next > deadline) {
            s_now_us = std::max(s_now_us, deadline);
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        s_now_us = std::max(s_now_us, *next);
        pull_arrived();
    }
    for (uint16_t i = 0; i < size; ++i) {
        data[i] = s_received.front();
        s_received.pop_front();
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout) {
    if (!s_chip)
        std::abort();
    // On a paced line the bytes take their time to leave; what has not left by the deadline
    // never reaches the chip.
    std::uint64_t start = s_now_us;
    std::uint64_t deadline = start + std::uint64_t{timeout} * us_per_ms;
    std::uint16_t sent = size;
    if (s_chip->config().pace_baud) {
        while (sent > 0 && start + vchip::line_time_us(sent, s_host_baud) > deadline)
            --sent;
        s_now_us = start + vchip::line_time_us(sent, s_host_baud);
    }
    for (uint16_t i = 0; i < sent; ++i)
        if (s_sent_decoder.feed(data[i]))
            s_sent_frames.push_back(s_sent_decoder.frame());
    if (vchip::line_rates_match(s_host_baud, s_chip->line_rate()))
        s_chip->receive(data, sent, start);
    if (sent < size) {
        s_now_us = deadline;
        return ESP_LOADER_ERROR_TIMEOUT;
    }
    return ESP_LOADER_SUCCESS;
}

void loader_port_start_timer(uint32_t ms) {
    s_deadline_us = s_now_us + std::uint64_t{ms} * us_per_ms;
}

uint32_t loader_port_remaining_time(void) {
    return s_deadline_us > s_now_us ? static_cast<uint32_t>((s_deadline_us - s_now_us) / us_per_ms)
                                    : 0;
}

void loader_port_delay_ms(uint32_t ms) {
    s_delays.push_back(ms);
    s_now_us += std::uint64_t{ms} * us_per_ms;
}

void loader_port_enter_bootloader(void) { s_chip->reset(); }

void loader_port_reset_target(void) { s_chip->start_application(); }

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate) {
    s_host_baud = baudrate;
    return ESP_LOADER_SUCCESS;
}

// The in-process chip answers on a simulated clock within each attempt's window; what its tests
// repeat is a lost or refused block, with nothing left on the line.
void loader_port_discard_input(uint32_t quiet_ms) { (void)quiet_ms; }

void loader_port_debug_print(const char *str) { s_debug_lines.emplace_back(str); }

} // extern "C"

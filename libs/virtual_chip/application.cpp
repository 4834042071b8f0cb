/*
 * Plays a running application on a clock that the caller passes in, in microseconds. Booting only
 * sets a flag; the next advance sends the boot text and sets the time of the first line, one
 * period later. Each advance then sends the lines that have fallen due.
 */
#include "application.h"

#include <algorithm>

namespace vchip {

namespace {

void send_text(OutputLine &out, const std::string &text, std::uint64_t at_us) {
    out.send(Bytes(text.begin(), text.end()), at_us);
}

} // namespace

void Application::boot() {
    booting_ = true;
    lines_ = 0;
}

void Application::boot_text(std::uint64_t at_us, OutputLine &out) const {
    send_text(out,
              "\r\n" + chip_name_ + " virtual chip: booting the application at 0x10000\r\n" +
                  "app: running\r\n",
              at_us);
}

void Application::advance(std::uint64_t now_us, const FlashMemory &flash, OutputLine &out) {
    if (booting_) {
        booting_ = false;
        boot_text(now_us, out);
        next_line_us_ = now_us + application_line_period_us;
    }
    // A late call catches up, stamping each line with its own due time: after a boot at 0, a call
    // at 250000 sends lines for 100000 and 200000.
    while (next_line_us_ <= now_us) {
        const std::uint64_t at = next_line_us_;
        next_line_us_ += application_line_period_us;
        ++lines_;
        Bytes line;
        const std::string number = "line " + std::to_string(lines_) + ": ";
        line.insert(line.end(), number.begin(), number.end());
        // A flash of 0x10008 bytes gives a mark of 8 bytes, and one that ends at or before the
        // offset gives none.
        const std::uint32_t end =
            std::min(flash.size(), application_offset + application_mark_size);
        if (end > application_offset)
            line.insert(line.end(), flash.data() + application_offset, flash.data() + end);
        line.push_back('\r');
        line.push_back('\n');
        out.send(line, at);
        if (crash_after_ != 0 && lines_ == crash_after_) {
            send_text(
                out, "app: crashed after " + std::to_string(lines_) + " lines, restarting\r\n", at);
            lines_ = 0;
            boot_text(at, out);
        }
    }
}

void Application::echo(const Bytes &bytes, std::uint64_t now_us, OutputLine &out) const {
    out.send(bytes, now_us);
}

} // namespace vchip

/* The application the virtual chip boots, on a simulated clock: its boot text, a numbered line
 * every 100 ms carrying the first bytes of the image at 0x10000, the echo, the crash loop, and
 * silence once the lines reset it into the bootloader. */
#include "board_lines.h"
#include "check.h"
#include "virtual_chip.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint64_t ms = 1000;
const std::string boot_text =
    "\r\nesp32s3 virtual chip: booting the application at 0x10000\r\napp: running\r\n";

vchip::ChipConfig config(std::uint32_t crash_after) {
    vchip::ChipConfig c;
    c.kind = vchip::ChipKind::esp32s3;
    c.flash_size = 256 * 1024;
    c.crash_after = crash_after;
    return c;
}

void put_image(vchip::VirtualChip &chip, const std::string &start) {
    vchip::Bytes content(chip.flash().data(), chip.flash().data() + chip.flash().size());
    std::copy(start.begin(), start.end(), content.begin() + vchip::application_offset);
    chip.flash().load(content);
}

/** What the chip sent by `now_us`, advancing it there. */
std::string sent_by(vchip::VirtualChip &chip, std::uint64_t now_us) {
    chip.advance(now_us);
    std::string text;
    std::uint8_t byte;
    while (chip.output().take(now_us, &byte, 1) == 1)
        text.push_back(static_cast<char>(byte));
    return text;
}

void check_text(const char *what, const std::string &actual, const std::string &expected) {
    if (actual != expected) {
        std::fprintf(stderr, "%s: sent \"%s\", expected \"%s\"\n", what, actual.c_str(),
                     expected.c_str());
        ++check_failures;
    }
}

// Boot text at once, then one line per 100 ms with the image's first 16 bytes; what it
// receives comes straight back; nothing more until the next line is due.
void boots_the_image_it_holds() {
    vchip::VirtualChip chip(config(0));
    put_image(chip, "firmware v2 \x1b[0m tail");
    vchip::BoardLines lines(chip, vchip::LineModel::two_transistors);
    check_text("at boot", sent_by(chip, 0), boot_text);
    check_text("before the first line", sent_by(chip, 99 * ms), "");
    check_text("first line", sent_by(chip, 100 * ms), "line 1: firmware v2 \x1b[0m\r\n");
    const std::string typed = "hello\n";
    chip.receive(reinterpret_cast<const std::uint8_t *>(typed.data()), typed.size(), 150 * ms);
    check_text("echo", sent_by(chip, 150 * ms), typed);
    check_text("two more lines", sent_by(chip, 300 * ms),
               "line 2: firmware v2 \x1b[0m\r\nline 3: firmware v2 \x1b[0m\r\n");

    // The bridge sequence into the bootloader: the application stops, the ROM is silent.
    lines.set(false, true);
    lines.set(true, false);
    CHECK(chip.mode() == vchip::ChipMode::rom);
    check_text("in the bootloader", sent_by(chip, 1000 * ms), "");
}

// After N lines a crash text, the boot text again and numbering from 1: a loop that goes on.
void crash_loop() {
    vchip::VirtualChip chip(config(2));
    put_image(chip, "0123456789abcdef");
    chip.start_application();
    sent_by(chip, 0);
    const std::string cycle = "line 1: 0123456789abcdef\r\nline 2: 0123456789abcdef\r\n"
                              "app: crashed after 2 lines, restarting\r\n" +
                              boot_text;
    check_text("first crash", sent_by(chip, 200 * ms), cycle);
    check_text("second crash", sent_by(chip, 400 * ms), cycle);
}

} // namespace

int main() {
    boots_the_image_it_holds();
    crash_loop();
    return CHECK_RESULT();
}

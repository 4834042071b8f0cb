/* After a write through the protocol, the reset into the application boots the image just
 * written: the in-process chip sends its boot text and, every 100 ms of its simulated clock, a
 * numbered line with the image's first 16 bytes, and echoes what the host sends. */
#include "check.h"
#include "chip_bench.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint32_t app_offset = 0x10000;
const std::string boot_text =
    "\r\nesp32s3 virtual chip: booting the application at 0x10000\r\napp: running\r\n";

/** What the host hears in the next `ms` milliseconds of the chip's clock. */
std::string heard_for(std::uint32_t ms) {
    const std::uint64_t end = chip_port::now_ms() + ms;
    std::string text;
    std::uint8_t byte = 0;
    while (chip_port::now_ms() < end &&
           loader_port_read(&byte, 1, static_cast<std::uint32_t>(end - chip_port::now_ms())) ==
               ESP_LOADER_SUCCESS)
        text.push_back(static_cast<char>(byte));
    return text;
}

void check_text(const char *what, const std::string &actual, const std::string &expected) {
    if (actual != expected) {
        std::fprintf(stderr, "%s: heard \"%s\", expected \"%s\"\n", what, actual.c_str(),
                     expected.c_str());
        ++check_failures;
    }
}

void test_boots_the_image_just_written() {
    const ModeCase modes[] = {
        {"ROM", ChipKind::esp32s3, false},
        {"stub", ChipKind::esp32s3, true},
    };
    for (const ModeCase &m : modes) {
        std::fprintf(stderr, "case: %s\n", m.name);
        ChipBench bench(config_of(m.kind));
        CHECK_EQ(m.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        const Bytes image = test_image(3000, m.stub ? 7u : 8u);
        CHECK_EQ(write_image(app_offset, image), ESP_LOADER_SUCCESS);
        CHECK(flash_holds(bench.chip(), app_offset, image));
        check_text("before the reset", heard_for(500), "");

        esp_loader_reset_target();
        const std::string line =
            "line 1: " + std::string(image.begin(), image.begin() + 16) + "\r\n";
        check_text("boot", heard_for(150), boot_text + line);
        const std::string typed = "status\n";
        CHECK_EQ(loader_port_write(reinterpret_cast<const std::uint8_t *>(typed.data()),
                                   static_cast<std::uint16_t>(typed.size()), 100),
                 ESP_LOADER_SUCCESS);
        std::string next = line;
        next[5] = '2';
        check_text("echo, then the next line", heard_for(100), typed + next);
    }
}

} // namespace

int main() {
    test_boots_the_image_just_written();
    return CHECK_RESULT();
}

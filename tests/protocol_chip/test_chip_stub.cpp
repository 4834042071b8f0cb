/* Loading and starting the flasher stub, RAM loads next to it, and speed changes, against
 * the virtual chip. */
#include "check.h"
#include "chip_bench.h"

#include <cstdio>

namespace {

// Counts any result but that refusal as running, even a time-out, so it shows what the library
// believes and not that the chip answered.
bool stub_running() {
    // Only the stub may change the speed with an old rate; without it this is refused at once.
    return esp_loader_change_transmission_rate_stub(115200, 115200) !=
           ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
}

void test_every_stub_chip_starts_its_stub() {
    const ChipKind kinds[] = {ChipKind::esp32,   ChipKind::esp32s2, ChipKind::esp32c3,
                              ChipKind::esp32s3, ChipKind::esp32c2, ChipKind::esp32h2,
                              ChipKind::esp32c6};
    for (ChipKind kind : kinds) {
        ChipBench bench(config_of(kind));
        std::fprintf(stderr, "case: stub of %s\n", vchip::chip_facts(kind).name);
        CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
        CHECK(bench.chip().mode() == vchip::ChipMode::stub);
        CHECK(chip_port::sent_requests(vchip::op_spi_attach).empty());
    }
}

void test_chips_without_stub() {
    const ChipKind kinds[] = {ChipKind::esp32c5, ChipKind::esp32p4};
    for (ChipKind kind : kinds) {
        ChipBench bench(config_of(kind));
        std::fprintf(stderr, "case: no stub for %s\n", vchip::chip_facts(kind).name);
        CHECK_EQ(connect_stub(), ESP_LOADER_ERROR_UNSUPPORTED_CHIP);
        // The target is set although the connect failed: detection comes first, and the refusal
        // follows before a single MEM_BEGIN goes out. The cast needs both enumerations to number
        // the chips alike.
        CHECK_EQ(esp_loader_get_target(), static_cast<target_chip_t>(kind));
        CHECK(chip_port::sent_requests(vchip::op_mem_begin).empty());
    }
}

void test_esp8266_stub_connect_fails() {
    ChipBench bench(config_of(ChipKind::esp8266));
    CHECK(connect_stub() != ESP_LOADER_SUCCESS);
    auto mem_end = chip_port::sent_requests(vchip::op_mem_end);
    CHECK_EQ(mem_end.size(), 1);
    if (!mem_end.empty()) {
        // Word 0 is 1 and the entry address 0, where the ESP32 case below has 0 and a real entry:
        // the RAM load is closed without a jump, so the chip must still be in ROM mode.
        CHECK_EQ(chip_port::body_word(mem_end[0], 0), 1);
        CHECK_EQ(chip_port::body_word(mem_end[0], 1), 0);
    }
    CHECK(bench.chip().mode() == vchip::ChipMode::rom);
}

void test_bad_greeting() {
    struct GreetingCase {
        const char *name;
        std::optional<std::string> greeting;
        bool stub_support;
        esp_loader_error_t result;
    };
    // A greeting that comes but differs from OHAI, in its bytes or its length, is an invalid
    // response; one that does not come is a time-out. The last row keeps the right greeting, so
    // only stub_support can cause its time-out.
    const GreetingCase cases[] = {
        {"wrong four bytes", std::string("OHAY"), true, ESP_LOADER_ERROR_INVALID_RESPONSE},
        {"too short", std::string("OHA"), true, ESP_LOADER_ERROR_INVALID_RESPONSE},
        {"too long", std::string("OHAI!"), true, ESP_LOADER_ERROR_INVALID_RESPONSE},
        {"no greeting", std::nullopt, true, ESP_LOADER_ERROR_TIMEOUT},
        {"stub never starts", std::string("OHAI"), false, ESP_LOADER_ERROR_TIMEOUT},
    };
    for (const GreetingCase &c : cases) {
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.greeting = c.greeting;
        config.stub_support = c.stub_support;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_stub(), c.result);
        // A failed connect must not leave the library in its stub state, or stub-only requests
        // would go to a chip that runs no stub.
        CHECK(!stub_running());
    }
}

void test_esp32_stub_segments() {
    ChipBench bench(config_of(ChipKind::esp32));
    CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
    auto begins = chip_port::sent_requests(vchip::op_mem_begin);
    auto data = chip_port::sent_requests(vchip::op_mem_data);
    auto ends = chip_port::sent_requests(vchip::op_mem_end);
    CHECK_EQ(begins.size(), 2);
    CHECK_EQ(data.size(), 2);
    CHECK_EQ(ends.size(), 1);
    // A failed check lets the test go on, so the counts are tested again before anything is
    // indexed.
    if (begins.size() == 2 && data.size() == 2 && ends.size() == 1) {
        // Size, block count, block size and load address: 4608 bytes fit in one block of 6144.
        const std::uint32_t first_begin[] = {4608, 1, 6144, 0x400BE000};
        for (int i = 0; i < 4; ++i)
            CHECK_EQ(chip_port::body_word(begins[0], i), first_begin[i]);
        // 8 bytes of request header, 16 of data header, then the payload at its true length, with
        // no padding to 6144.
        CHECK_EQ(data[0].size(), 8 + 16 + 4608);
        CHECK_EQ(chip_port::body_word(data[0], 0), 4608);
        CHECK_EQ(chip_port::body_word(data[0], 1), 0);
        const std::uint32_t second_begin[] = {156, 1, 6144, 0x3FFDEBA8};
        for (int i = 0; i < 4; ++i)
            CHECK_EQ(chip_port::body_word(begins[1], i), second_begin[i]);
        CHECK_EQ(chip_port::body_word(data[1], 1), 0);
        CHECK_EQ(chip_port::body_word(ends[0], 0), 0);
        // The entry point lies 0x5E0 into the first segment, which runs from 0x400BE000 up to
        // 0x400BF200.
        CHECK_EQ(chip_port::body_word(ends[0], 1), 0x400BE5E0);
    }
}

void test_ram_load_next_to_the_stub() {
    ChipBench bench(config_of(ChipKind::esp32));
    CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
    chip_port::clear_records();
    // 0x400BE100 falls inside the stub's first segment, 0x400BE000 plus 4608 (0x1200) bytes. The
    // refusal has to come before any frame is sent.
    CHECK_EQ(esp_loader_mem_start(0x400BE100, 16, 6144), ESP_LOADER_ERROR_INVALID_PARAM);
    CHECK(logged("Software loader is resident at the requested address, can't load binary at "
                 "overlapping address range"));
    CHECK(chip_port::sent_frames().empty());
    // 0x400BF200 is the first address after that segment, so a load that only touches its end is
    // allowed.
    CHECK_EQ(esp_loader_mem_start(0x400BF200, 16, 6144), ESP_LOADER_SUCCESS);
    CHECK_EQ(chip_port::sent_requests(vchip::op_mem_begin).size(), 1);
}

/* After each speed change, with the host following, the chip must still answer. */
void test_speed_change() {
    struct SpeedCase {
        const char *name;
        ChipKind kind;
        bool xtal_26mhz;
        bool stub;
        std::uint32_t new_word, old_word;
    };
    // The ROM is sent 0 as the old speed, the stub the real one. With a 26 MHz crystal the C2 ROM
    // gets a scaled speed, 460800 * 40 / 26 = 708923 rounded down; the C2 stub gets 460800
    // unscaled with the same crystal.
    const SpeedCase cases[] = {
        {"ROM", ChipKind::esp32, false, false, 460800, 0},
        {"C2 ROM, 40 MHz crystal", ChipKind::esp32c2, false, false, 460800, 0},
        {"C2 ROM, 26 MHz crystal", ChipKind::esp32c2, true, false, 708923, 0},
        {"stub", ChipKind::esp32s3, false, true, 460800, 115200},
        {"C2 stub, 26 MHz crystal", ChipKind::esp32c2, true, true, 460800, 115200},
    };
    for (const SpeedCase &c : cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.xtal_26mhz = c.xtal_26mhz;
        config.pace_baud = true;
        ChipBench bench(config);
        std::fprintf(stderr, "case: speed change, %s\n", c.name);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        chip_port::clear_records();
        CHECK_EQ(c.stub ? esp_loader_change_transmission_rate_stub(115200, 460800)
                        : esp_loader_change_transmission_rate(460800),
                 ESP_LOADER_SUCCESS);
        auto change = chip_port::sent_requests(vchip::op_change_baudrate);
        CHECK_EQ(change.size(), 1);
        if (!change.empty()) {
            CHECK_EQ(chip_port::body_word(change[0], 0), c.new_word);
            CHECK_EQ(chip_port::body_word(change[0], 1), c.old_word);
        }
        // The test moves the host's side itself, and only after the change has been answered; the
        // MAC read is then the first exchange at the new speed.
        CHECK_EQ(loader_port_change_transmission_rate(460800), ESP_LOADER_SUCCESS);
        std::uint8_t mac[6];
        CHECK_EQ(esp_loader_read_mac(mac), ESP_LOADER_SUCCESS);
    }
}

} // namespace

int main() {
    test_every_stub_chip_starts_its_stub();
    test_chips_without_stub();
    test_esp8266_stub_connect_fails();
    test_bad_greeting();
    test_esp32_stub_segments();
    test_ram_load_next_to_the_stub();
    test_speed_change();
    return CHECK_RESULT();
}

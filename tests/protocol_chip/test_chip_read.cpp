/* Flash reads through the ROM and through the stub, and the stub's digest check, against the
 * virtual chip. */
#include "check.h"
#include "chip_bench.h"

#include <cstdio>

namespace {

constexpr std::uint32_t flash_4mib = 4 * 1024 * 1024;

struct ReadCase {
    const char *name;
    bool stub;
    std::uint32_t address, length;
};

void test_reads_return_the_flash_bytes() {
    const ReadCase cases[] = {
        {"ROM, 100 bytes at 0x1010", false, 0x1010, 100},
        {"ROM, last byte", false, flash_4mib - 1, 1},
        {"stub, 10 bytes at 0x1001", true, 0x1001, 10},
        {"stub, several frames", true, 0x2002, 1000},
        {"stub, last byte", true, flash_4mib - 1, 1},
    };
    for (const ReadCase &c : cases) {
        ChipBench bench(config_of(ChipKind::esp32c3));
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // One byte longer than the read. The spare 0xA5 at the end must survive, which shows that
        // the loader does not write past the requested length even when it fetches more from the
        // chip.
        Bytes read(c.length + 1, 0xA5);
        CHECK_EQ(esp_loader_flash_read(read.data(), c.address, c.length), ESP_LOADER_SUCCESS);
        CHECK(flash_holds(bench.chip(), c.address, Bytes(read.begin(), read.end() - 1)));
        CHECK_EQ(read.back(), 0xA5);
    }
}

void test_rom_read_requests() {
    ChipBench bench(config_of(ChipKind::esp32));
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    Bytes read(100);
    CHECK_EQ(esp_loader_flash_read(read.data(), 0x1010, 100), ESP_LOADER_SUCCESS);
    auto requests = chip_port::sent_requests(vchip::op_read_flash_rom);
    CHECK_EQ(requests.size(), 2);
    if (requests.size() == 2) {
        // The ROM is read in 64-byte pieces from an aligned address. 100 bytes at 0x1010 end at
        // 0x1074, so pieces at 0x1000 and 0x1040 cover them, and the first 16 bytes fetched are
        // not part of the result.
        CHECK_EQ(chip_port::body_word(requests[0], 0), 0x1000);
        CHECK_EQ(chip_port::body_word(requests[0], 1), 64);
        CHECK_EQ(chip_port::body_word(requests[1], 0), 0x1040);
    }
}

void test_stub_read_request_and_acknowledgement() {
    ChipBench bench(config_of(ChipKind::esp32c3));
    CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
    chip_port::clear_records();
    Bytes read(10);
    CHECK_EQ(esp_loader_flash_read(read.data(), 0x1001, 10), ESP_LOADER_SUCCESS);
    auto requests = chip_port::sent_requests(vchip::op_read_flash_stub);
    CHECK_EQ(requests.size(), 1);
    if (!requests.empty()) {
        // The range is widened to whole words: 0x1001 goes down to 0x1000, and the 11 bytes from
        // there to the end go up to 12.
        const std::uint32_t fields[] = {0x1000, 12, 256, 1};
        for (int i = 0; i < 4; ++i)
            CHECK_EQ(chip_port::body_word(requests[0], i), fields[i]);
    }
    // The last frame the host sends is a bare word with the count of bytes received. It counts the
    // 12 bytes transferred, not the 10 asked for.
    const Bytes &last = chip_port::sent_frames().back();
    CHECK_EQ(last.size(), 4);
    CHECK_EQ(chip_port::frame_word(last, 0), 12);
}

void test_digest_mismatch() {
    vchip::ChipConfig config = config_of(ChipKind::esp32s3);
    config.faults.corrupt_md5 = true;
    ChipBench bench(config);
    CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
    Bytes read(300);
    // The data arrives intact and only the stub's digest is wrong, yet the read must fail:
    // esp_loader_flash_read compares the two itself.
    CHECK_EQ(esp_loader_flash_read(read.data(), 0x4000, 300), ESP_LOADER_ERROR_INVALID_MD5);
}

} // namespace

int main() {
    test_reads_return_the_flash_bytes();
    test_rom_read_requests();
    test_stub_read_request_and_acknowledgement();
    test_digest_mismatch();
    return CHECK_RESULT();
}

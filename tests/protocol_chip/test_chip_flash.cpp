/* Flash size detection and image writes against the virtual chip, checked in its flash. */
#include "check.h"
#include "chip_bench.h"

#include <cstdio>

namespace {

constexpr std::uint32_t mib = 1024 * 1024;

// The size comes from the third byte of the JEDEC id, read as a power of two: 0x15 is 2 MiB, 0x16
// is 4 MiB and 0x18 is 16 MiB. Detection on its own reports an error for an unknown code; falling
// back to a default is left to its callers.
void test_size_detection() {
    struct SizeCase {
        const char *name;
        ChipKind kind;
        std::uint32_t jedec;
        // How many status polls find the SPI controller busy before it finishes; -1 keeps it busy
        // for good, so the loader has to give up with a timeout.
        int busy_polls;
        esp_loader_error_t result;
        // Compared only when the expected result is success; the zeros in the failing rows are
        // placeholders.
        std::uint32_t size;
    };
    const SizeCase cases[] = {
        {"4 MiB", ChipKind::esp32, 0x001640EF, 0, ESP_LOADER_SUCCESS, 4 * mib},
        {"ESP8266 register layout", ChipKind::esp8266, 0x001640EF, 0, ESP_LOADER_SUCCESS, 4 * mib},
        {"16 MiB on a C6", ChipKind::esp32c6, 0x001840EF, 0, ESP_LOADER_SUCCESS, 16 * mib},
        {"busy for nine polls", ChipKind::esp32s3, 0x001540EF, 9, ESP_LOADER_SUCCESS, 2 * mib},
        {"busy for good", ChipKind::esp32s3, 0x001640EF, -1, ESP_LOADER_ERROR_TIMEOUT, 0},
        {"unknown capacity code", ChipKind::esp32, 0x001140EF, 0, ESP_LOADER_ERROR_UNSUPPORTED_CHIP,
         0},
    };
    for (const SizeCase &c : cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.jedec_id = c.jedec;
        config.spi_busy_polls = c.busy_polls;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        std::uint32_t size = 0;
        CHECK_EQ(esp_loader_flash_detect_size(&size), c.result);
        if (c.result == ESP_LOADER_SUCCESS)
            CHECK_EQ(size, c.size);
    }
}

void test_unknown_flash_falls_back_to_2mib() {
    vchip::ChipConfig config = config_of(ChipKind::esp32);
    config.jedec_id = 0x001140EF;
    ChipBench bench(config);
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    // With the 2 MiB default in force, 4096 bytes from 2 MiB - 4096 end exactly at the limit and
    // are accepted.
    CHECK_EQ(esp_loader_flash_start(2 * mib - 4096, 4096, 1024), ESP_LOADER_SUCCESS);
    CHECK(logged("Flash size detection failed, falling back to default"));
    // Four bytes more run past the default size. 4100 is still a multiple of four, so the error is
    // about the size and not about the alignment.
    CHECK_EQ(esp_loader_flash_start(2 * mib - 4096, 4100, 1024), ESP_LOADER_ERROR_IMAGE_SIZE);
}

/* The 1028-byte image at 0x10000: two blocks, the second padded, and the encryption word
 * only where the ROM takes it. */
void test_two_block_image() {
    struct BlockCase {
        const char *name;
        ChipKind kind;
        bool stub;
        // Whether FLASH_BEGIN carries a fifth word. This depends on the mode as well as the chip:
        // the S3 ROM takes it, the S3 stub does not.
        bool encryption_word;
    };
    const BlockCase cases[] = {
        {"ESP32 ROM", ChipKind::esp32, false, false},
        {"S3 ROM", ChipKind::esp32s3, false, true},
        {"S3 stub", ChipKind::esp32s3, true, false},
        {"C2 ROM", ChipKind::esp32c2, false, true},
    };
    // 1028 is 1024 + 4, so the second block holds four image bytes and 1020 bytes of padding.
    const Bytes image = test_image(1028);
    for (const BlockCase &c : cases) {
        ChipBench bench(config_of(c.kind));
        // Has to be copied before the write, as the last check compares the sector after the image
        // with its old contents.
        vchip::FlashMemory pristine(bench.chip().flash());
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // Cleared after connecting, so that the requests counted below belong to the write alone.
        chip_port::clear_records();
        CHECK_EQ(write_image(0x10000, image), ESP_LOADER_SUCCESS);

        auto begin = chip_port::sent_requests(vchip::op_flash_begin);
        CHECK_EQ(begin.size(), 1);
        if (!begin.empty()) {
            // An 8-byte header and four words make 24 bytes; the encryption word brings it to 28.
            CHECK_EQ(begin[0].size(), c.encryption_word ? 28 : 24);
            // In order: the image size, the number of blocks, the block size, the flash offset
            // and, where it is sent, an encryption word of zero. The size goes out as 1028, not
            // rounded up to the padded 2048.
            const std::uint32_t fields[] = {1028, 2, 1024, 0x10000, 0};
            for (int i = 0; i < (c.encryption_word ? 5 : 4); ++i)
                CHECK_EQ(chip_port::body_word(begin[0], i), fields[i]);
        }
        auto blocks = chip_port::sent_requests(vchip::op_flash_data);
        CHECK_EQ(blocks.size(), 2);
        if (blocks.size() == 2) {
            // Word 1 of a FLASH_DATA body is the sequence number, which starts from zero with each
            // image.
            CHECK_EQ(chip_port::body_word(blocks[0], 1), 0);
            CHECK_EQ(chip_port::body_word(blocks[1], 1), 1);
            const Bytes &last = blocks[1];
            // The frame is an 8-byte header, four words and the full 1024-byte payload. The
            // payload therefore starts at byte 24, the four image bytes fill 24 to 27, and the
            // 0xFF padding runs from 28 to the end.
            CHECK_EQ(last.size(), 8 + 16 + 1024);
            CHECK(std::equal(image.begin() + 1024, image.end(), last.begin() + 24));
            CHECK(std::all_of(last.begin() + 28, last.end(),
                              [](std::uint8_t b) { return b == 0xFF; }));
        }
        CHECK(flash_holds(bench.chip(), 0x10000, image));
        // The sector after the image was not erased.
        CHECK(flash_holds(bench.chip(), 0x11000, pristine.read(0x11000, 4096)));
    }
}

/* The ROM erases sector by sector inside FLASH_BEGIN's window, which allows for the slowest
 * flash: 110 s per 10^6 bytes, at least 3 s. */
void test_erase_time_window() {
    struct EraseCase {
        const char *name;
        std::uint32_t image_size, us_per_sector;
        esp_loader_error_t result;
    };
    // 5000 bytes would give only 0.55 s, so the 3 s minimum applies: two sectors at 1.4 s fit and
    // at 1.6 s do not. For 2 MiB the window is 2097152 x 110 / 10^6 = 230.7 s. Its 512 sectors
    // take 230.4 s at 450 ms each and 230.9 s at 451 ms, one on each side of the limit.
    const EraseCase cases[] = {
        {"two sectors in 2.8 s", 5000, 1400000, ESP_LOADER_SUCCESS},
        {"two sectors in 3.2 s", 5000, 1600000, ESP_LOADER_ERROR_TIMEOUT},
        {"1 MiB at a typical 45 ms per sector, 11.5 s", mib, 45000, ESP_LOADER_SUCCESS},
        {"2 MiB in 230.4 s", 2 * mib, 450000, ESP_LOADER_SUCCESS},
        {"2 MiB in 230.9 s", 2 * mib, 451000, ESP_LOADER_ERROR_TIMEOUT},
    };
    for (const EraseCase &c : cases) {
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.faults.erase_us_per_sector = c.us_per_sector;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        CHECK_EQ(esp_loader_flash_start(0, c.image_size, 1024), c.result);
    }
}

/* Through the stub an erase of a region or of the whole flash waits for the slowest flash too:
 * 2 s per 64 KiB block, 50 s for a whole 4 MiB flash. */
void test_stub_erase_time_window() {
    vchip::ChipConfig config = config_of(ChipKind::esp32c3);
    config.flash_timing = vchip::FlashTiming::maximum;
    {
        ChipBench bench(config);
        CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
        // 1 MiB is sixteen 64 KiB blocks, so at 2 s each the loader must wait 32 s for this one
        // answer.
        CHECK_EQ(esp_loader_flash_erase_region(0, mib), ESP_LOADER_SUCCESS);
    }
    {
        // A fresh chip and connection, so the erase of the whole flash does not depend on how the
        // region erase ended.
        ChipBench bench(config);
        CHECK_EQ(connect_stub(), ESP_LOADER_SUCCESS);
        CHECK_EQ(esp_loader_flash_erase(), ESP_LOADER_SUCCESS);
    }
}

void test_refusals_before_anything_is_sent() {
    ChipBench bench(config_of(ChipKind::esp32));
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    // The frames sent while connecting would otherwise hide whether the refused call sent anything
    // of its own.
    chip_port::clear_records();
    // 1030 is two bytes over a multiple of four, and the size is refused for that before the chip
    // hears of it.
    CHECK_EQ(esp_loader_flash_start(0x10000, 1030, 1024), ESP_LOADER_ERROR_INVALID_PARAM);
    CHECK(chip_port::sent_frames().empty());
}

void test_end_of_flash() {
    ChipBench bench(config_of(ChipKind::esp32c3));
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    const Bytes image = test_image(1028);
    // 1028 bytes from here end on the last byte of the 4 MiB flash, while the 1032 tried first
    // would end four bytes past it.
    const std::uint32_t offset = 4 * mib - 1028;
    CHECK_EQ(esp_loader_flash_start(offset, 1032, 1024), ESP_LOADER_ERROR_IMAGE_SIZE);
    // The second block carries four image bytes and padding that would reach beyond the flash. The
    // write must still succeed, so the limit applies to the image size and not to the padded
    // blocks.
    CHECK_EQ(write_image(offset, image), ESP_LOADER_SUCCESS);
    CHECK(flash_holds(bench.chip(), offset, image));
}

void test_retry_after_dropped_answer() {
    vchip::ChipConfig config = config_of(ChipKind::esp32);
    config.faults.drop_data_answer = 1;
    ChipBench bench(config);
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_flash_start(0x10000, 2048, 1024), ESP_LOADER_SUCCESS);
    chip_port::clear_records();
    std::uint64_t before = chip_port::now_ms();
    Bytes block = test_image(1024);
    CHECK_EQ(esp_loader_flash_write(block.data(), 1024), ESP_LOADER_SUCCESS);
    // The block is sent again only once the wait for the lost answer has run out, which takes at
    // least a second of the port's clock.
    CHECK(chip_port::now_ms() - before >= 1000);
    auto attempts = chip_port::sent_requests(vchip::op_flash_data);
    CHECK_EQ(attempts.size(), 2);
    if (attempts.size() == 2) {
        CHECK_EQ(chip_port::body_word(attempts[0], 1), 0);
        // The repeat keeps sequence number 0. Had the loader moved on to 1, the chip would take
        // the same bytes for the next block.
        CHECK_EQ(chip_port::body_word(attempts[1], 1), 0);
    }
}

/* A block hit on the line is repeated under its own sequence number: the chip places it once,
 * where it belongs, whether the request, its answer or its payload was lost. */
void test_repeated_blocks_land_in_place() {
    struct HitCase {
        const char *name;
        bool stub;
        std::uint8_t opcode;
        vchip::LineHit hit;
    };
    using vchip::LineHit;
    const HitCase cases[] = {
        {"FLASH_DATA to the ROM, request lost", false, vchip::op_flash_data, LineHit::lose_request},
        {"FLASH_DATA to the ROM, answer lost", false, vchip::op_flash_data, LineHit::lose_answer},
        {"FLASH_DATA to the ROM, checksum refused", false, vchip::op_flash_data,
         LineHit::corrupt_request},
        {"FLASH_DATA to the stub, request lost", true, vchip::op_flash_data, LineHit::lose_request},
        {"FLASH_DATA to the stub, answer lost", true, vchip::op_flash_data, LineHit::lose_answer},
        {"FLASH_DATA to the stub, checksum refused", true, vchip::op_flash_data,
         LineHit::corrupt_request},
        {"MEM_DATA, request lost", true, vchip::op_mem_data, LineHit::lose_request},
        {"MEM_DATA, answer lost", true, vchip::op_mem_data, LineHit::lose_answer},
        {"MEM_DATA, checksum refused", true, vchip::op_mem_data, LineHit::corrupt_request},
    };
    const Bytes image = test_image(5 * 1024);
    for (const HitCase &c : cases) {
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.faults.line_hit = c.hit;
        config.faults.hit_opcode = c.opcode;
        // The second request with the chosen opcode is hit. For FLASH_DATA that is the block with
        // sequence number 1, so an intact block comes before it and others follow.
        config.faults.hit_nth = 2;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        // The stub's two segments are one MEM_DATA each: the second is hit.
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // In the MEM_DATA cases the hit falls during the stub's upload, inside connect_stub. A
        // chip that now runs the stub shows that the repeated segment arrived whole.
        CHECK_EQ(bench.chip().mode(), c.stub ? vchip::ChipMode::stub : vchip::ChipMode::rom);
        chip_port::clear_records();
        CHECK_EQ(write_image(0x10000, image), ESP_LOADER_SUCCESS);
        CHECK(flash_holds(bench.chip(), 0x10000, image));
        if (c.opcode == vchip::op_flash_data) {
            auto blocks = chip_port::sent_requests(vchip::op_flash_data);
            // Five blocks of 1024 bytes and one repeat make six requests. The second and third are
            // the same block, so index 2 must carry sequence number 1 again and not 2.
            CHECK_EQ(blocks.size(), 6);
            if (blocks.size() == 6)
                CHECK_EQ(chip_port::body_word(blocks[2], 1), 1);
        }
    }
}

/* A whole multi-block write ends with the flash holding exactly the image. */
void test_full_writes() {
    struct WriteCase {
        const char *name;
        ChipKind kind;
        bool stub;
        std::uint32_t offset, size;
    };
    // The ESP8266 rows place the image differently within its 64 KiB block. From 0x6000, for
    // example, ten sectors are left before the boundary and 48 KiB needs twelve, so two fall into
    // the next block.
    const WriteCase cases[] = {
        {"ESP32 ROM", ChipKind::esp32, false, 0x10000, 5000},
        {"C3 ROM", ChipKind::esp32c3, false, 0x9000, 9 * 1024},
        {"ESP32 stub, fast line", ChipKind::esp32, true, 0x1000, 20 * 1024 + 12},
        {"C6 stub, fast line", ChipKind::esp32c6, true, 0x20000, 70 * 1024},
        {"ESP8266 ROM, one sector", ChipKind::esp8266, false, 0, 4096},
        {"ESP8266 ROM, 128 KiB", ChipKind::esp8266, false, 0, 128 * 1024},
        {"ESP8266 ROM, across a block boundary", ChipKind::esp8266, false, 0xF000, 8 * 1024},
        {"ESP8266 ROM, odd size", ChipKind::esp8266, false, 0x3000, 10 * 1024 + 4},
        {"ESP8266 ROM, a few sectors more than the block holds", ChipKind::esp8266, false, 0x6000,
         48 * 1024},
    };
    for (const WriteCase &c : cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.pace_baud = true;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        if (c.stub) {
            // The order matters: the stub is told the new rate while the line still runs at
            // 115200, and only then does the port follow. The other way round, the command would
            // go out at a rate the stub is not yet listening at.
            CHECK_EQ(esp_loader_change_transmission_rate_stub(115200, 921600), ESP_LOADER_SUCCESS);
            CHECK_EQ(loader_port_change_transmission_rate(921600), ESP_LOADER_SUCCESS);
        }
        const Bytes image = test_image(c.size, c.offset);
        CHECK_EQ(write_image(c.offset, image), ESP_LOADER_SUCCESS);
        CHECK(flash_holds(bench.chip(), c.offset, image));
    }
}

/* The ESP8266 ROM erases by its own rule from the size it is asked to erase; whatever the
 * image's place in its 64 KiB block, that erase must cover every sector the image is written to
 * (a sector written unerased holds old AND new). */
void test_esp8266_rom_erase_covers_the_image() {
    // These starts leave 16, 15, 8, 1 and again 16 sectors before the next 64 KiB boundary.
    const std::uint32_t offsets[] = {0x0, 0x1000, 0x8000, 0xF000, 0x10000};
    // 40 sectors are 160 KiB, enough to cross at least two block boundaries from each of the
    // offsets.
    constexpr std::uint32_t max_sectors = 40;
    for (std::uint32_t offset : offsets) {
        for (std::uint32_t sectors = 1; sectors <= max_sectors; ++sectors) {
            // Each of the 200 pairs needs a new chip: sectors left erased by an earlier write
            // would hide an erase that came out too short.
            ChipBench bench(config_of(ChipKind::esp8266));
            CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
            const Bytes image = test_image(sectors * 4096, offset + sectors);
            CHECK_EQ(write_image(offset, image), ESP_LOADER_SUCCESS);
            const bool holds = flash_holds(bench.chip(), offset, image);
            // The case is printed only on failure, to keep 200 passing pairs out of the output.
            if (!holds)
                std::fprintf(stderr, "case: %u sectors at 0x%x\n", sectors, offset);
            CHECK(holds);
        }
    }
}

/* The extent the host reckons for a write is what the chip erases: from the sector holding the
 * offset, every byte in it the image's or 0xFF, every byte outside it as it was. */
void test_erase_extent() {
    struct ExtentCase {
        const char *name;
        ChipKind kind;
        bool stub;
        std::uint32_t offset, size, extent;
    };
    // From 0x10FF0, 8192 bytes end at 0x12FF0 and touch three sectors, hence 0x3000. The ESP8266
    // ROM erases a fourth for the same image, and two sectors for a single one at offset 0. In the
    // last sector the extent stops at the end of the flash, at 0x1000.
    const ExtentCase cases[] = {
        {"ESP32 ROM, inside a sector", ChipKind::esp32, false, 0x10FF0, 8192, 0x3000},
        {"ESP32 stub, inside a sector", ChipKind::esp32, true, 0x10FF0, 8192, 0x3000},
        {"ESP8266 ROM, inside a sector", ChipKind::esp8266, false, 0x10FF0, 8192, 0x4000},
        {"ESP8266 ROM, one sector", ChipKind::esp8266, false, 0, 4096, 0x2000},
        {"ESP8266 ROM, across a block boundary", ChipKind::esp8266, false, 0xF000, 8192, 0x2000},
        {"ESP8266 ROM, last sector", ChipKind::esp8266, false, 0x3FF000, 4096, 0x1000},
    };
    for (const ExtentCase &c : cases) {
        ChipBench bench(config_of(c.kind));
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // A copy of the whole flash, taken before the write, because the bytes outside the extent
        // must be shown to be unchanged.
        const Bytes before(bench.chip().flash().data(),
                           bench.chip().flash().data() + bench.chip().flash().size());
        const Bytes image = test_image(c.size, c.offset);
        CHECK_EQ(write_image(c.offset, image), ESP_LOADER_SUCCESS);
        // The answer depends on the connected chip and on whether the stub runs, as the same
        // offset and size give different extents in the table.
        CHECK_EQ(esp_loader_flash_erase_extent(c.offset, c.size), c.extent);

        Bytes expected = before;
        // Integer division rounds down to the sector start: 0x10FF0 becomes 0x10000.
        const std::uint32_t start = c.offset / 4096 * 4096;
        // The erased extent is filled first and the image laid over it; in the other order the
        // fill would wipe the image from the expected bytes.
        std::fill(expected.begin() + start, expected.begin() + start + c.extent, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin() + c.offset);
        // Compares the flash from end to end, so one byte erased outside the extent, or left
        // unerased inside it, fails the case.
        CHECK(std::equal(expected.begin(), expected.end(), bench.chip().flash().data()));
    }
}

} // namespace

int main() {
    test_size_detection();
    test_unknown_flash_falls_back_to_2mib();
    test_two_block_image();
    test_erase_time_window();
    test_stub_erase_time_window();
    test_refusals_before_anything_is_sent();
    test_end_of_flash();
    test_retry_after_dropped_answer();
    test_repeated_blocks_land_in_place();
    test_full_writes();
    test_esp8266_rom_erase_covers_the_image();
    test_erase_extent();
    return CHECK_RESULT();
}

/* The chip's flash digest and JEDEC id through the ROM and through the stub, and the names of
 * the error codes, against the virtual chip. */
#include "check.h"
#include "chip_bench.h"
#include "md5.h"

#include <cstdio>
#include <cstring>

namespace {

// The ESP8266 ROM has no digest command.
const ModeCase digest_modes[] = {
    {"esp32c3 ROM", ChipKind::esp32c3, false},
    {"esp32c3 stub", ChipKind::esp32c3, true},
};

// The id and size test asks for no digest, so the ESP8266 ROM can join the two ESP32-C3 modes
// here.
const ModeCase modes[] = {
    {"esp32c3 ROM", ChipKind::esp32c3, false},
    {"esp32c3 stub", ChipKind::esp32c3, true},
    {"esp8266 ROM", ChipKind::esp8266, false},
};

// Compares raw digest bytes, not hex text, so the pointer must lead to a full 16 bytes. The
// expected value is computed on the host from the given bytes and owes nothing to the loader's
// answer.
bool digest_is(const std::uint8_t *digest, const Bytes &bytes) {
    const vchip::Md5Digest expected = vchip::md5(bytes.data(), bytes.size());
    return std::memcmp(digest, expected.data(), expected.size()) == 0;
}

void test_digest_is_that_of_the_flash_bytes() {
    const Bytes image = test_image(5000);
    for (const ModeCase &c : digest_modes) {
        std::fprintf(stderr, "case: %s\n", c.name);
        ChipBench bench(config_of(c.kind));
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // 5000 bytes do not fill a whole number of 1024-byte blocks, so a digest over exactly 5000
        // also shows that nothing after the image is counted.
        CHECK_EQ(write_image(0x10000, image), ESP_LOADER_SUCCESS);

        std::uint8_t digest[16] = {};
        CHECK_EQ(esp_loader_flash_md5(0x10000, 5000, digest), ESP_LOADER_SUCCESS);
        CHECK(digest_is(digest, image));
        // An unaligned range of the same bytes, one byte shorter at each end.
        CHECK_EQ(esp_loader_flash_md5(0x10001, 4998, digest), ESP_LOADER_SUCCESS);
        // Image bytes 1 to 4998 lie at flash 0x10001 to 0x11386. The digest has to cover just
        // these, without rounding the range out to words or sectors.
        CHECK(digest_is(digest, Bytes(image.begin() + 1, image.end() - 1)));
    }
}

void test_corrupt_digest_is_not_the_flash_bytes() {
    for (const ModeCase &c : digest_modes) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::ChipConfig config = config_of(c.kind);
        // The fault has to be in the config before the bench is built from it. The digest call
        // itself still succeeds, because it has nothing to compare against; noticing the mismatch
        // is left to its caller.
        config.faults.corrupt_md5 = true;
        ChipBench bench(config);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        std::uint8_t digest[16] = {};
        CHECK_EQ(esp_loader_flash_md5(0, 4096, digest), ESP_LOADER_SUCCESS);
        // Reads the virtual chip's memory directly, past the protocol, so the comparison uses what
        // the flash really holds. No image is written in this test.
        const std::uint8_t *flash = bench.chip().flash().data();
        CHECK(!digest_is(digest, Bytes(flash, flash + 4096)));
    }
}

void test_jedec_id_and_size() {
    for (const ModeCase &c : modes) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::ChipConfig config = config_of(c.kind);
        // The third byte, 0x17 or 23, is the capacity code: 2^23 bytes is 8 MiB, the same as the
        // flash size set next.
        config.jedec_id = 0x1740C8;
        config.flash_size = 8u << 20;
        ChipBench bench(config);
        CHECK_EQ(c.stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
        // Zero is not an expected answer, so a call that reports success without filling the
        // variable still fails the check below.
        std::uint32_t id = 0;
        CHECK_EQ(esp_loader_flash_read_id(&id), ESP_LOADER_SUCCESS);
        CHECK_EQ(id, 0x1740C8);
        std::uint32_t size = 0;
        CHECK_EQ(esp_loader_flash_size(&size), ESP_LOADER_SUCCESS);
        CHECK_EQ(size, 8u << 20);
    }
}

void test_size_of_an_unknown_capacity_code_is_the_default() {
    vchip::ChipConfig config = config_of(ChipKind::esp32c3);
    // The capacity code 0x11 is one the loader has no size for. The size call still reports
    // success and gives 2 MiB, so the log line is the only sign of the fallback.
    config.jedec_id = 0x1140EF;
    ChipBench bench(config);
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    std::uint32_t size = 0;
    CHECK_EQ(esp_loader_flash_size(&size), ESP_LOADER_SUCCESS);
    CHECK_EQ(size, 0x200000);
    CHECK(logged("Flash size detection failed, falling back to default"));
}

void test_error_names() {
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "ESP_LOADER_SUCCESS"},
        {1, "ESP_LOADER_ERROR_FAIL"},
        {2, "ESP_LOADER_ERROR_TIMEOUT"},
        {3, "ESP_LOADER_ERROR_IMAGE_SIZE"},
        {4, "ESP_LOADER_ERROR_INVALID_MD5"},
        {5, "ESP_LOADER_ERROR_INVALID_PARAM"},
        {6, "ESP_LOADER_ERROR_INVALID_TARGET"},
        {7, "ESP_LOADER_ERROR_UNSUPPORTED_CHIP"},
        {8, "ESP_LOADER_ERROR_UNSUPPORTED_FUNC"},
        {9, "ESP_LOADER_ERROR_INVALID_RESPONSE"},
        {10, ""},
        {-1, ""},
    };
    // Codes 10 and -1 sit just outside the named range and must give an empty string; a null
    // pointer would break the strcmp.
    for (const auto &c : cases) {
        const char *name = esp_loader_error_name(static_cast<esp_loader_error_t>(c.code));
        if (std::strcmp(name, c.name) != 0) {
            std::fprintf(stderr, "code %d: name \"%s\", expected \"%s\"\n", c.code, name, c.name);
            // Counted by hand so that the message can show the code with both names, and the loop
            // goes on to the remaining codes.
            ++check_failures;
        }
    }
}

} // namespace

int main() {
    test_digest_is_that_of_the_flash_bytes();
    test_corrupt_digest_is_not_the_flash_bytes();
    test_jedec_id_and_size();
    test_size_of_an_unknown_capacity_code_is_the_default();
    test_error_names();
    return CHECK_RESULT();
}

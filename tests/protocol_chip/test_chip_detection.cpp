/* Chip detection, pin configuration, MAC address and response handling against the virtual
 * chip's ROM. */
#include "check.h"
#include "chip_bench.h"

#include <cstdio>

namespace {

using vchip::SecurityInfo;

// One simulated chip and the target that detection must report for it. The magic index picks which
// of the kind's known magic values its register returns.
struct DetectionCase {
    const char *name;
    ChipKind kind;
    // Empty keeps the chip kind's own behaviour, while a value overrides it.
    std::optional<SecurityInfo> security_info;
    std::size_t magic_index;
    target_chip_t target;
};

// Makes a chip that would answer the security query refuse it, which forces detection onto the
// registers.
constexpr SecurityInfo refused = SecurityInfo::none;

const DetectionCase detection_cases[] = {
    {"security info, 20 bytes", ChipKind::esp32s3, {}, 0, ESP32S3_CHIP},
    {"security info, 12 bytes", ChipKind::esp32s2, {}, 0, ESP32S2_CHIP},
    {"C6 by its chip id", ChipKind::esp32c6, {}, 0, ESP32C6_CHIP},
    {"ESP32 ROM refuses the query", ChipKind::esp32, {}, 0, ESP32_CHIP},
    {"ESP8266 by magic", ChipKind::esp8266, {}, 0, ESP8266_CHIP},
    {"C3 magic 1", ChipKind::esp32c3, refused, 0, ESP32C3_CHIP},
    {"C3 magic 2", ChipKind::esp32c3, refused, 1, ESP32C3_CHIP},
    {"C3 magic 3", ChipKind::esp32c3, refused, 2, ESP32C3_CHIP},
    {"C3 magic 4", ChipKind::esp32c3, refused, 3, ESP32C3_CHIP},
    {"C2 magic 1", ChipKind::esp32c2, refused, 0, ESP32C2_CHIP},
    {"C2 magic 2", ChipKind::esp32c2, refused, 1, ESP32C2_CHIP},
    {"C2 magic 3", ChipKind::esp32c2, refused, 2, ESP32C2_CHIP},
    {"P4 register, top bits set", ChipKind::esp32p4, refused, 0, ESP32P4_CHIP},
};

// Tells whether the connect just made fell back to the magic value. It searches the register reads
// recorded since the bench was built, as the bench clears the records last, and compares body word
// 0, the address read.
bool magic_register_read() {
    for (const Bytes &frame : chip_port::sent_requests(vchip::op_read_reg))
        if (chip_port::body_word(frame, 0) == vchip::chip_detect_register)
            return true;
    return false;
}

/* The security query decides when it is answered; otherwise the magic value, then the P4's
 * own register. */
void test_detection() {
    for (const DetectionCase &c : detection_cases) {
        vchip::ChipConfig config = config_of(c.kind);
        // The bench builds its chip from this configuration, so the overrides have to be in place
        // before it is constructed.
        config.security_info = c.security_info;
        config.magic_index = c.magic_index;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        CHECK_EQ(esp_loader_get_target(), c.target);
        // Resolves the override in the same way as the chip does: the case's value if there is
        // one, otherwise the fact for the kind.
        SecurityInfo query = c.security_info.value_or(vchip::chip_facts(c.kind).security_info);
        // Checks both directions: a refused query must lead to the magic register, and an answered
        // one must not cost that read.
        CHECK_EQ(magic_register_read(), query == refused);
    }
}

// With the query refused and a magic value that matches no chip, the connect has to fail and not
// settle on a guess.
void test_nothing_known() {
    vchip::ChipConfig config = config_of(ChipKind::esp32c3);
    config.security_info = refused;
    config.magic_value = 0x12345678;
    ChipBench bench(config);
    CHECK_EQ(connect_rom(), ESP_LOADER_ERROR_INVALID_TARGET);
}

// The refusal is part of a normal ESP32 connect: its error reaches the log, yet the connect goes
// on and succeeds.
void test_refused_security_query_is_logged() {
    ChipBench bench(config_of(ChipKind::esp32));
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    CHECK(logged("Error: INVALID_COMMAND"));
}

// An answered query is final even when its id is unknown. The C3's magic value would still have
// matched, but it is not consulted; the connect succeeds with an unknown target and sends no flash
// attach.
void test_unknown_chip_id() {
    vchip::ChipConfig config = config_of(ChipKind::esp32c3);
    config.chip_id = 77;
    ChipBench bench(config);
    CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_get_target(), ESP_UNKNOWN_CHIP);
    CHECK(!magic_register_read());
    CHECK(chip_port::sent_requests(vchip::op_spi_attach).empty());
}

/* What the ROM said during detection is kept for the job; a chip in secure download mode
 * ends the connection there, before any register read or stub load, with or without the stub. */
void test_security_kept_from_detection() {
    // The field connect is the expected result of connecting, and the booleans are what the kept
    // security information must say afterwards.
    struct Case {
        const char *name;
        ChipKind kind;
        std::uint32_t flags;
        std::uint8_t crypt_cnt;
        esp_loader_error_t connect;
        bool answered, encryption, secure_boot;
    };
    // Encryption counts as on when the counter has an odd number of bits set: 0x01 has one and is
    // on, 0x03 has two and is off, 0x07 has three and is on. In the flags, 0x1 is secure boot and
    // 0x4 secure download mode. The ESP32 row sets both inputs, but without a query none of it can
    // be known, so "not answered" must not be read as "off".
    const Case cases[] = {
        {"S3, nothing on", ChipKind::esp32s3, 0, 0, ESP_LOADER_SUCCESS, true, false, false},
        {"S3, encryption counted once", ChipKind::esp32s3, 0, 0x01, ESP_LOADER_SUCCESS, true, true,
         false},
        {"S3, encryption on and off again", ChipKind::esp32s3, 0, 0x03, ESP_LOADER_SUCCESS, true,
         false, false},
        {"C3, secure boot", ChipKind::esp32c3, 0x1, 0x07, ESP_LOADER_SUCCESS, true, true, true},
        {"S2, secure download mode", ChipKind::esp32s2, 0x4, 0, ESP_LOADER_ERROR_UNSUPPORTED_FUNC,
         true, false, false},
        {"ESP32, no query", ChipKind::esp32, 0x1, 0x01, ESP_LOADER_SUCCESS, false, false, false},
    };
    for (const Case &c : cases) {
        for (const bool stub : {false, true}) {
            vchip::ChipConfig config = config_of(c.kind);
            config.security_flags = c.flags;
            config.flash_crypt_cnt = c.crypt_cnt;
            ChipBench bench(config);
            std::fprintf(stderr, "case: %s%s\n", c.name, stub ? ", stub" : "");
            CHECK_EQ(stub ? connect_stub() : connect_rom(), c.connect);
            esp_loader_target_security_info_t info{};
            // Read after a failed connect too, because the caller needs the kept answer to learn
            // why the chip was refused.
            CHECK_EQ(esp_loader_get_target_security_info(&info), c.answered);
            CHECK_EQ(info.flash_encryption_enabled, c.encryption);
            CHECK_EQ(info.secure_boot_enabled, c.secure_boot);
            if (c.connect != ESP_LOADER_SUCCESS) {
                CHECK(info.secure_download_mode_enabled);
                CHECK(chip_port::sent_requests(vchip::op_read_reg).empty());
                CHECK(chip_port::sent_requests(vchip::op_mem_begin).empty());
            }
        }
    }
}

// Two eFuse words placed in the chip's registers, and the pin configuration the host must derive
// from them and send. A configuration of 0 selects the default pins.
struct PinCase {
    const char *name;
    ChipKind kind;
    std::uint32_t word_a_address, word_a;
    std::uint32_t word_b_address, word_b;
    std::uint32_t configuration;
};

// Base addresses of the eFuse registers; the cases add four bytes for each word.
constexpr std::uint32_t esp32_efuse = 0x3FF5A000;
constexpr std::uint32_t s3_efuse = 0x60007000;
constexpr std::uint32_t c2_efuse = 0x60008800;

// The ESP32 keeps five-bit pin numbers, which are repacked into six-bit fields: 6, 17, 8 and 11
// move to bits 0, 6, 12 and 18. The 30 from bits 4 to 8 of word b goes to bit 24 as 32. Equal d
// and cs pins make the set unusable, giving 0. The S3 joins the upper half of word a with word b,
// so 0x5678 and 0x1234 give 0x12345678, and all 30 bits set means nothing was burned. The C2 row
// holds the same words, yet must give 0.
const PinCase pin_cases[] = {
    {"ESP32 default pins", ChipKind::esp32, esp32_efuse + 4 * 5, 0, esp32_efuse + 4 * 3, 30 << 4,
     0},
    {"ESP32 custom pins", ChipKind::esp32, esp32_efuse + 4 * 5, 6 | 17 << 5 | 8 << 10 | 11 << 15,
     esp32_efuse + 4 * 3, 30 << 4, 32u << 24 | 11 << 18 | 8 << 12 | 17 << 6 | 6},
    {"ESP32 d and cs on one pin", ChipKind::esp32, esp32_efuse + 4 * 5,
     6 | 17 << 5 | 8 << 10 | 8 << 15, esp32_efuse + 4 * 3, 30 << 4, 0},
    {"S3 all pin bits set", ChipKind::esp32s3, s3_efuse + 4 * 18, 0xFFFF0000, s3_efuse + 4 * 19,
     0x3FFF, 0},
    {"S3 custom pins", ChipKind::esp32s3, s3_efuse + 4 * 18, 0x56780000, s3_efuse + 4 * 19, 0x1234,
     0x12345678},
    {"C2 has no pin eFuses", ChipKind::esp32c2, c2_efuse + 4 * 18, 0x56780000, c2_efuse + 4 * 19,
     0x1234, 0},
};

void test_pin_configuration() {
    for (const PinCase &c : pin_cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.registers = {{c.word_a_address, c.word_a}, {c.word_b_address, c.word_b}};
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        auto attach = chip_port::sent_requests(vchip::op_spi_attach);
        // Connecting attaches the flash exactly once. The guard below keeps a missing request from
        // being indexed.
        CHECK_EQ(attach.size(), 1);
        if (!attach.empty()) {
            CHECK_EQ(chip_port::body_word(attach[0], 0), c.configuration);
            CHECK_EQ(chip_port::body_word(attach[0], 1), 0);
        }
    }
}

// The address holds the low four bytes of the MAC; the word after it holds the top two in its
// lower half.
struct MacCase {
    ChipKind kind;
    std::uint32_t part1_address;
};

void test_mac_byte_order() {
    const MacCase cases[] = {
        {ChipKind::esp32, esp32_efuse + 0x04},
        {ChipKind::esp32c3, 0x60008800 + 0x44},
        {ChipKind::esp32c2, c2_efuse + 0x40},
        {ChipKind::esp32p4, 0x5012D000 + 0x44},
    };
    // The most significant byte comes first: 0x0000AABB gives AA BB, then 0x11223344 gives 11 22
    // 33 44. Distinct bytes make any swap visible.
    const std::uint8_t expected[6] = {0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44};
    for (const MacCase &c : cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.registers = {{c.part1_address, 0x11223344}, {c.part1_address + 4, 0x0000AABB}};
        ChipBench bench(config);
        std::fprintf(stderr, "case: MAC of %s\n", vchip::chip_facts(c.kind).name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        std::uint8_t mac[6] = {};
        CHECK_EQ(esp_loader_read_mac(mac), ESP_LOADER_SUCCESS);
        CHECK(std::equal(mac, mac + 6, expected));
    }
}

/* Noise on the line must not cost the answer: every case still reads the MAC. */
void test_noise_before_answers() {
    struct NoiseCase {
        const char *name;
        vchip::Faults faults;
    };
    // Each entry starts with default faults and sets a single one, so a failure points to one kind
    // of noise.
    NoiseCase cases[5];
    cases[0].name = "stale answer, wrong opcode";
    cases[0].faults.stale = vchip::StaleAnswer::wrong_opcode;
    cases[1].name = "stale answer, wrong direction";
    cases[1].faults.stale = vchip::StaleAnswer::wrong_direction;
    cases[2].name = "garbage before each frame";
    cases[2].faults.garbage_bytes = 9;
    cases[3].name = "answers a byte at a time";
    cases[3].faults.split_gap_ms = 1;
    cases[4].name = "answers longer than expected";
    cases[4].faults.overlong_bytes = 40;
    for (const NoiseCase &c : cases) {
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.faults = c.faults;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        // A stale or damaged answer accepted during detection could still let the connect succeed,
        // so the target is checked as well as the MAC.
        CHECK_EQ(esp_loader_get_target(), ESP32C3_CHIP);
        std::uint8_t mac[6] = {};
        CHECK_EQ(esp_loader_read_mac(mac), ESP_LOADER_SUCCESS);
        // No registers are set here, so the MAC read back is the one in the chip's configuration.
        CHECK(std::equal(mac, mac + 6, config.mac));
    }
}

/* A line that never answers costs all attempts; a broken answer ends the connect at once. */
void test_connect_failures() {
    // The field syncs is how many SYNC requests the host may send before it gives up. It must be
    // at least 1, because the check below subtracts one from an unsigned value.
    struct FailureCase {
        const char *name;
        vchip::Faults faults;
        esp_loader_error_t result;
        std::size_t syncs;
    };
    FailureCase cases[3];
    // Ten is the number of attempts in job_connect_args.
    cases[0] = {"silent chip", {}, ESP_LOADER_ERROR_TIMEOUT, 10};
    cases[0].faults.silent = true;
    cases[1] = {"SYNC answered with a failure", {}, ESP_LOADER_ERROR_INVALID_RESPONSE, 1};
    cases[1].faults.fail_opcode = vchip::op_sync;
    cases[2] = {"broken escape in the answer", {}, ESP_LOADER_ERROR_INVALID_RESPONSE, 1};
    cases[2].faults.invalid_escape = true;
    for (const FailureCase &c : cases) {
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.faults = c.faults;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), c.result);
        CHECK_EQ(chip_port::sent_requests(vchip::op_sync).size(), c.syncs);
        // Delays fall only between attempts: ten SYNCs give nine delays of 100 ms, and a single
        // SYNC gives an empty list. The whole list is compared, so an extra delay elsewhere in the
        // connect fails too.
        CHECK(chip_port::delays() == std::vector<std::uint32_t>(c.syncs - 1, 100));
    }
}

/* The ESP32 ROM ends its answers in four status bytes; its failures must still be seen. */
void test_four_status_bytes() {
    // Forcing four status bytes on a C3 shows that the host copes with the longer ending on a chip
    // other than the ESP32.
    struct StatusCase {
        const char *name;
        ChipKind kind;
        bool force_four;
        bool fail;
    };
    const StatusCase cases[] = {
        {"ESP32 ROM success", ChipKind::esp32, false, false},
        {"ESP32 ROM failure", ChipKind::esp32, false, true},
        {"forced four, success", ChipKind::esp32c3, true, false},
        {"forced four, failure", ChipKind::esp32c3, true, true},
    };
    for (const StatusCase &c : cases) {
        vchip::ChipConfig config = config_of(c.kind);
        config.faults.four_status_bytes = c.force_four;
        ChipBench bench(config);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(connect_rom(), ESP_LOADER_SUCCESS);
        if (c.fail) {
            // Set on the running chip only after the connect, since ESP32 detection itself reads a
            // register and would fail with this fault in the configuration.
            bench.chip().faults().fail_opcode = vchip::op_read_reg;
            // The host must find this code among the status bytes and log it by name, here as
            // INVALID_CRC.
            bench.chip().faults().error_code = 0x07;
        }
        std::uint32_t value = 0;
        // A success also has to deliver the right value, so the longer ending must not disturb the
        // data.
        CHECK_EQ(esp_loader_read_register(vchip::chip_detect_register, &value),
                 c.fail ? ESP_LOADER_ERROR_INVALID_RESPONSE : ESP_LOADER_SUCCESS);
        if (c.fail)
            CHECK(logged("Error: INVALID_CRC"));
        else
            CHECK_EQ(value, vchip::chip_facts(c.kind).magic_values[0]);
    }
}

} // namespace

// Each test builds its own benches, one at a time, and a bench resets the chip and clears the
// records, so the tests do not depend on this order.
int main() {
    test_detection();
    test_nothing_known();
    test_refused_security_query_is_logged();
    test_unknown_chip_id();
    test_security_kept_from_detection();
    test_pin_configuration();
    test_mac_byte_order();
    test_noise_before_answers();
    test_connect_failures();
    test_four_status_bytes();
    return CHECK_RESULT();
}

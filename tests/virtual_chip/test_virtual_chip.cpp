/* The virtual chip's own checks of what the host sends, its flash model and its timing: the
 * parts that no correct host reaches through the protocol library. */
#include "check.h"
#include "chip_opcodes.h"
#include "md5.h"
#include "request_frame.h"
#include "virtual_chip.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using vchip::Bytes;

constexpr std::uint64_t far_future_us = ~0ull >> 1;

/** Sends one request frame and returns every frame the chip answers with. */
std::vector<Bytes> send_request(vchip::VirtualChip &chip, const Bytes &frame) {
    Bytes line = vchip::slip_encode(frame);
    chip.receive(line.data(), line.size(), 0);
    std::vector<Bytes> frames;
    vchip::SlipDecoder decoder(0x10000);
    std::uint8_t byte;
    while (chip.output().take(far_future_us, &byte, 1) == 1)
        if (decoder.feed(byte))
            frames.push_back(decoder.frame());
    return frames;
}

/** The status pair of a two-status-byte answer, as failed << 8 | error; -1 without answer. */
int status_of(const std::vector<Bytes> &answers) {
    if (answers.size() != 1 || answers[0].size() < 10)
        return -1;
    const Bytes &a = answers[0];
    return a[a.size() - 2] << 8 | a[a.size() - 1];
}

Bytes data_block(std::uint32_t sequence, const Bytes &payload, int checksum_error = 0) {
    return request(vchip::op_flash_data,
                   {static_cast<std::uint32_t>(payload.size()), sequence, 0, 0}, payload,
                   checksum(payload) ^ static_cast<std::uint32_t>(checksum_error));
}

vchip::VirtualChip attached_chip(bool stub, std::uint32_t flash_size = 4u << 20) {
    vchip::ChipConfig config;
    config.kind = vchip::ChipKind::esp32c3;
    config.flash_size = flash_size;
    vchip::VirtualChip chip(config);
    if (stub) {
        const vchip::StubLayout &layout = vchip::chip_facts(config.kind).stub;
        for (const vchip::StubSegment &s : layout.segments) {
            send_request(chip,
                         request_frame(vchip::op_mem_begin, words({s.size, 1, 6144, s.addr})));
            Bytes payload(s.size, 0x00);
            send_request(
                chip, request(vchip::op_mem_data, {s.size, 0, 0, 0}, payload, checksum(payload)));
        }
        std::vector<Bytes> greeting =
            send_request(chip, request_frame(vchip::op_mem_end, words({0, layout.entry})));
        CHECK(chip.mode() == vchip::ChipMode::stub);
        CHECK(greeting.size() == 2 && greeting[1] == Bytes({'O', 'H', 'A', 'I'}));
    } else {
        send_request(chip, request_frame(vchip::op_spi_attach, words({0, 0})));
    }
    return chip;
}

/* Faulty requests get the failure status of the mode the chip is in. */
void test_request_checks() {
    using Frame = Bytes (*)(const Bytes &block);
    struct RequestCase {
        const char *name;
        int rom_status, stub_status;
        Frame frame;
    };
    const RequestCase cases[] = {
        {"bad checksum", 0x0107, 0x01C1, [](const Bytes &b) { return data_block(0, b, 0x01); }},
        {"size field not the body length", 0x0106, 0x01C0,
         [](const Bytes &b) {
             Bytes f = data_block(0, b);
             f[2] += 1;
             return f;
         }},
        {"data length not the payload", 0x0106, 0x01C0,
         [](const Bytes &b) {
             Bytes f = data_block(0, b);
             f[8] += 4;
             return f;
         }},
        {"block size not the announced one", 0x0106, 0x01C2,
         [](const Bytes &b) { return data_block(0, Bytes(b.begin(), b.end() - 4)); }},
        {"sequence past the last block", 0x0106, 0x01C9,
         [](const Bytes &b) { return data_block(2, b); }},
        {"unknown opcode", 0x0105, 0x01C3, [](const Bytes &) { return request_frame(0x55, {}); }},
        {"a good block", 0x0000, 0x0000, [](const Bytes &b) { return data_block(1, b); }},
        {"a request with direction 1", -1, -1,
         [](const Bytes &b) {
             Bytes f = data_block(0, b);
             f[0] = 1;
             return f;
         }},
    };
    const Bytes block(16, 0x42);
    for (bool stub : {false, true}) {
        for (const RequestCase &c : cases) {
            vchip::VirtualChip chip = attached_chip(stub);
            Bytes begin = words({4096, 2, 16, 0x3000});
            if (!stub)
                begin.resize(begin.size() + 4, 0); // this ROM takes the encryption word
            CHECK_EQ(status_of(send_request(chip, request_frame(vchip::op_flash_begin, begin))), 0);
            std::fprintf(stderr, "case: %s, %s\n", stub ? "stub" : "ROM", c.name);
            CHECK_EQ(status_of(send_request(chip, c.frame(block))),
                     stub ? c.stub_status : c.rom_status);
        }
    }
}

/* On a flash above 16 MiB the stub refuses every range that ends beyond it: its ROM routines
 * would wrap the address onto the first 16 MiB. */
void test_stub_reach_on_large_flash() {
    constexpr std::uint32_t limit = 16u << 20;
    struct ReachCase {
        const char *name;
        std::uint8_t opcode;
        Bytes body;
        int status;
    };
    const ReachCase cases[] = {
        {"write ending at 16 MiB", vchip::op_flash_begin, words({0x1000, 1, 16, limit - 0x1000}),
         0x0000},
        {"write across 16 MiB", vchip::op_flash_begin, words({0x2000, 2, 16, limit - 0x1000}),
         0x01C4},
        {"write above 16 MiB", vchip::op_flash_begin, words({0x1000, 1, 16, limit}), 0x01C4},
        {"erase across 16 MiB", vchip::op_erase_region, words({limit - 0x1000, 0x2000}), 0x01C4},
        {"digest across 16 MiB", vchip::op_spi_flash_md5, words({limit - 16, 32, 0, 0}), 0x01C4},
        {"read across 16 MiB", vchip::op_read_flash_stub, words({limit - 16, 32, 256, 1}), 0x01C4},
    };
    for (const ReachCase &c : cases) {
        vchip::VirtualChip chip = attached_chip(true, 32u << 20);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK_EQ(status_of(send_request(chip, request_frame(c.opcode, c.body))), c.status);
    }
}

/* A block with bytes the line must escape lands intact; a second write without erase only
 * clears bits, as NOR flash does. */
void test_escaped_payload_and_nor_programming() {
    vchip::VirtualChip chip = attached_chip(false);
    send_request(chip, request_frame(vchip::op_flash_begin, words({4096, 1, 4, 0x2000, 0})));
    Bytes payload{0xC0, 0xDB, 0xF0, 0x0F};
    CHECK_EQ(status_of(send_request(chip, data_block(0, payload))), 0);
    CHECK(chip.flash().read(0x2000, 4) == payload);
    send_request(chip, request_frame(vchip::op_flash_begin, words({0, 1, 4, 0x2000, 0})));
    CHECK_EQ(status_of(send_request(chip, data_block(0, {0x0F, 0xFF, 0xFF, 0xFF}))), 0);
    CHECK(chip.flash().read(0x2000, 4) == Bytes({0x00, 0xDB, 0xF0, 0x0F}));
}

/* The ESP8266 ROM erases 2E sectors when E is less than the sectors left in its 64 KiB block,
 * else E plus those. */
void test_esp8266_rom_erase() {
    struct EraseCase {
        std::uint32_t offset, erase_size, erased_sectors;
    };
    const EraseCase cases[] = {
        {0, 4096, 2}, {0, 64 * 1024, 32}, {0xF000, 4096, 2}, {0x3000, 8192, 4}, {0x8000, 0, 0},
    };
    for (const EraseCase &c : cases) {
        vchip::ChipConfig config;
        config.kind = vchip::ChipKind::esp8266;
        vchip::VirtualChip chip(config);
        vchip::FlashMemory pristine = chip.flash();
        std::fprintf(stderr, "case: erase %u at 0x%x\n", c.erase_size, c.offset);
        CHECK_EQ(
            status_of(send_request(chip, request_frame(vchip::op_flash_begin,
                                                       words({c.erase_size, 0, 1024, c.offset})))),
            0);
        std::uint32_t end = c.offset + c.erased_sectors * 4096;
        Bytes erased = chip.flash().read(c.offset, end - c.offset);
        CHECK(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }));
        CHECK(chip.flash().read(end, 4096) == pristine.read(end, 4096));
    }
}

/* Answers arrive after the latency, at the line rate, and a byte at a time with the gap. */
void test_answer_timing() {
    struct TimingCase {
        const char *name;
        std::uint32_t latency_ms, gap_ms;
        bool pace;
        std::uint64_t first_us, last_us;
    };
    // The READ_REG request is 14 bytes on the line and its answer 12 (frame bodies and two
    // delimiters); at 115200 baud the 14 bytes take 1215 microseconds, one byte 86.
    const TimingCase cases[] = {
        {"immediate", 0, 0, false, 0, 0},
        {"latency", 30, 0, false, 30000, 30000},
        {"split", 0, 2, false, 0, 22000},
        {"paced", 0, 0, true, 1215 + 86, 1215 + 1041},
    };
    for (const TimingCase &c : cases) {
        vchip::ChipConfig config;
        config.kind = vchip::ChipKind::esp32c3;
        config.faults.latency_ms = c.latency_ms;
        config.faults.split_gap_ms = c.gap_ms;
        config.pace_baud = c.pace;
        vchip::VirtualChip chip(config);
        Bytes line = vchip::slip_encode(request_frame(vchip::op_read_reg, words({0x40001000})));
        chip.receive(line.data(), line.size(), 0);
        std::fprintf(stderr, "case: %s\n", c.name);
        CHECK(!chip.output().empty());
        if (chip.output().empty())
            continue;
        CHECK_EQ(chip.output().next_ready_us(), c.first_us);
        std::uint8_t byte;
        std::uint64_t last = 0;
        while (!chip.output().empty()) {
            last = chip.output().next_ready_us();
            chip.output().take(last, &byte, 1);
        }
        CHECK_EQ(last, c.last_us);
    }
}

std::string hex(const std::uint8_t *bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

/* The digest follows RFC 1321; the ROM sends it as hexadecimal text, the stub as bytes. */
void test_md5() {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[message, digest] : vectors) {
        vchip::Md5Digest d =
            vchip::md5(reinterpret_cast<const std::uint8_t *>(message.data()), message.size());
        CHECK(hex(d.data(), d.size()) == digest);
    }
    for (bool stub : {false, true}) {
        vchip::VirtualChip chip = attached_chip(stub);
        std::vector<Bytes> answer =
            send_request(chip, request_frame(vchip::op_spi_flash_md5, words({0x1000, 300, 0, 0})));
        vchip::Md5Digest d = vchip::md5(chip.flash().data() + 0x1000, 300);
        std::string expected = stub ? std::string(d.begin(), d.end()) : hex(d.data(), d.size());
        CHECK(answer.size() == 1 && answer[0].size() == 8 + expected.size() + 2 &&
              std::string(answer[0].begin() + 8, answer[0].end() - 2) == expected);
    }
}

} // namespace

int main() {
    test_md5();
    test_request_checks();
    test_stub_reach_on_large_flash();
    test_escaped_payload_and_nor_programming();
    test_esp8266_rom_erase();
    test_answer_timing();
    return CHECK_RESULT();
}

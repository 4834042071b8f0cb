/* The virtual chip's own checks of what the host sends, its flash model and its timing: the
 * parts that no correct host reaches through the protocol library. */
#include "check.h"
#include "chip_opcodes.h"
#include "md5.h"
#include "request_frame.h"
#include "virtual_chip.h"

#include <zlib.h>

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

/** The status pair of an answer with `status_bytes` status bytes, as failed << 8 | error; -1
 *  without answer. */
int status_of(const std::vector<Bytes> &answers, std::size_t status_bytes = 2) {
    if (answers.size() != 1 || answers[0].size() < 8 + status_bytes)
        return -1;
    const Bytes &a = answers[0];
    return a[a.size() - status_bytes] << 8 | a[a.size() - status_bytes + 1];
}

Bytes data_block(std::uint32_t sequence, const Bytes &payload, int checksum_error = 0,
                 std::uint8_t opcode = vchip::op_flash_data) {
    return request(opcode, {static_cast<std::uint32_t>(payload.size()), sequence, 0, 0}, payload,
                   checksum(payload) ^ static_cast<std::uint32_t>(checksum_error));
}

vchip::VirtualChip attached_chip(bool stub, std::uint32_t flash_size = 4u << 20,
                                 vchip::FlashTiming timing = vchip::FlashTiming::none) {
    vchip::ChipConfig config;
    config.kind = vchip::ChipKind::esp32c3;
    config.flash_size = flash_size;
    config.flash_timing = timing;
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

/** How long after `sent_us` the answer to `frame`, sent then, starts to arrive; every answer
 *  byte is taken. */
std::uint64_t answer_delay_us(vchip::VirtualChip &chip, const Bytes &frame,
                              std::uint64_t sent_us = 0) {
    Bytes line = vchip::slip_encode(frame);
    chip.receive(line.data(), line.size(), sent_us);
    const std::uint64_t at = chip.output().empty() ? sent_us : chip.output().next_ready_us();
    std::uint8_t byte;
    while (chip.output().take(far_future_us, &byte, 1) == 1) {
    }
    return at - sent_us;
}

Bytes zlib_stream(const Bytes &data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(size);
    compress2(stream.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    stream.resize(size);
    return stream;
}

/* Erasing and programming delay the answer by the flash's figures: the ROM erases sector by
 * sector, the stub whole aligned 64 KiB blocks where it can; every page programmed counts. */
void test_flash_timing() {
    using vchip::FlashTiming;
    const Bytes kib(1024, 0x5A);
    const Bytes run(8 * 1024, 0x00);
    struct TimingCase {
        const char *name;
        bool stub;
        FlashTiming timing;
        std::uint32_t erase_us_per_sector;
        Bytes setup, frame; // `frame` is timed after `setup`
        std::uint64_t us;
    };
    const Bytes rom_begin_64k =
        request_frame(vchip::op_flash_begin, words({0x10000, 64, 1024, 0x10000, 0}));
    const Bytes stub_begin_64k =
        request_frame(vchip::op_flash_begin, words({0x10000, 64, 1024, 0x10000}));
    const TimingCase cases[] = {
        {"no timing", true, FlashTiming::none, 0, {}, stub_begin_64k, 0},
        {"ROM, 64 KiB sector by sector",
         false,
         FlashTiming::typical,
         0,
         {},
         rom_begin_64k,
         16 * 45000},
        {"stub, an aligned 64 KiB block",
         true,
         FlashTiming::typical,
         0,
         {},
         stub_begin_64k,
         150000},
        {"stub, a block and a sector, slowest",
         true,
         FlashTiming::maximum,
         0,
         {},
         request_frame(vchip::op_flash_begin, words({0x11000, 68, 1024, 0x10000})),
         2000000 + 400000},
        {"stub, 64 KiB off the block boundary",
         true,
         FlashTiming::typical,
         0,
         {},
         request_frame(vchip::op_flash_begin, words({0x10000, 64, 1024, 0x11000})),
         16 * 45000},
        {"stub, two blocks of a region",
         true,
         FlashTiming::typical,
         0,
         {},
         request_frame(vchip::op_erase_region, words({0x20000, 0x20000})),
         2 * 150000},
        {"stub, the whole 4 MiB chip",
         true,
         FlashTiming::typical,
         0,
         {},
         request(vchip::op_erase_flash, {}),
         10000000},
        {"per-sector erase fault in place of the figures",
         true,
         FlashTiming::typical,
         1000,
         {},
         stub_begin_64k,
         16 * 1000},
        {"ROM, four pages programmed", false, FlashTiming::typical, 0, rom_begin_64k,
         data_block(0, kib), 4 * 400},
        {"stub, four pages programmed, slowest", true, FlashTiming::maximum, 0, stub_begin_64k,
         data_block(0, kib), 4 * 3000},
        {"stub, a packet inflating to 32 pages", true, FlashTiming::typical, 0,
         request_frame(vchip::op_flash_defl_begin, words({8 * 1024, 1, 1024, 0x10000})),
         data_block(0, zlib_stream(run), 0, vchip::op_flash_defl_data), 32 * 400},
    };
    for (const TimingCase &c : cases) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::VirtualChip chip = attached_chip(c.stub, 4u << 20, c.timing);
        chip.faults().erase_us_per_sector = c.erase_us_per_sector;
        // The timed request goes out once the setup's answer is in.
        const std::uint64_t sent = c.setup.empty() ? 0 : answer_delay_us(chip, c.setup);
        CHECK_EQ(answer_delay_us(chip, c.frame, sent), c.us);
    }
}

/* The stub's compressed write programs each flash page once, though its 1024-byte packets end
 * inside pages: a page's first bytes wait for the rest; only where the 32 KiB dictionary wraps
 * inside a page is that page programmed twice. The flash then holds the image in the erased
 * sectors and what it held before everywhere else. */
void test_deflate_page_programs() {
    Bytes image(40 * 1024 + 6); // wraps the dictionary once; ends in a partial word
    std::uint32_t x = 1;
    for (std::uint8_t &byte : image) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 28); // 16 values: a packet yields about 2 KiB
    }
    const Bytes stream = zlib_stream(image);
    const std::uint32_t size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t packets = static_cast<std::uint32_t>((stream.size() + 1023) / 1024);
    struct PageCase {
        const char *name;
        std::uint32_t offset, pages;
    };
    const PageCase cases[] = {
        {"image on a page boundary", 0x10000, 161},
        {"image on a word boundary only, the dictionary wrapping inside a page", 0x20104, 161 + 1},
    };
    for (const PageCase &c : cases) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::VirtualChip chip = attached_chip(true, 4u << 20, vchip::FlashTiming::typical);
        Bytes want = chip.flash().read(0, chip.flash().size());
        const std::uint32_t erased_end = (c.offset + size + 0xFFF) / 0x1000 * 0x1000;
        std::fill(want.begin() + (c.offset & ~0xFFFu), want.begin() + erased_end, 0xFF);
        std::copy(image.begin(), image.end(), want.begin() + c.offset);

        std::uint64_t now =
            answer_delay_us(chip, request_frame(vchip::op_flash_defl_begin,
                                                words({size, packets, 1024, c.offset})));
        std::uint64_t programming = 0;
        for (std::uint32_t i = 0; i < packets; ++i) {
            Bytes packet(stream.begin() + i * 1024,
                         stream.begin() + std::min<std::size_t>(stream.size(), (i + 1) * 1024));
            packet.resize(1024, 0xFF);
            const std::uint64_t delay =
                answer_delay_us(chip, data_block(i, packet, 0, vchip::op_flash_defl_data), now);
            programming += delay;
            now += delay;
        }
        CHECK_EQ(programming, std::uint64_t{c.pages} * 400);
        CHECK_EQ(status_of(send_request(chip, request(vchip::op_flash_defl_end, {}))), 0);
        CHECK(chip.flash().read(0, chip.flash().size()) == want);
    }
}

/* What the ROM and the stub make of a compressed write, frame by frame: the stub holds the
 * stream to BEGIN's exact size, the ROM writes what the stream holds; both take the stream in
 * order only, and the ESP8266 ROM has neither inflater nor digest. */
void test_deflate_rules() {
    const Bytes eight_kib = std::vector<std::uint8_t>(8 * 1024, 0x11);
    const Bytes stream = zlib_stream(eight_kib);
    const Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    const Bytes rest(stream.begin() + static_cast<long>(stream.size() / 2), stream.end());
    auto begin = [](bool stub, std::uint32_t size, std::uint32_t packets) {
        Bytes body = words({size, packets, 1024, 0x10000});
        if (!stub)
            body.resize(body.size() + 4, 0); // this ROM takes the encryption word
        return request_frame(vchip::op_flash_defl_begin, body);
    };
    auto packet = [](std::uint32_t sequence, const Bytes &bytes) {
        return data_block(sequence, bytes, 0, vchip::op_flash_defl_data);
    };
    const Bytes end_staying = request(vchip::op_flash_defl_end, {});
    struct RuleCase {
        const char *name;
        bool stub;
        std::uint32_t begin_size, packets;
        std::vector<Bytes> frames;
        int last_status;
    };
    const RuleCase cases[] = {
        {"stub: the whole stream", true, 8 * 1024, 1, {packet(0, stream), end_staying}, 0},
        {"stub: more than announced", true, 4 * 1024, 1, {packet(0, stream)}, 0x01C9},
        {"stub: end before the stream's end",
         true,
         8 * 1024,
         2,
         {packet(0, half), end_staying},
         0x01C8},
        {"stub: a packet ahead of its turn", true, 8 * 1024, 2, {packet(1, rest)}, 0x01C2},
        {"ROM: a packet ahead of its turn", false, 8 * 1024, 2, {packet(1, rest)}, 0x0106},
        {"ROM: a stream longer than the erase",
         false,
         4 * 1024,
         1,
         {packet(0, stream), end_staying},
         0},
    };
    for (const RuleCase &c : cases) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::VirtualChip chip = attached_chip(c.stub);
        const vchip::FlashMemory pristine = chip.flash();
        CHECK_EQ(status_of(send_request(chip, begin(c.stub, c.begin_size, c.packets))), 0);
        int status = -1;
        for (const Bytes &frame : c.frames)
            status = status_of(send_request(chip, frame));
        CHECK_EQ(status, c.last_status);
        // The erased sectors hold what was inflated into them; past them the stub writes
        // nothing, while the ROM's bytes land on unerased flash, clearing bits only.
        const std::uint32_t erased_end = 0x10000 + c.begin_size;
        Bytes beyond = pristine.read(erased_end, 4096);
        if (!c.stub && status == 0)
            std::transform(beyond.begin(), beyond.end(), beyond.begin(),
                           [](std::uint8_t b) { return static_cast<std::uint8_t>(b & 0x11); });
        CHECK(chip.flash().read(erased_end, 4096) == beyond);
    }

    vchip::ChipConfig config;
    config.kind = vchip::ChipKind::esp8266;
    vchip::VirtualChip esp8266(config);
    CHECK_EQ(status_of(send_request(esp8266, begin(true, 4096, 1))), 0x0105);
    CHECK_EQ(status_of(send_request(
                 esp8266, request_frame(vchip::op_spi_flash_md5, words({0, 4096, 0, 0})))),
             0x0105);
}

/* The ESP32 ROM takes a 2 MiB flash until SPI_SET_PARAMS gives the size; END with a word
 * starts the application, without one the chip stays in its loader. */
void test_esp32_rom_begin_and_end() {
    vchip::ChipConfig config;
    config.kind = vchip::ChipKind::esp32;
    vchip::VirtualChip chip(config);
    send_request(chip, request_frame(vchip::op_spi_attach, words({0, 0})));
    const Bytes begin = request_frame(vchip::op_flash_defl_begin, words({4096, 1, 1024, 0x200000}));
    const std::size_t status_bytes = 4; // this ROM's answers end in four
    CHECK_EQ(status_of(send_request(chip, begin), status_bytes), 0x0108);
    CHECK_EQ(status_of(send_request(chip, request_frame(vchip::op_spi_set_params,
                                                        words({0, 4u << 20, 0x10000, 0x1000, 0x100,
                                                               0xFFFF}))),
                       status_bytes),
             0);
    CHECK_EQ(status_of(send_request(chip, begin), status_bytes), 0);
    CHECK_EQ(status_of(send_request(chip, request(vchip::op_flash_defl_end, {})), status_bytes), 0);
    CHECK(chip.mode() == vchip::ChipMode::rom);
    CHECK_EQ(status_of(send_request(chip, request_frame(vchip::op_flash_defl_end, words({1}))),
                       status_bytes),
             0);
    CHECK(chip.mode() == vchip::ChipMode::application);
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
    test_flash_timing();
    test_deflate_rules();
    test_deflate_page_programs();
    test_esp32_rom_begin_and_end();
    return CHECK_RESULT();
}

/* Compressed writes through the ROM and the stub against the virtual chip, checked in its whole
 * flash. */
#include "check.h"
#include "chip_bench.h"
#include "esp_loader_deflate.h"
#include "md5.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t packet_size = 1024;
constexpr std::uint32_t sector = 4096;

/** Machine-code-like content: a few recurring words among fresh ones, and a run of 0xFF. */
Bytes compressible_image(std::size_t size, std::uint32_t seed) {
    const Bytes fresh = test_image(size, seed);
    const Bytes vocabulary = test_image(64, seed + 1);
    Bytes image(size);
    for (std::size_t i = 0; i < size; i += 4) {
        const bool common = fresh[i] % 4 != 0;
        for (std::size_t k = 0; k < 4 && i + k < size; ++k)
            image[i + k] = common ? vocabulary[(fresh[i + 1] % 16) * 4 + k] : fresh[i + k];
    }
    std::fill(image.begin() + static_cast<long>(size / 2),
              image.begin() + static_cast<long>(size * 5 / 8), 0xFF);
    return image;
}

Bytes deflate(const Bytes &image) {
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    Bytes stream(size);
    CHECK_EQ(compress2(stream.data(), &size, image.data(), static_cast<uLong>(image.size()), 9),
             Z_OK);
    stream.resize(size);
    return stream;
}

/** Sends `stream` for `image` at `offset` in 1024-byte packets, then ends the write. */
esp_loader_error_t write_compressed(std::uint32_t offset, const Bytes &image, const Bytes &stream,
                                    bool reboot = false) {
    const auto image_size = static_cast<std::uint32_t>(image.size());
    esp_loader_error_t err = esp_loader_flash_defl_start(
        offset, image_size, static_cast<std::uint32_t>(stream.size()), packet_size);
    for (std::size_t at = 0; err == ESP_LOADER_SUCCESS && at < stream.size(); at += packet_size) {
        const std::size_t n = std::min<std::size_t>(packet_size, stream.size() - at);
        std::uint8_t packet[packet_size];
        std::copy(stream.begin() + static_cast<long>(at),
                  stream.begin() + static_cast<long>(at + n), packet);
        err = esp_loader_flash_defl_write(packet, static_cast<std::uint32_t>(n), image_size);
    }
    return err == ESP_LOADER_SUCCESS ? esp_loader_flash_defl_finish(reboot) : err;
}

Bytes whole_flash(const vchip::VirtualChip &chip) {
    return Bytes(chip.flash().data(), chip.flash().data() + chip.flash().size());
}

/** What the flash must hold after writing `image` at `offset` over `before`: the sectors the
 *  image touches erased, the image in them, everything else as it was. */
Bytes after_write(Bytes before, std::uint32_t offset, const Bytes &image) {
    const std::uint32_t start = offset / sector * sector;
    const std::uint64_t end = (std::uint64_t{offset} + image.size() + sector - 1) / sector * sector;
    std::fill(before.begin() + start, before.begin() + static_cast<long>(end), 0xFF);
    std::copy(image.begin(), image.end(), before.begin() + offset);
    return before;
}

ChipBench connected(vchip::ChipConfig config, bool stub) {
    ChipBench bench(config);
    CHECK_EQ(stub ? connect_stub() : connect_rom(), ESP_LOADER_SUCCESS);
    chip_port::clear_records();
    return bench;
}

// An Xtensa chip whose ROM takes four begin words and a RISC-V chip whose ROM takes five.
const ModeCase modes[] = {
    {"ESP32 ROM", ChipKind::esp32, false},
    {"ESP32 stub", ChipKind::esp32, true},
    {"C3 ROM", ChipKind::esp32c3, false},
    {"C3 stub", ChipKind::esp32c3, true},
};

/* The chip inflates the stream into exactly the image's place; the packets go out as the
 * begin announced them, the last padded with 0xFF, and the chip's digest is the image's. */
void test_compressed_writes() {
    struct ImageCase {
        const char *name;
        std::uint32_t offset, size;
        bool random;
    };
    const ImageCase images[] = {
        {"firmware-like, past a block boundary", 0x10000, 70 * 1024 + 12, false},
        {"random bytes, inside a sector", 0x21010, 9 * 1024, true},
    };
    for (const ModeCase &m : modes) {
        for (const ImageCase &c : images) {
            std::fprintf(stderr, "case: %s, %s\n", m.name, c.name);
            ChipBench bench = connected(config_of(m.kind), m.stub);
            const Bytes before = whole_flash(bench.chip());
            const Bytes image =
                c.random ? test_image(c.size, c.offset) : compressible_image(c.size, c.offset);
            const Bytes stream = deflate(image);
            CHECK(c.random ? stream.size() > image.size() : stream.size() < image.size() * 3 / 4);
            CHECK_EQ(write_compressed(c.offset, image, stream), ESP_LOADER_SUCCESS);
            CHECK(whole_flash(bench.chip()) == after_write(before, c.offset, image));

            const std::uint32_t packets = (static_cast<std::uint32_t>(stream.size()) + 1023) / 1024;
            const bool fifth_word = !m.stub && m.kind != ChipKind::esp32;
            auto begin = chip_port::sent_requests(vchip::op_flash_defl_begin);
            CHECK_EQ(begin.size(), 1);
            if (begin.size() == 1) {
                CHECK_EQ(begin[0].size(), fifth_word ? 28 : 24);
                const std::uint32_t fields[] = {c.size, packets, 1024, c.offset, 0};
                for (int i = 0; i < (fifth_word ? 5 : 4); ++i)
                    CHECK_EQ(chip_port::body_word(begin[0], i), fields[i]);
            }
            auto data = chip_port::sent_requests(vchip::op_flash_defl_data);
            CHECK_EQ(data.size(), packets);
            for (std::size_t i = 0; i < data.size(); ++i) {
                CHECK_EQ(data[i].size(), 8 + 16 + 1024);
                CHECK_EQ(chip_port::body_word(data[i], 1), i);
            }
            if (!data.empty()) {
                const std::size_t tail = stream.size() - (packets - 1) * 1024;
                CHECK(std::equal(stream.end() - static_cast<long>(tail), stream.end(),
                                 data.back().begin() + 24));
                CHECK(std::all_of(data.back().begin() + 24 + static_cast<long>(tail),
                                  data.back().end(), [](std::uint8_t b) { return b == 0xFF; }));
            }
            auto end = chip_port::sent_requests(vchip::op_flash_defl_end);
            CHECK(end.size() == 1 && end[0].size() == 8);

            std::uint8_t digest[16] = {};
            CHECK_EQ(esp_loader_flash_md5(c.offset, c.size, digest), ESP_LOADER_SUCCESS);
            const vchip::Md5Digest expected = vchip::md5(image.data(), image.size());
            CHECK(std::memcmp(digest, expected.data(), 16) == 0);
        }
    }
}

/* The ESP32 ROM takes a 2 MiB flash until told otherwise: the flash parameters go out before
 * the begin, so an image above 2 MiB lands. */
void test_esp32_rom_image_above_2mib() {
    ChipBench bench = connected(config_of(ChipKind::esp32), false);
    const Bytes before = whole_flash(bench.chip());
    const Bytes image = compressible_image(8 * 1024, 3);
    CHECK_EQ(write_compressed(0x300000, image, deflate(image)), ESP_LOADER_SUCCESS);
    CHECK(whole_flash(bench.chip()) == after_write(before, 0x300000, image));
    const auto &frames = chip_port::sent_frames();
    auto params = std::find_if(frames.begin(), frames.end(),
                               [](const Bytes &f) { return f[1] == vchip::op_spi_set_params; });
    auto begin = std::find_if(frames.begin(), frames.end(),
                              [](const Bytes &f) { return f[1] == vchip::op_flash_defl_begin; });
    CHECK(params < begin && begin != frames.end());
    if (params < begin)
        CHECK_EQ(chip_port::body_word(*params, 1), 4u << 20);
}

/* A packet hit on the line is repeated under its own sequence number and inflated once. */
void test_lost_packets() {
    using vchip::LineHit;
    const struct {
        const char *name;
        LineHit hit;
    } hits[] = {
        {"request lost", LineHit::lose_request},
        {"answer lost", LineHit::lose_answer},
        {"checksum refused", LineHit::corrupt_request},
    };
    const Bytes image = compressible_image(40 * 1024, 7);
    const Bytes stream = deflate(image);
    for (const ModeCase &m : modes) {
        for (const auto &h : hits) {
            std::fprintf(stderr, "case: %s, %s\n", m.name, h.name);
            vchip::ChipConfig config = config_of(m.kind);
            config.faults.line_hit = h.hit;
            config.faults.hit_opcode = vchip::op_flash_defl_data;
            config.faults.hit_nth = 2;
            ChipBench bench = connected(config, m.stub);
            const Bytes before = whole_flash(bench.chip());
            CHECK_EQ(write_compressed(0x8000, image, stream), ESP_LOADER_SUCCESS);
            CHECK(whole_flash(bench.chip()) == after_write(before, 0x8000, image));
            auto data = chip_port::sent_requests(vchip::op_flash_defl_data);
            const std::size_t packets = (stream.size() + 1023) / 1024;
            CHECK_EQ(data.size(), packets + 1);
            for (std::size_t i = 0; i < data.size(); ++i)
                CHECK_EQ(chip_port::body_word(data[i], 1), i < 2 ? i : i - 1);
        }
    }
}

/* A stream the chip cannot inflate ends the write with the chip's error named; nothing outside
 * the image's sectors changes. */
void test_corrupt_stream() {
    const struct {
        const char *name;
        std::size_t byte_from_end; // which byte of the stream is flipped
        bool at_start;
    } damages[] = {
        {"bad header", 0, true},
        {"bad check value", 1, false},
    };
    const Bytes image = compressible_image(20 * 1024, 11);
    for (const ModeCase &m : modes) {
        for (const auto &d : damages) {
            std::fprintf(stderr, "case: %s, %s\n", m.name, d.name);
            ChipBench bench = connected(config_of(m.kind), m.stub);
            const Bytes before = whole_flash(bench.chip());
            Bytes stream = deflate(image);
            stream[d.at_start ? 0 : stream.size() - d.byte_from_end] ^= 0x01;
            CHECK_EQ(write_compressed(0x10000, image, stream), ESP_LOADER_ERROR_INVALID_RESPONSE);
            CHECK(logged(m.stub ? "Error: INFLATE_ERROR" : "Error: DEFLATE_ERROR"));
            // The stub fails each repeat of the packet the same way, as the real one does.
            const auto &lines = chip_port::debug_lines();
            if (m.stub)
                CHECK(std::count(lines.begin(), lines.end(), "Error: INFLATE_ERROR") == 3 &&
                      !logged("Error: NOT_IN_FLASH_MODE"));
            const Bytes after = whole_flash(bench.chip());
            const std::uint32_t end = 0x10000 + 20 * 1024;
            CHECK(std::equal(before.begin(), before.begin() + 0x10000, after.begin()));
            CHECK(std::equal(before.begin() + end, before.end(), after.begin() + end));
        }
    }
}

/* Ending with a reboot sends the word 0, and the chip starts its application. */
void test_finish_with_reboot() {
    for (const ModeCase &m : modes) {
        std::fprintf(stderr, "case: %s\n", m.name);
        ChipBench bench = connected(config_of(m.kind), m.stub);
        const Bytes image = compressible_image(4096, 5);
        CHECK_EQ(write_compressed(0x10000, image, deflate(image), true), ESP_LOADER_SUCCESS);
        auto end = chip_port::sent_requests(vchip::op_flash_defl_end);
        CHECK(end.size() == 1 && end[0].size() == 12 && chip_port::body_word(end[0], 0) == 0);
        CHECK(bench.chip().mode() == vchip::ChipMode::application);
        CHECK(flash_holds(bench.chip(), 0x10000, image));
    }
}

/* The ESP8266 ROM has no inflater: nothing is sent. */
void test_esp8266_rom_refused() {
    ChipBench bench = connected(config_of(ChipKind::esp8266), false);
    CHECK_EQ(esp_loader_flash_defl_start(0, 4096, 100, packet_size),
             ESP_LOADER_ERROR_UNSUPPORTED_FUNC);
    CHECK(chip_port::sent_frames().empty());
}

/* A flash at its datasheet's slowest figures: the windows of the begin and of a packet that
 * inflates to a large run are long enough, so nothing is repeated. */
void test_slowest_flash() {
    const struct {
        const char *name;
        bool stub;
        std::uint32_t size;
        std::uint64_t at_least_ms; // the flash's own time
    } cases[] = {
        // 16 blocks of 2 s, then 1 MiB of pages at 3 ms.
        {"C3 stub, 1 MiB", true, 1u << 20, 32000 + 12288},
        // 64 sectors of 400 ms, then 256 KiB of pages at 3 ms.
        {"C3 ROM, 256 KiB", false, 256 * 1024, 25600 + 3072},
    };
    for (const auto &c : cases) {
        std::fprintf(stderr, "case: %s\n", c.name);
        vchip::ChipConfig config = config_of(ChipKind::esp32c3);
        config.flash_timing = vchip::FlashTiming::maximum;
        ChipBench bench = connected(config, c.stub);
        const Bytes before = whole_flash(bench.chip());
        Bytes image(c.size, 0xFF);
        std::copy_n(test_image(64).begin(), 64, image.begin());
        const Bytes stream = deflate(image);
        const std::uint64_t start = chip_port::now_ms();
        CHECK_EQ(write_compressed(0x100000, image, stream), ESP_LOADER_SUCCESS);
        CHECK(chip_port::now_ms() - start >= c.at_least_ms);
        CHECK(whole_flash(bench.chip()) == after_write(before, 0x100000, image));
        CHECK_EQ(chip_port::sent_requests(vchip::op_flash_defl_data).size(),
                 (stream.size() + 1023) / 1024);
    }
}

} // namespace

int main() {
    test_compressed_writes();
    test_esp32_rom_image_above_2mib();
    test_lost_packets();
    test_corrupt_stream();
    test_finish_with_reboot();
    test_esp8266_rom_refused();
    test_slowest_flash();
    return CHECK_RESULT();
}

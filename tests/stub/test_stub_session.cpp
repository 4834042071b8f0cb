/* One host session through the protocol library against the real stub (the command core under
 * qemu-riscv32 at the chip's addresses, a file as its flash), checked byte for byte; then the
 * same session against the virtual chip's stub mode, whose answers must be the same.
 *
 * Usage: test_stub_session CHIP QEMU STUB_ELF WORK_DIR */
#include "check.h"
#include "esp_loader.h"
#include "esp_loader_io.h"
#include "md5.h"
#include "request_frame.h"
#include "stub_port.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using vchip::Bytes;

constexpr std::uint32_t rom_baud = 115200;
constexpr std::uint32_t fast_baud = 460800;
constexpr std::uint32_t sector = 0x1000;
constexpr std::uint32_t image_offset = 0x10000;
constexpr std::uint32_t image_size = 3 * 1024 + 500; /* three full blocks and a short one */
constexpr std::uint32_t block_size = 1024;
constexpr std::uint32_t region_offset = 0x20000;
constexpr std::uint32_t region_size = 0x2000;
constexpr std::uint32_t block_region_offset = 0x40000; /* a 64 KiB block and a sector */
constexpr std::uint32_t block_region_size = 0x11000;
constexpr std::uint32_t unaligned_offset = 0x60FF0; /* 16 bytes before a sector boundary */
constexpr std::uint32_t raw_write_offset = 0x30000;
constexpr std::uint32_t long_block_offset = 0x34000;
constexpr std::uint32_t long_block = 0x1800; /* longer than the one sector erased for it */
constexpr std::uint32_t repeat_offset = 0x38000;
constexpr std::uint32_t bad_sector = 0x3F0000; /* takes no writes in the real stub's flash */
constexpr std::uint32_t frame_timeout_ms = 1000;
constexpr std::uint32_t uart0_clkdiv = 0x60000014;
constexpr std::uint32_t page_programs_register = 0x7FFFFFF0; /* the Linux layer's count */
constexpr std::uint32_t page = 256;
constexpr std::uint32_t dictionary = 32 * 1024; /* the stub's inflater window */
constexpr std::uint32_t faster_baud = 921600;
/* 40 MHz x 16 / 115200 = 5555 sixteenths; scaled to 460800: 1389 = 86 + 13/16; scaled on to
 * 921600: 694.5, rounded to 695 = 43 + 7/16. */
constexpr std::uint32_t clkdiv_at_460800 = 86 | 13u << 20;
constexpr std::uint32_t clkdiv_at_921600 = 43 | 7u << 20;

enum : std::uint8_t {
    FLASH_BEGIN = 0x02,
    FLASH_DATA = 0x03,
    FLASH_END = 0x04,
    FLASH_DEFL_BEGIN = 0x10,
    FLASH_DEFL_DATA = 0x11,
    FLASH_DEFL_END = 0x12,
    READ_REG = 0x0A,
    SPI_SET_PARAMS = 0x0B,
    CHANGE_BAUDRATE = 0x0F,
    SPI_FLASH_MD5 = 0x13,
    GET_SECURITY_INFO = 0x14,
    ERASE_REGION = 0xD1,
    READ_FLASH_STUB = 0xD2,
};

constexpr std::uint32_t flash_size = 4u << 20;
constexpr std::uint32_t rom_address_limit = 16u << 20; /* 3-byte addresses */

struct RawCase {
    const char *name;
    Bytes frame;
    unsigned status; /* failed << 8 | error */
};

struct Outcome {
    std::vector<Bytes> frames; /* every frame the host received from the greeting on */
    Bytes flash_after_write;   /* after the image write, the region erase and a raw block */
    Bytes flash_after_erase;
    std::uint32_t divider = 0; /* UART0's divider register after the speed change */
};

Bytes image_bytes()
{
    Bytes image(image_size);
    std::uint32_t x = 0x12345678;
    for (auto &byte : image) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return image;
}

/** SPI_SET_PARAMS for a flash of `size` bytes. */
Bytes set_params(std::uint32_t size)
{
    return request(SPI_SET_PARAMS, {0, size, 0x10000, sector, 0x100, 0xFFFF});
}

/** Sends a request and returns its response frame (empty on a time-out). */
Bytes exchange(const Bytes &frame)
{
    stub_port::send_frame(frame);
    Bytes response;
    if (!stub_port::receive_frame(&response, frame_timeout_ms))
        response.clear();
    return response;
}

/** The status pair at the end of a response: failed << 8 | error; 0xFFFF when none came. */
unsigned status_of(const Bytes &response)
{
    if (response.size() < 10)
        return 0xFFFF;
    return static_cast<unsigned>(response[response.size() - 2]) << 8 | response.back();
}

void run_cases(const std::vector<RawCase> &cases)
{
    for (const auto &c : cases) {
        unsigned status = status_of(exchange(c.frame));
        if (status != c.status)
            std::fprintf(stderr, "raw request '%s': ", c.name);
        CHECK_EQ(status, c.status);
    }
}

/** The requests the library never sends, each with the status the stub must answer. */
void raw_requests(const Bytes &image)
{
    Bytes block(image.begin(), image.begin() + 16);
    Bytes next(image.begin() + 16, image.begin() + 32);
    Bytes half(image.begin(), image.begin() + 8);
    Bytes padded(block);
    padded.resize(long_block, 0xFF);
    run_cases({
        {"unknown opcode", request(0x42, {}), 0x01C3},
        {"security query to the stub", request(GET_SECURITY_INFO, {}), 0x01C3},
        {"data outside a write", request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block)),
         0x01C6},
        {"end outside a write", request(FLASH_END, {1}), 0x0000},
        /* The stub's flash file ends at 4 MiB: the refusals must come before any access. */
        {"parameters of a 32 MiB flash", set_params(32u << 20), 0x0000},
        {"begin across 16 MiB",
         request(FLASH_BEGIN, {2 * sector, 2, 16, rom_address_limit - sector}), 0x01C4},
        {"region erase above 16 MiB", request(ERASE_REGION, {rom_address_limit, sector}), 0x01C4},
        {"digest across 16 MiB", request(SPI_FLASH_MD5, {rom_address_limit - 16, 32, 0, 0}),
         0x01C4},
        {"parameters of the real flash", set_params(flash_size), 0x0000},
        {"begin beyond the flash", request(FLASH_BEGIN, {2 * sector, 1, 16, flash_size - sector}),
         0x01C4},
        {"region erase beyond the flash", request(ERASE_REGION, {flash_size - sector, 2 * sector}),
         0x01C4},
        {"region erase of half a sector", request(ERASE_REGION, {sector, sector / 2}), 0x01C2},
        {"stub read beyond the flash", request(READ_FLASH_STUB, {flash_size - 16, 32, 256, 1}),
         0x01C4},
        {"digest beyond the flash", request(SPI_FLASH_MD5, {flash_size - 16, 32, 0, 0}), 0x01C4},
        {"begin of a raw write", request(FLASH_BEGIN, {sector, 1, 16, raw_write_offset}), 0x0000},
        {"short block", request(FLASH_DATA, {8, 0, 0, 0}, half, checksum(half)), 0x01C2},
        {"bad checksum", request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block) ^ 1), 0x01C1},
        {"data size word off by 4", request(FLASH_DATA, {12, 0, 0, 0}, block, checksum(block)),
         0x01C0},
        {"good block", request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block)), 0x0000},
        {"block beyond the count", request(FLASH_DATA, {16, 1, 0, 0}, block, checksum(block)),
         0x01C9},
        {"end of the raw write", request(FLASH_END, {1}), 0x0000},
        {"begin of a write with repeats", request(FLASH_BEGIN, {sector, 2, 16, repeat_offset}), 0},
        {"first block", request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block)), 0},
        {"first block again, as after a lost answer",
         request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block)), 0},
        {"second block damaged", request(FLASH_DATA, {16, 1, 0, 0}, next, checksum(next) ^ 1),
         0x01C1},
        {"second block again", request(FLASH_DATA, {16, 1, 0, 0}, next, checksum(next)), 0},
        {"end with both blocks in place", request(FLASH_END, {1}), 0},
        {"begin with a long block", request(FLASH_BEGIN, {0x100, 1, long_block, long_block_offset}),
         0x0000},
        {"block running past the erased sector in padding",
         request(FLASH_DATA, {long_block, 0, 0, 0}, padded, checksum(padded)), 0x0000},
    });
    Bytes header_lies = request(READ_REG, {uart0_clkdiv});
    header_lies[2] = 8; /* the size field says 8, the body holds 4 */
    CHECK_EQ(status_of(exchange(header_lies)), 0x01C0);
}

/** Requests where the real stub refuses what the virtual chip's stub mode accepts: the speed
 *  change scales the divider, so without the old rate (or with one that overflows) it cannot
 *  work; a frame longer than its buffer; a block size of 0, a register at an unaligned address (the
 * load would trap), read packets beyond the stub's buffer; a write that ends before its announced
 * blocks came; a block whose data runs past the erased sectors (the virtual chip programs it over
 *  unerased flash). And a write that the flash silently drops fails the read-back check. */
void real_stub_requests(const Bytes &image)
{
    Bytes block(image.begin(), image.begin() + 16);
    Bytes unpadded(long_block, 0x5A);
    const std::uint32_t too_long = long_block + 0x100;
    run_cases({
        {"speed change without the old rate", request(CHANGE_BAUDRATE, {fast_baud, 0}), 0x01C0},
        {"speed change overflowing the divider", request(CHANGE_BAUDRATE, {rom_baud, 0x80000000u}),
         0x01C0},
        {"begin with block size 0", request(FLASH_BEGIN, {sector, 1, 0, raw_write_offset}), 0x01C2},
        {"register at an unaligned address", request(READ_REG, {uart0_clkdiv + 1}), 0x01C2},
        {"frame longer than the stub's buffer",
         request(FLASH_DATA, {too_long, 0, 0, 0}, Bytes(too_long), 0xEF), 0x01C0},
        {"read packets beyond the buffer", request(READ_FLASH_STUB, {0, 16, 0x2000, 1}), 0x01C2},
        {"begin of a write left short", request(FLASH_BEGIN, {sector, 2, 16, raw_write_offset}), 0},
        {"block out of turn", request(FLASH_DATA, {16, 1, 0, 0}, block, checksum(block)), 0x01C8},
        {"end with a block missing", request(FLASH_END, {1}), 0x01C8},
        {"begin with a long block", request(FLASH_BEGIN, {0x100, 1, long_block, long_block_offset}),
         0},
        {"block running past the erased sector in data",
         request(FLASH_DATA, {long_block, 0, 0, 0}, unpadded, checksum(unpadded)), 0x01C9},
        {"begin on a sector that drops writes", request(FLASH_BEGIN, {sector, 1, 16, bad_sector}),
         0},
        {"block the flash dropped", request(FLASH_DATA, {16, 0, 0, 0}, block, checksum(block)),
         0x01C4},
        {"speed change rounding", request(CHANGE_BAUDRATE, {faster_baud, fast_baud}), 0},
    });
    std::uint32_t divider = 0;
    CHECK_EQ(esp_loader_read_register(uart0_clkdiv, &divider), ESP_LOADER_SUCCESS);
    CHECK_EQ(divider, clkdiv_at_921600);
}

/** Checks SPI_FLASH_MD5 of `size` image bytes from `offset` into the image. */
void check_md5(const Bytes &image, std::uint32_t offset, std::uint32_t size)
{
    Bytes md5 = exchange(request(SPI_FLASH_MD5, {image_offset + offset, size, 0, 0}));
    vchip::Md5Digest want = vchip::md5(image.data() + offset, size);
    CHECK(md5.size() == 8 + 16 + 2 && std::memcmp(md5.data() + 8, want.data(), 16) == 0);
    CHECK_EQ(status_of(md5), 0);
}

/** The same session on whichever stub the port was started with; `flash` reads the flash. */
template <typename ReadFlash> Outcome run_session(ReadFlash flash)
{
    Outcome outcome;
    const Bytes image = image_bytes();
    esp_loader_connect_args_t args{100, 10};
    CHECK_EQ(esp_loader_connect_with_stub(&args), ESP_LOADER_SUCCESS);
    std::size_t greeting = stub_port::received_frames().size();

    CHECK_EQ(esp_loader_change_transmission_rate_stub(rom_baud, fast_baud), ESP_LOADER_SUCCESS);
    CHECK_EQ(loader_port_change_transmission_rate(fast_baud), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_read_register(uart0_clkdiv, &outcome.divider), ESP_LOADER_SUCCESS);

    /* The second write starts inside a sector: that sector is erased whole, as the ROM does. */
    for (std::uint32_t offset : {image_offset, unaligned_offset}) {
        CHECK_EQ(esp_loader_flash_start(offset, image_size, block_size), ESP_LOADER_SUCCESS);
        for (std::uint32_t at = 0; at < image_size; at += block_size) {
            std::uint8_t buffer[block_size];
            std::uint32_t size = image_size - at < block_size ? image_size - at : block_size;
            std::memcpy(buffer, image.data() + at, size);
            CHECK_EQ(esp_loader_flash_write(buffer, size), ESP_LOADER_SUCCESS);
        }
        CHECK_EQ(esp_loader_flash_finish(false), ESP_LOADER_SUCCESS);
    }
    CHECK_EQ(esp_loader_flash_erase_region(region_offset, region_size), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_flash_erase_region(block_region_offset, block_region_size),
             ESP_LOADER_SUCCESS);

    /* Stub reads: unaligned start, one frame; unaligned both ends over three frames; the last
     * byte of the flash. */
    struct Read {
        std::uint32_t address, length;
    };
    for (Read r : {Read{image_offset + 1, 10}, Read{image_offset + 3, 600}}) {
        Bytes got(r.length);
        CHECK_EQ(esp_loader_flash_read(got.data(), r.address, r.length), ESP_LOADER_SUCCESS);
        CHECK(std::memcmp(got.data(), image.data() + (r.address - image_offset), r.length) == 0);
    }
    std::uint8_t last = 0;
    CHECK_EQ(esp_loader_flash_read(&last, flash_size - 1, 1), ESP_LOADER_SUCCESS);

    check_md5(image, 0, image_size);
    check_md5(image, 1, 10); /* unaligned at both ends */

    raw_requests(image);
    outcome.flash_after_write = flash();
    CHECK_EQ(esp_loader_flash_erase(), ESP_LOADER_SUCCESS);
    outcome.flash_after_erase = flash();

    const auto &frames = stub_port::received_frames();
    CHECK(greeting > 0 && frames[greeting - 1] == Bytes({'O', 'H', 'A', 'I'}));
    if (greeting > 0)
        outcome.frames.assign(frames.begin() + static_cast<long>(greeting) - 1, frames.end());
    return outcome;
}

/** A zlib stream of `data`. */
Bytes deflate(const Bytes &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(size);
    CHECK_EQ(compress2(stream.data(), &size, data.data(), static_cast<uLong>(data.size()), 9),
             Z_OK);
    stream.resize(size);
    return stream;
}

/** Firmware-like bytes: fragments of a vocabulary (repeats from near to beyond the dictionary's
 *  reach) mixed with noise; they deflate to about 0.57 of their size, as machine code does. */
Bytes firmware_like(std::uint32_t size, std::uint32_t seed)
{
    Bytes vocabulary(24 * 1024);
    std::uint32_t x = seed;
    auto next = [&x] { return x = x * 1103515245 + 12345; };
    for (auto &byte : vocabulary)
        byte = static_cast<std::uint8_t>(next() >> 16);
    Bytes data;
    while (data.size() < size) {
        std::uint32_t at = (next() >> 8) % static_cast<std::uint32_t>(vocabulary.size());
        std::uint32_t length = (next() >> 12 & 31) + 4;
        for (std::uint32_t i = 0; i < length && at + i < vocabulary.size(); ++i)
            data.push_back(vocabulary[at + i]);
        data.push_back(static_cast<std::uint8_t>(next() >> 20));
    }
    data.resize(size);
    return data;
}

constexpr std::uint32_t packet_size = 1024;

/** The packets of a compressed write: `stream` cut into packets of `size` bytes, the last
 *  padded with 0xFF. */
std::vector<Bytes> packets_of(const Bytes &stream, std::uint32_t size)
{
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        Bytes packet(stream.begin() + static_cast<long>(at),
                     stream.begin() + static_cast<long>(std::min(stream.size(), at + size)));
        packet.resize(size, 0xFF);
        packets.push_back(packet);
    }
    return packets;
}

Bytes defl_data(const Bytes &packet, std::uint32_t sequence)
{
    return request(FLASH_DEFL_DATA, {static_cast<std::uint32_t>(packet.size()), sequence, 0, 0},
                   packet, checksum(packet));
}

struct CompressedWrite {
    const char *name;
    std::uint32_t offset;
    Bytes image;
    std::int32_t announced_extra; /* added to the image size in FLASH_DEFL_BEGIN */
    std::uint32_t packet;
    /* Changes the stream's packets; returns the sequence of packets to send. */
    std::function<std::vector<std::uint32_t>(std::vector<Bytes> &)> tamper;
    unsigned failure; /* status of the first failing answer (0: every answer succeeds) */
    bool written;     /* the image lands whole */
};

std::vector<std::uint32_t> in_turn(const std::vector<Bytes> &packets)
{
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < packets.size(); ++i)
        order.push_back(i);
    return order;
}

std::uint32_t page_programs()
{
    std::uint32_t count = 0;
    CHECK_EQ(esp_loader_read_register(page_programs_register, &count), ESP_LOADER_SUCCESS);
    return count;
}

/** The page programs a compressed write of `size` bytes at `offset` needs: each page it touches
 *  once, and once more where the dictionary wraps inside a page (its bytes cannot wait there). */
std::uint32_t page_programs_for(std::uint32_t offset, std::uint32_t size)
{
    std::uint32_t count = (offset + size - 1) / page - offset / page + 1;
    for (std::uint32_t wrap = dictionary; wrap < size; wrap += dictionary)
        count += (offset + wrap) % page != 0 ? 1 : 0;
    return count;
}

/** Compressed writes through the real stub, each image's sectors checked against what the
 *  write must leave and the rest of the flash against what it held before, and a whole write's
 *  page programs counted: packets end inside pages, yet each page is programmed once. */
void compressed_writes(const std::string &flash_file)
{
    const Bytes firmware = firmware_like(100 * 1024 + 3, 7); /* wraps the 32 KiB dictionary */
    Bytes random_bytes = image_bytes();
    random_bytes.resize(20000, 0x5A); /* stored blocks: random data does not compress */
    const Bytes text(reinterpret_cast<const std::uint8_t *>("a short image, fixed codes"),
                     reinterpret_cast<const std::uint8_t *>("a short image, fixed codes") + 26);
    const Bytes small_firmware = firmware_like(6000, 11);
    const Bytes small_random(random_bytes.begin(), random_bytes.begin() + 3000);
    auto all = [](std::vector<Bytes> &packets) { return in_turn(packets); };
    const std::vector<CompressedWrite> writes = {
        {"firmware-like image", 0x80000, firmware, 0, packet_size, all, 0, true},
        {"random bytes", 0xA0000, random_bytes, 0, packet_size, all, 0, true},
        {"short image", 0xA6000, text, 0, packet_size, all, 0, true},
        {"image on a word boundary only", 0x17A0C4, small_firmware, 0, packet_size, all, 0, true},
        {"firmware-like image on a word boundary only", 0x190104, firmware, 0, packet_size, all, 0,
         true},
        /* The inflater stops and resumes inside codes, headers and stored blocks. */
        {"packets of 4 bytes", 0x170000, small_firmware, 0, 4, all, 0, true},
        {"random bytes in packets of 4 bytes", 0x178000, small_random, 0, 4, all, 0, true},
        {"answer lost: a packet repeated", 0xB0000, firmware, 0, packet_size,
         [](std::vector<Bytes> &packets) {
             std::vector<std::uint32_t> order = in_turn(packets);
             order.insert(order.begin() + 5, 4);
             return order;
         },
         0, true},
        {"request lost: a packet out of turn, then resent", 0xD0000, firmware, 0, packet_size,
         [](std::vector<Bytes> &packets) {
             std::vector<std::uint32_t> order = in_turn(packets);
             order.insert(order.begin() + 3, 4);
             return order;
         },
         0x01C8, true},
        {"corrupt stream", 0xF0000, firmware, 0, packet_size,
         [](std::vector<Bytes> &packets) {
             packets[2][100] ^= 0x10;
             return in_turn(packets);
         },
         0x01C7, false},
        {"stream longer than announced", 0x110000, firmware, -1, packet_size, all, 0x01C9, false},
        {"stream shorter than announced", 0x130000, firmware, 4, packet_size, all, 0x01C8, false},
        {"last packet missing", 0x150000, firmware, 0, packet_size,
         [](std::vector<Bytes> &packets) {
             std::vector<std::uint32_t> order = in_turn(packets);
             order.pop_back();
             return order;
         },
         0x01C8, false},
    };
    for (const auto &w : writes) {
        std::fprintf(stderr, "compressed write: %s\n", w.name);
        const Bytes before = read_bytes(flash_file);
        const std::uint32_t programs_before = page_programs();
        std::vector<Bytes> packets = packets_of(deflate(w.image), w.packet);
        std::vector<std::uint32_t> order = w.tamper(packets);
        std::uint32_t announced = static_cast<std::uint32_t>(
            static_cast<std::int64_t>(w.image.size()) + w.announced_extra);
        unsigned failure = status_of(exchange(
            request(FLASH_DEFL_BEGIN,
                    {announced, static_cast<std::uint32_t>(packets.size()), w.packet, w.offset})));
        for (std::uint32_t sequence : order) {
            unsigned status = status_of(exchange(defl_data(packets[sequence], sequence)));
            if (failure == 0)
                failure = status;
        }
        unsigned end = status_of(exchange(request(FLASH_DEFL_END, {1})));
        if (failure == 0)
            failure = end;
        CHECK_EQ(failure, w.failure);
        /* A failed write must not end as a success, nor a good one as a failure. */
        CHECK_EQ(end, w.written ? 0u : 0x01C8u);
        if (w.written)
            CHECK_EQ(page_programs() - programs_before,
                     page_programs_for(w.offset, static_cast<std::uint32_t>(w.image.size())));

        const Bytes after = read_bytes(flash_file);
        std::uint32_t erased_end = (w.offset + announced + sector - 1) / sector * sector;
        Bytes want = before;
        std::fill(want.begin() + w.offset, want.begin() + erased_end, 0xFF);
        if (w.written)
            std::copy(w.image.begin(), w.image.end(), want.begin() + w.offset);
        else /* inside the erased sectors whatever came before the failure */
            std::copy(after.begin() + w.offset, after.begin() + erased_end,
                      want.begin() + w.offset);
        CHECK(after == want);
    }

    /* FLASH_DEFL_END without its word: the stub stays and answers on. */
    const std::uint32_t offset = 0x17C000;
    const std::vector<Bytes> packets = packets_of(deflate(text), packet_size);
    CHECK_EQ(status_of(exchange(request(FLASH_DEFL_BEGIN, {26, 1, packet_size, offset}))), 0);
    CHECK_EQ(status_of(exchange(defl_data(packets[0], 0))), 0);
    CHECK_EQ(status_of(exchange(request(FLASH_DEFL_END, {}))), 0);
    CHECK_EQ(status_of(exchange(request(READ_REG, {uart0_clkdiv}))), 0);
    const Bytes after = read_bytes(flash_file);
    CHECK(Bytes(after.begin() + offset, after.begin() + offset + 26) == text);
}

/** What the flash must hold after the session's writes, from its content before them. */
Bytes expected_flash(Bytes flash)
{
    const Bytes image = image_bytes();
    for (std::uint32_t offset : {image_offset, unaligned_offset}) {
        std::uint32_t erased_start = offset / sector * sector;
        std::uint32_t erased_end = (offset + image_size + sector - 1) / sector * sector;
        std::fill(flash.begin() + erased_start, flash.begin() + erased_end, 0xFF);
        std::copy(image.begin(), image.end(), flash.begin() + offset);
    }
    std::fill(flash.begin() + region_offset, flash.begin() + region_offset + region_size, 0xFF);
    std::fill(flash.begin() + block_region_offset,
              flash.begin() + block_region_offset + block_region_size, 0xFF);
    for (std::uint32_t raw : {raw_write_offset, long_block_offset}) {
        std::fill(flash.begin() + raw, flash.begin() + raw + sector, 0xFF);
        std::copy(image.begin(), image.begin() + 16, flash.begin() + raw);
    }
    std::fill(flash.begin() + repeat_offset, flash.begin() + repeat_offset + sector, 0xFF);
    std::copy(image.begin(), image.begin() + 32, flash.begin() + repeat_offset);
    return flash;
}

void print_frame(const char *who, const Bytes &frame)
{
    std::fprintf(stderr, "  %s:", who);
    for (std::size_t i = 0; i < frame.size() && i < 24; ++i)
        std::fprintf(stderr, " %02x", frame[i]);
    std::fprintf(stderr, frame.size() > 24 ? " ... (%zu bytes)\n" : "\n", frame.size());
}

/** A READ_REG answer's value word is the register's, not the stub's: left out. */
Bytes comparable(Bytes frame)
{
    if (frame.size() >= 8 && frame[0] == 0x01 && frame[1] == READ_REG)
        std::fill(frame.begin() + 4, frame.begin() + 8, 0);
    return frame;
}

void compare(const Outcome &real, const Outcome &virt)
{
    CHECK_EQ(real.frames.size(), virt.frames.size());
    for (std::size_t i = 0; i < real.frames.size() && i < virt.frames.size(); ++i) {
        if (comparable(real.frames[i]) != comparable(virt.frames[i])) {
            std::fprintf(stderr, "answer %zu differs:\n", i);
            print_frame("stub", real.frames[i]);
            print_frame("virtual chip", virt.frames[i]);
            CHECK(comparable(real.frames[i]) == comparable(virt.frames[i]));
        }
    }
    CHECK(real.flash_after_write == virt.flash_after_write);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CHIP QEMU STUB_ELF WORK_DIR\n", argv[0]);
        return 2;
    }
    vchip::ChipConfig config;
    if (!vchip::chip_kind_from_name(argv[1], &config.kind)) {
        std::fprintf(stderr, "unknown chip %s\n", argv[1]);
        return 2;
    }
    const std::string flash_file = std::string(argv[4]) + "/flash-" + argv[1] + ".bin";

    /* The real stub's flash starts with the virtual chip's content, so that both sessions
     * read, digest and compare the same bytes. */
    config.greeting.reset(); /* the real stub greets */
    vchip::VirtualChip rom(config);
    const Bytes initial(rom.flash().data(), rom.flash().data() + rom.flash().size());
    std::ofstream(flash_file, std::ios::binary)
        .write(reinterpret_cast<const char *>(initial.data()),
               static_cast<std::streamsize>(initial.size()));

    char bad[16];
    std::snprintf(bad, sizeof bad, "%x", bad_sector);
    stub_port::start_process(&rom, {argv[2], argv[3], flash_file, bad});
    Outcome real = run_session([&] { return read_bytes(flash_file); });
    real_stub_requests(image_bytes());
    compressed_writes(flash_file);
    esp_loader_reset_target();
    CHECK_EQ(stub_port::finish(), 0);
    CHECK_EQ(stub_port::host_baud(), fast_baud);
    CHECK_EQ(real.divider, clkdiv_at_460800);
    CHECK(real.flash_after_write == expected_flash(initial));
    CHECK(real.flash_after_erase == Bytes(initial.size(), 0xFF));

    config.greeting = "OHAI";
    vchip::VirtualChip chip(config);
    stub_port::start_virtual(&chip);
    Outcome virt = run_session(
        [&] { return Bytes(chip.flash().data(), chip.flash().data() + chip.flash().size()); });
    esp_loader_reset_target();
    compare(real, virt);
    return CHECK_RESULT();
}

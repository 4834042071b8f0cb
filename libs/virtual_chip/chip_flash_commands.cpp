/* The flash commands of the ROM and the stub. */
#include "virtual_chip.h"

#include "chip_opcodes.h"
#include "md5.h"

#include <algorithm>

namespace vchip {

namespace {

constexpr std::uint32_t params_block_size = 0x10000;
constexpr std::uint32_t params_sector_size = 0x1000;
constexpr std::uint32_t params_page_size = 0x100;
constexpr std::uint32_t params_status_mask = 0xFFFF;
constexpr std::uint32_t sectors_per_block = 16;
constexpr std::uint32_t max_rom_read = 64;
constexpr char hex_digits[] = "0123456789abcdef";

// Rounds up to whole sectors: with 4 KiB sectors, 0 bytes need 0, 4096 need 1 and 4097 need 2. The
// argument is 64 bits wide so that callers can pass offset plus size without a wrap.
std::uint32_t sectors_for(std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + flash_sector_size - 1) / flash_sector_size);
}

bool rom_begin_takes_encryption_word(ChipKind kind) {
    return kind != ChipKind::esp8266 && kind != ChipKind::esp32;
}

// The stub's flash goes through ROM routines with 3-byte addresses, so it refuses any range
// that ends above 16 MiB rather than letting it wrap.
constexpr std::uint64_t stub_address_limit = 0x1000000;

// The sum is taken in 64 bits. A range may end exactly at the limit: 0x1000 bytes at 0xFFF000
// pass, 0x2000 bytes there do not.
bool beyond_stub_reach(ChipMode mode, std::uint32_t offset, std::uint64_t size) {
    return mode == ChipMode::stub && offset + size > stub_address_limit;
}

} // namespace

VirtualChip::Reply VirtualChip::spi_set_params(const Request &request) {
    if (request.body.size() != 24)
        return Reply{Failure::bad_length, 0, {}};
    // Only the second word, the flash size, may vary; the others must match the fixed geometry.
    // The size is stored only when all of them match, and begin_fields() then uses it as the upper
    // bound for ROM writes.
    bool sane = request.word(0) == 0 && request.word(2) == params_block_size &&
                request.word(3) == params_sector_size && request.word(4) == params_page_size &&
                request.word(5) == params_status_mask;
    if (sane)
        rom_flash_size_ = request.word(1);
    return Reply{sane ? Failure::none : Failure::bad_block, 0, {}};
}

// Shared check of the plain and the compressed BEGIN. It erases nothing, so a refused BEGIN leaves
// the flash and any write in progress as they were. The body is 16 bytes, or 20 where the ROM
// expects the encryption word, which has to be zero here.
VirtualChip::BeginFields VirtualChip::begin_fields(const Request &request) {
    bool stub = mode_ == ChipMode::stub;
    bool with_word = !stub && rom_begin_takes_encryption_word(config_.kind);
    if (request.body.size() != (with_word ? 20u : 16u))
        return BeginFields{Failure::bad_length};
    BeginFields fields{Failure::none, request.word(0), request.word(1), request.word(2),
                       request.word(3)};
    if (with_word && request.word(4) != 0)
        return BeginFields{Failure::failed_write};
    // This has to precede the attachment check: an ESP8266 needs no SPI_ATTACH, because its BEGIN
    // attaches the flash.
    if (config_.kind == ChipKind::esp8266)
        flash_attached_ = true;
    if (!stub && !flash_attached_)
        return BeginFields{Failure::failed_write};
    // Erasing takes whole sectors, so the limits apply to the rounded end: 0x1000 bytes at 0x1800
    // end at 0x2800, which counts as 0x3000. As this end already includes the offset,
    // beyond_stub_reach() gets 0 for it. A size of zero erases nothing and skips the ROM's limit.
    const std::uint64_t end =
        std::uint64_t{sectors_for(std::uint64_t{fields.offset} + fields.size)} * flash_sector_size;
    if (!flash_.contains(fields.offset, fields.size) || beyond_stub_reach(mode_, 0, end) ||
        (!stub && fields.size != 0 && end > rom_flash_size_))
        return BeginFields{Failure::failed_write};
    return fields;
}

VirtualChip::Reply VirtualChip::flash_begin(const Request &request) {
    const BeginFields fields = begin_fields(request);
    if (fields.failure != Failure::none)
        return Reply{fields.failure, 0, {}};
    Reply reply;
    reply.busy_us = erase_for_begin(fields.offset, fields.size);
    // The empty last_sequence keeps block 0 of a new write from being taken for a repeat of the
    // previous one.
    flash_write_ =
        FlashWrite{true, fields.offset, fields.packets, fields.packet_size, std::nullopt};
    return reply;
}

std::uint64_t VirtualChip::erase_time_us(std::uint32_t first, std::uint32_t count) const {
    if (config_.faults.erase_us_per_sector != 0)
        return std::uint64_t{count} * config_.faults.erase_us_per_sector;
    // The qualifier is needed: the member function of the same name hides the free one. A
    // configured per-sector cost replaces the timing model altogether.
    return vchip::erase_time_us(config_.flash_timing, first, count, mode_ == ChipMode::stub);
}

std::uint64_t VirtualChip::erase_for_begin(std::uint32_t offset, std::uint32_t erase_size) {
    if (erase_size == 0)
        return 0;
    std::uint32_t first = offset / flash_sector_size;
    // Counts every sector the range touches: 0x1000 bytes at 0x1800 start in sector 1 and reach
    // into sector 2, so two are erased.
    std::uint32_t count = sectors_for(std::uint64_t{offset} + erase_size) - first;
    if (config_.kind == ChipKind::esp8266 && mode_ == ChipMode::rom) {
        // This ROM erases more than it is asked for.
        std::uint32_t requested = sectors_for(erase_size);
        // head is the number of sectors left in the current 16-sector block. From sector 10 it is
        // 6: a request for 4 sectors erases 8, one for 10 erases 16. The result is then cut at the
        // end of the flash.
        std::uint32_t head = sectors_per_block - first % sectors_per_block;
        count = requested < head ? 2 * requested : requested + head;
        count = std::min(count, flash_.size() / flash_sector_size - first);
    }
    flash_.erase_sectors(first, count);
    return erase_time_us(first, count);
}

// The position is checked in 64 bits before it is narrowed. The time is added to busy_us, not
// assigned, because one compressed packet can lead to several calls; bytes past the end of the
// flash are not charged.
bool VirtualChip::program(std::uint64_t at, const std::uint8_t *data, std::uint32_t size,
                          std::uint64_t *busy_us) {
    if (at > flash_.size() || !flash_.program(static_cast<std::uint32_t>(at), data, size))
        return false;
    const std::uint32_t inside =
        std::min<std::uint32_t>(size, flash_.size() - static_cast<std::uint32_t>(at));
    *busy_us += program_time_us(config_.flash_timing, static_cast<std::uint32_t>(at), inside);
    return true;
}

VirtualChip::Reply VirtualChip::flash_data(const Request &request) {
    const DataBlock block = data_block(request);
    if (block.failure != Failure::none)
        return Reply{block.failure, 0, {}};
    const std::uint32_t size = block.size;
    const std::uint32_t sequence = block.sequence;
    const std::uint8_t *payload = block.payload;
    if (!flash_write_.active)
        return Reply{Failure::not_in_flash_mode, 0, {}};
    // Unlike a RAM load, a flash write takes full packets only, the last one included.
    if (size != flash_write_.packet_size)
        return Reply{Failure::bad_block, 0, {}};
    if (sequence >= flash_write_.packets)
        return Reply{Failure::too_much_data, 0, {}};
    // A repeat of the block just written: its first answer was lost on the way.
    if (flash_write_.last_sequence == sequence)
        return Reply{};
    // The position follows from the sequence number, not from the order of arrival: block 3 of
    // 0x400-byte packets at 0x10000 lands at 0x10C00.
    std::uint64_t at = flash_write_.offset + std::uint64_t{sequence} * flash_write_.packet_size;
    Reply reply;
    if (!program(at, payload, size, &reply.busy_us))
        return Reply{Failure::failed_write, 0, {}};
    // Set only after programming succeeded, so a block that failed is tried again when resent
    // instead of being answered as a repeat.
    flash_write_.last_sequence = sequence;
    return reply;
}

VirtualChip::Reply VirtualChip::flash_end(const Request &request) {
    if (request.body.size() != 4)
        return Reply{Failure::bad_length, 0, {}};
    flash_write_.active = false;
    // Zero leaves the loader for the application; any other value closes the write and stays.
    if (request.word(0) == 0)
        after_ = AfterAnswer::start_application;
    return Reply{};
}

VirtualChip::Reply VirtualChip::read_flash_rom(const Request &request) {
    if (request.body.size() != 8)
        return Reply{Failure::bad_length, 0, {}};
    std::uint32_t address = request.word(0);
    std::uint32_t size = request.word(1);
    if (size > max_rom_read)
        return Reply{Failure::read_length, 0, {}};
    if (!flash_attached_ || !flash_.contains(address, size))
        return Reply{Failure::failed_read, 0, {}};
    return Reply{Failure::none, 0, flash_.read(address, size)};
}

VirtualChip::Reply VirtualChip::flash_md5(const Request &request) {
    if (request.body.size() != 16)
        return Reply{Failure::bad_length, 0, {}};
    std::uint32_t address = request.word(0);
    std::uint32_t size = request.word(1);
    if (!flash_.contains(address, size) || beyond_stub_reach(mode_, address, size))
        return Reply{Failure::failed_read, 0, {}};
    Md5Digest digest = md5(flash_.data() + address, size);
    // Flipped before formatting, so the digest is wrong in both forms: 16 raw bytes from the stub
    // or 32 characters from the ROM, where 0xA7 becomes "a7".
    if (config_.faults.corrupt_md5)
        digest[0] ^= 0xFF;
    Reply reply;
    for (std::uint8_t b : digest) {
        if (mode_ == ChipMode::stub) {
            reply.data.push_back(b);
        } else {
            // The ROM sends the digest as hexadecimal text.
            reply.data.push_back(static_cast<std::uint8_t>(hex_digits[b >> 4]));
            reply.data.push_back(static_cast<std::uint8_t>(hex_digits[b & 0xF]));
        }
    }
    return reply;
}

VirtualChip::Reply VirtualChip::erase_flash() {
    flash_.erase_all();
    Reply reply;
    reply.busy_us = config_.faults.erase_us_per_sector != 0
                        ? erase_time_us(0, flash_.size() / flash_sector_size)
                        : chip_erase_time_us(config_.flash_timing, flash_.size());
    return reply;
}

VirtualChip::Reply VirtualChip::erase_region(const Request &request) {
    if (request.body.size() != 8)
        return Reply{Failure::bad_length, 0, {}};
    std::uint32_t offset = request.word(0);
    std::uint32_t size = request.word(1);
    // Both values must be sector multiples, which makes the divisions below exact.
    if (offset % flash_sector_size != 0 || size % flash_sector_size != 0)
        return Reply{Failure::bad_block, 0, {}};
    if (beyond_stub_reach(mode_, offset, size) ||
        !flash_.erase_sectors(offset / flash_sector_size, size / flash_sector_size))
        return Reply{Failure::failed_write, 0, {}};
    Reply reply;
    reply.busy_us = erase_time_us(offset / flash_sector_size, size / flash_sector_size);
    return reply;
}

VirtualChip::Reply VirtualChip::read_flash_stub(const Request &request) {
    if (request.body.size() != 16)
        return Reply{Failure::bad_length, 0, {}};
    ReadStream stream{true, request.word(0), request.word(1), request.word(2), request.word(3), 0,
                      0};
    // A packet size of zero would make the window in stream_read() zero, and nothing would ever be
    // sent.
    if (stream.packet == 0)
        return Reply{Failure::bad_block, 0, {}};
    if (!flash_.contains(stream.address, stream.total) ||
        beyond_stub_reach(mode_, stream.address, stream.total))
        return Reply{Failure::failed_read, 0, {}};
    // Zero packets in flight would stall the read in the same way, but is raised to one instead of
    // refused.
    stream.inflight = std::max<std::uint32_t>(stream.inflight, 1);
    read_stream_ = stream;
    after_ = AfterAnswer::start_stream;
    return Reply{};
}

// Sends packets until the unacknowledged bytes fill the window, then returns; take_ack() calls it
// again. With 10000 bytes, packets of 4096 and two in flight, it sends 4096 twice and stops; an
// acknowledgement of 4096 lets the last 1808 go.
void VirtualChip::stream_read(std::uint64_t at_us) {
    ReadStream &s = read_stream_;
    std::uint64_t window = std::uint64_t{s.inflight} * s.packet;
    while (s.sent < s.total && s.sent - s.acked < window) {
        std::uint32_t n = std::min(s.packet, s.total - s.sent);
        send_frame(flash_.read(s.address + s.sent, n), at_us);
        s.sent += n;
    }
    // The digest waits until everything is acknowledged, not merely sent. An empty read gets there
    // on the first call.
    if (s.acked == s.total) {
        Md5Digest digest = md5(flash_.data() + s.address, s.total);
        if (config_.faults.corrupt_md5)
            digest[0] ^= 0xFF;
        send_frame(Bytes(digest.begin(), digest.end()), at_us);
        s.active = false;
    }
}

// An acknowledgement is a little-endian total of bytes received so far, not a packet count. False
// means the frame is not four bytes long and was not handled; a bad count still returns true.
bool VirtualChip::take_ack(const Bytes &frame, std::uint64_t at_us) {
    if (frame.size() != 4)
        return false;
    std::uint32_t count =
        frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
    // The total must grow and cannot pass what was sent, so repeating an acknowledgement also ends
    // the read.
    if (count <= read_stream_.acked || count > read_stream_.sent) {
        read_stream_.active = false; // a confused host: the stub gives up the read
        return true;
    }
    read_stream_.acked = count;
    stream_read(at_us);
    return true;
}

} // namespace vchip

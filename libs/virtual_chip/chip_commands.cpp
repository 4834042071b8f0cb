/* Dispatch, and the commands that touch neither flash nor RAM. */
#include "virtual_chip.h"

#include "chip_opcodes.h"

#include <algorithm>

namespace vchip {

namespace {

// sync() accepts a body only when it is these four bytes followed by 32 filler bytes, 36 in all.
constexpr std::uint8_t sync_pattern_head[] = {0x07, 0x07, 0x12, 0x20};
constexpr std::size_t sync_pattern_size = 36;
constexpr std::uint8_t sync_filler = 0x55;
constexpr std::size_t security_flags_size = 4;
constexpr std::size_t key_purposes_size = 8; // crypt count and seven key purposes
constexpr std::uint32_t c2_rom_assumed_xtal_mhz = 40;
constexpr std::uint32_t c2_low_xtal_mhz = 26;

// Appends the word low byte first, whatever the host's own byte order: 0x12345678 goes out as 78
// 56 34 12.
void put_u32(Bytes &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace

// Routes on opcode and mode. A case whose command the current mode or chip kind lacks breaks out
// of the switch, so it gets the same invalid_command answer as an unknown opcode. Handlers don't
// send anything: they return a Reply and may set after_ for what follows it. Only write_reg needs
// at_us, for the watchdog.
VirtualChip::Reply VirtualChip::dispatch(const Request &request, std::uint64_t at_us) {
    bool stub = mode_ == ChipMode::stub;
    switch (request.opcode) {
    case op_sync:
        return sync(request);
    case op_read_reg:
        return read_reg(request);
    case op_write_reg:
        return write_reg(request, at_us);
    case op_change_baudrate:
        return change_baudrate(request);
    case op_get_security_info:
        if (!stub)
            return security_info();
        break;
    case op_spi_attach:
        return spi_attach(request);
    case op_spi_set_params:
        return spi_set_params(request);
    case op_flash_begin:
        return flash_begin(request);
    case op_flash_data:
        return flash_data(request);
    case op_flash_end:
        return flash_end(request);
    // The ROM and the stub read flash through different opcodes: this one answers with the bytes
    // in its reply, while op_read_flash_stub starts a stream.
    case op_read_flash_rom:
        if (!stub)
            return read_flash_rom(request);
        break;
    case op_flash_defl_begin:
    case op_flash_defl_data:
    case op_flash_defl_end:
        // The ESP8266 ROM has no inflater.
        if (stub || config_.kind != ChipKind::esp8266)
            return request.opcode == op_flash_defl_begin  ? flash_defl_begin(request)
                   : request.opcode == op_flash_defl_data ? flash_defl_data(request)
                                                          : flash_defl_end(request);
        break;
    case op_spi_flash_md5:
        // Nor a digest.
        if (stub || config_.kind != ChipKind::esp8266)
            return flash_md5(request);
        break;
    case op_erase_flash:
        if (stub)
            return erase_flash();
        break;
    case op_erase_region:
        if (stub)
            return erase_region(request);
        break;
    case op_read_flash_stub:
        if (stub)
            return read_flash_stub(request);
        break;
    case op_mem_begin:
        return mem_begin(request);
    case op_mem_data:
        return mem_data(request);
    case op_mem_end:
        return mem_end(request);
    default:
        break;
    }
    return Reply{Failure::invalid_command, 0, {}};
}

VirtualChip::Reply VirtualChip::sync(const Request &request) {
    const Bytes &body = request.body;
    // The size test must come first: the two scans after it rely on the body being at least as
    // long as the head.
    bool intact =
        body.size() == sync_pattern_size &&
        std::equal(std::begin(sync_pattern_head), std::end(sync_pattern_head), body.begin()) &&
        std::all_of(body.begin() + sizeof sync_pattern_head, body.end(),
                    [](std::uint8_t b) { return b == sync_filler; });
    Reply reply;
    // A garbled SYNC does not synchronise the ROM: it stays quiet.
    reply.unanswered = !intact;
    return reply;
}

VirtualChip::Reply VirtualChip::read_reg(const Request &request) {
    if (request.body.size() != 4)
        return Reply{Failure::bad_length, 0, {}};
    return Reply{Failure::none, registers_.read(request.word(0)), {}};
}

VirtualChip::Reply VirtualChip::write_reg(const Request &request, std::uint64_t at_us) {
    if (request.body.size() != 16)
        return Reply{Failure::bad_length, 0, {}};
    registers_.write(request.word(0), request.word(1), request.word(2));
    // The watchdog sees the same write with the masked-out bits cleared, and gets the time along
    // with it.
    watchdog_.write(request.word(0), request.word(1) & request.word(2), at_us);
    return Reply{};
}

// Only records the new rate in next_baud_; the switch is left to after_, so that this answer is
// not tied to the new rate. On an ESP32-C2 ROM with a 26 MHz crystal, a request for 115200 gives
// 115200 * 26 / 40 = 74880. The product is taken in 64 bits so that a large rate cannot wrap.
VirtualChip::Reply VirtualChip::change_baudrate(const Request &request) {
    if (request.body.size() != 8)
        return Reply{Failure::bad_length, 0, {}};
    std::uint32_t new_rate = request.word(0);
    std::uint32_t old_rate = request.word(1);
    if (mode_ == ChipMode::stub) {
        next_baud_ = new_rate;
    } else if (old_rate != 0) {
        // The ROM takes a non-zero second word as a raw divider: the line is garbled.
        next_baud_ = 0;
    } else if (config_.kind == ChipKind::esp32c2 && config_.xtal_26mhz) {
        // The ROM divides as if its crystal ran at 40 MHz.
        next_baud_ = static_cast<std::uint32_t>(std::uint64_t{new_rate} * c2_low_xtal_mhz /
                                                c2_rom_assumed_xtal_mhz);
    } else {
        next_baud_ = new_rate;
    }
    after_ = AfterAnswer::change_baud;
    return Reply{};
}

// The configured variant wins over the kind's own. The answer has 12 bytes (flags 4, crypt count
// 1, key purposes 7), and full20 adds the chip id and the eco version for 20.
VirtualChip::Reply VirtualChip::security_info() {
    const ChipFacts &facts = chip_facts(config_.kind);
    SecurityInfo variant = config_.security_info.value_or(facts.security_info);
    if (variant == SecurityInfo::none)
        return Reply{Failure::invalid_command, 0, {}};
    Reply reply;
    put_u32(reply.data, config_.security_flags);
    reply.data.push_back(config_.flash_crypt_cnt);
    // Five bytes are present here; growing to 12 fills the seven key purposes with zeros and puts
    // the chip id at its fixed place.
    reply.data.resize(security_flags_size + key_purposes_size, 0);
    if (variant == SecurityInfo::full20) {
        put_u32(reply.data, config_.chip_id.value_or(facts.chip_id));
        put_u32(reply.data, config_.eco_version);
    }
    return reply;
}

VirtualChip::Reply VirtualChip::spi_attach(const Request &request) {
    // The body length depends on who is listening: one word for the stub, two for the ROM. The
    // flag set below is what the ROM's flash writes and reads require.
    std::size_t expected = mode_ == ChipMode::stub ? 4 : 8;
    if (request.body.size() != expected)
        return Reply{Failure::bad_length, 0, {}};
    flash_attached_ = true;
    return Reply{};
}

} // namespace vchip

/*
 * Keeps register words in a sparse map that is filled from the chip's facts and the configuration.
 * Plain registers just store what is written. A write of the start bit to the SPI command register
 * runs the flash command at once, while later reads of that register can still report it as busy.
 */
#include "register_file.h"

namespace vchip {

namespace {

constexpr std::uint32_t c2_divider_40mhz = 347;
constexpr std::uint32_t c2_divider_26mhz = 226;
constexpr std::uint32_t spi_usr_initial = 0x80000040;
constexpr std::uint32_t spi_usr2_initial = 0x70000003;
constexpr std::uint32_t usr2_command_mask = 0xFF;
constexpr std::uint32_t miso_length_mask = 0xFFFFFF;
constexpr int esp8266_miso_shift = 8;
constexpr std::uint32_t esp8266_miso_mask = 0x1FF;
constexpr int busy_forever = -1;

// An explicit value in the configuration wins over an indexed one from the chip's facts. An index
// past the list gives 0, which covers a chip with an empty list such as the esp32p4.
std::uint32_t magic_of(const ChipConfig &config, const ChipFacts &facts) {
    if (config.magic_value)
        return *config.magic_value;
    if (config.magic_index < facts.magic_values.size())
        return facts.magic_values[config.magic_index];
    return 0;
}

} // namespace

RegisterFile::RegisterFile(const ChipConfig &config)
    : kind_(config.kind), spi_(chip_facts(config.kind).spi), jedec_id_(config.jedec_id),
      busy_polls_(config.spi_busy_polls) {
    const ChipFacts &facts = chip_facts(kind_);
    words_[chip_detect_register] = magic_of(config, facts);
    if (kind_ == ChipKind::esp32p4)
        words_[p4_detect_register] = p4_detect_value | config.p4_detect_top_bits;
    if (kind_ == ChipKind::esp32c2)
        words_[c2_uart_divider_register] = config.xtal_26mhz ? c2_divider_26mhz : c2_divider_40mhz;
    if (facts.efuse_base != 0) {
        const std::uint8_t *mac = config.mac;
        std::uint32_t mac_word = facts.efuse_base + facts.mac_efuse_offset;
        // The last four MAC bytes fill the first word and the first two the low half of the next.
        // 24:0A:C4:01:02:03 becomes 0xC4010203 and 0x0000240A.
        words_[mac_word] = std::uint32_t{mac[2]} << 24 | mac[3] << 16 | mac[4] << 8 | mac[5];
        words_[mac_word + 4] = mac[0] << 8 | mac[1];
    }
    words_[spi_.usr] = spi_usr_initial;
    words_[spi_.usr2] = spi_usr2_initial;
    // These come last so that configured values override the defaults above.
    for (const auto &[address, value] : config.registers)
        words_[address] = value;
}

std::uint32_t RegisterFile::peek(std::uint32_t address) const {
    auto it = words_.find(address);
    return it == words_.end() ? 0 : it->second;
}

std::uint32_t RegisterFile::read(std::uint32_t address) {
    // With a count of 2, two reads show the start bit and the third shows it clear; with -1 it
    // never clears. Only read() uses up the count, peek() does not.
    if (address == spi_.cmd && (busy_left_ > 0 || busy_left_ == busy_forever)) {
        if (busy_left_ > 0)
            --busy_left_;
        return peek(address) | spi_cmd_usr;
    }
    return peek(address);
}

void RegisterFile::write(std::uint32_t address, std::uint32_t value, std::uint32_t mask) {
    // Only the bits set in the mask change; the others keep their old value.
    std::uint32_t merged = (peek(address) & ~mask) | (value & mask);
    if (address == spi_.cmd && (merged & spi_cmd_usr)) {
        // Stored without the start bit, since the busy count alone decides whether a read shows
        // it.
        words_[address] = merged & ~spi_cmd_usr;
        run_user_command();
        return;
    }
    words_[address] = merged;
}

std::uint32_t RegisterFile::miso_bits() const {
    if (!(peek(spi_.usr) & spi_usr_miso))
        return 0;
    // The esp8266 keeps the length in bits 8 to 16 of usr1, the other kinds in a register of its
    // own. Both hold the length minus one, so a stored 23 means 24 bits.
    if (kind_ == ChipKind::esp8266)
        return ((peek(spi_.usr1) >> esp8266_miso_shift) & esp8266_miso_mask) + 1;
    return (peek(spi_.miso_dlen) & miso_length_mask) + 1;
}

void RegisterFile::run_user_command() {
    busy_left_ = busy_polls_;
    // Other commands only restart the busy count and leave w0 as it was.
    if ((peek(spi_.usr2) & usr2_command_mask) != spi_flash_read_id)
        return;
    std::uint32_t bits = miso_bits();
    // Shifting by 32 would be undefined, hence the separate case. For 24 bits the mask is
    // 0xFFFFFF; with no read phase it is 0, and so is w0.
    std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    words_[spi_.w0] = jedec_id_ & mask;
}

} // namespace vchip

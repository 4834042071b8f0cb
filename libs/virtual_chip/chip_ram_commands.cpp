/* RAM loads, and the start of the flasher stub once its segments are in place. */
#include "virtual_chip.h"

#include "chip_opcodes.h"

#include <algorithm>

namespace vchip {

VirtualChip::Reply VirtualChip::mem_begin(const Request &request) {
    if (request.body.size() != 16)
        return Reply{Failure::bad_length, 0, {}};
    ram_load_ = RamLoad{true, request.word(3), request.word(0), request.word(1), request.word(2),
                        0,    std::nullopt};
    // The whole segment is allocated now, zero-filled, so that mem_data() can copy blocks into
    // place; a new load at the same offset replaces the old bytes.
    ram_[ram_load_.offset] = Bytes(ram_load_.total, 0);
    return Reply{};
}

VirtualChip::Reply VirtualChip::mem_data(const Request &request) {
    const DataBlock block = data_block(request);
    if (block.failure != Failure::none)
        return Reply{block.failure, 0, {}};
    const std::uint32_t size = block.size;
    const std::uint32_t sequence = block.sequence;
    const std::uint8_t *payload = block.payload;
    RamLoad &load = ram_load_;
    if (!load.active)
        return Reply{Failure::not_in_flash_mode, 0, {}};
    if (size > load.block_size)
        return Reply{Failure::bad_block, 0, {}};
    // Blocks may be shorter than block_size, but none may end past the total. With 0x1800-byte
    // blocks and a total of 0x2000, block 1 starts at 0x1800 and holds at most 0x800.
    std::uint64_t at = std::uint64_t{sequence} * load.block_size;
    if (sequence >= load.blocks || at + size > load.total)
        return Reply{Failure::too_much_data, 0, {}};
    // Must come before the count below: adding a repeat to received would spoil the comparison
    // with total.
    if (load.last_sequence == sequence)
        return Reply{}; // a repeat whose first answer was lost
    std::copy(payload, payload + size, ram_[load.offset].begin() + at);
    load.last_sequence = sequence;
    load.received += size;
    if (load.received == load.total)
        loaded_segments_.push_back({load.offset, load.total});
    return Reply{};
}

VirtualChip::Reply VirtualChip::mem_end(const Request &request) {
    if (request.body.size() != 8)
        return Reply{Failure::bad_length, 0, {}};
    ram_load_.active = false;
    // Zero asks to run at the entry in the second word; otherwise the loader stays.
    if (request.word(0) == 0)
        after_ = stub_loaded(request.word(1)) ? AfterAnswer::greet : AfterAnswer::get_lost;
    return Reply{};
}

// Both of the stub's segments must have been loaded with exactly the table's address and size, in
// either order, and the entry must match. A table entry of zero never matches, even when the host
// asks for zero.
bool VirtualChip::stub_loaded(std::uint32_t entry) const {
    const StubLayout &stub = chip_facts(config_.kind).stub;
    if (!config_.stub_support || stub.entry == 0 || entry != stub.entry)
        return false;
    auto loaded = [this](const StubSegment &segment) {
        return std::any_of(
            loaded_segments_.begin(), loaded_segments_.end(),
            [&](const StubSegment &s) { return s.addr == segment.addr && s.size == segment.size; });
    };
    return loaded(stub.segments[0]) && loaded(stub.segments[1]);
}

} // namespace vchip

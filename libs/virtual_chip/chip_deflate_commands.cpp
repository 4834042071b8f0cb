/* The compressed write of the ROM and the stub: FLASH_DEFL_BEGIN erases, each FLASH_DEFL_DATA
 * packet is inflated and its bytes programmed before the answer, FLASH_DEFL_END closes. The
 * ROM takes BEGIN's first word as the size to erase and writes whatever the stream holds; the
 * stub takes it as the exact inflated size and refuses a stream that yields more or less.
 * The ROM programs what each packet yields. The stub inflates into a 32 KiB circular
 * dictionary and programs up to the last flash page boundary its bytes reach, the rest with
 * the next packet's: everything at the stream's end and before the dictionary wraps. */
#include "virtual_chip.h"

#include "chip_opcodes.h"
#include "flash_timing.h"

#include <algorithm>

namespace vchip {

namespace {

constexpr std::uint64_t stub_dictionary_size = 0x8000;

/** How many of the pending bytes, from `at` on, fill pages up to the last page boundary that
 *  `reach` passes. */
std::size_t up_to_page_boundary(std::uint64_t at, std::uint64_t reach) {
    const std::uint64_t boundary = reach / flash_page_size * flash_page_size;
    return boundary > at ? static_cast<std::size_t>(boundary - at) : 0;
}

} // namespace

bool VirtualChip::program_pending(DeflateWrite &w, std::size_t count, std::uint64_t *busy_us) {
    if (count == 0)
        return true;
    const std::uint64_t at = w.offset + w.inflated - w.pending.size();
    if (!program(at, w.pending.data(), static_cast<std::uint32_t>(count), busy_us))
        return false;
    w.pending.erase(w.pending.begin(), w.pending.begin() + static_cast<long>(count));
    return true;
}

VirtualChip::Reply VirtualChip::flash_defl_begin(const Request &request) {
    const BeginFields fields = begin_fields(request);
    if (fields.failure != Failure::none)
        return Reply{fields.failure, 0, {}};
    Reply reply;
    reply.busy_us = erase_for_begin(fields.offset, fields.size);
    defl_write_ = DeflateWrite{true,
                               fields.offset,
                               fields.size,
                               fields.packets,
                               fields.packet_size,
                               0,
                               {},
                               std::nullopt,
                               std::make_unique<StreamInflater>()};
    return reply;
}

VirtualChip::Reply VirtualChip::flash_defl_data(const Request &request) {
    const DataBlock block = data_block(request);
    if (block.failure != Failure::none)
        return Reply{block.failure, 0, {}};
    DeflateWrite &w = defl_write_;
    if (!w.active)
        return Reply{Failure::not_in_flash_mode, 0, {}};
    if (block.size > w.packet_size)
        return Reply{Failure::bad_block, 0, {}};
    if (block.sequence >= w.packets)
        return Reply{Failure::too_much_data, 0, {}};
    // A repeat of the packet just inflated: its first answer was lost on the way.
    if (w.last_sequence == block.sequence)
        return Reply{};
    // The stream can only be taken in order.
    if (block.sequence != (w.last_sequence ? *w.last_sequence + 1 : 0))
        return Reply{Failure::bad_block, 0, {}};
    if (w.failure != Failure::none)
        return Reply{w.failure, 0, {}};

    const bool stub = mode_ == ChipMode::stub;
    Reply reply;
    Failure refusal = Failure::none;
    auto rom_sink = [&](const std::uint8_t *out, std::size_t n) {
        if (!program(w.offset + w.inflated, out, static_cast<std::uint32_t>(n), &reply.busy_us)) {
            refusal = Failure::failed_write;
            return false;
        }
        w.inflated += n;
        return true;
    };
    auto stub_sink = [&](const std::uint8_t *out, std::size_t n) {
        if (w.inflated + n > w.size) {
            refusal = Failure::too_much_data;
            return false;
        }
        while (n > 0) {
            const std::size_t room =
                static_cast<std::size_t>(stub_dictionary_size - w.inflated % stub_dictionary_size);
            const std::size_t take = std::min(n, room);
            w.pending.insert(w.pending.end(), out, out + take);
            w.inflated += take;
            out += take;
            n -= take;
            if (w.inflated % stub_dictionary_size == 0 &&
                !program_pending(w, w.pending.size(), &reply.busy_us)) {
                refusal = Failure::failed_write;
                return false;
            }
        }
        return true;
    };
    // The ROM leaves its write at a failure; the stub stays in it, failing every repeat alike.
    auto fail = [&](Failure failure) {
        if (stub)
            w.failure = failure;
        else
            w.active = false;
        return Reply{failure, 0, {}};
    };
    const StreamInflater::Result result =
        stub ? w.inflater->feed(block.payload, block.size, stub_sink)
             : w.inflater->feed(block.payload, block.size, rom_sink);
    switch (result) {
    case StreamInflater::Result::corrupt:
        return fail(Failure::inflate_error);
    case StreamInflater::Result::refused:
        return fail(refusal);
    case StreamInflater::Result::more:
    case StreamInflater::Result::done:
        break;
    }
    const std::size_t ready =
        result == StreamInflater::Result::done
            ? w.pending.size()
            : up_to_page_boundary(w.offset + w.inflated - w.pending.size(), w.offset + w.inflated);
    if (!program_pending(w, ready, &reply.busy_us))
        return fail(Failure::failed_write);
    w.last_sequence = block.sequence;
    return reply;
}

VirtualChip::Reply VirtualChip::flash_defl_end(const Request &request) {
    // One word (0 reboot, 1 run the application), or none to stay in the loader.
    if (request.body.size() != 0 && request.body.size() != 4)
        return Reply{Failure::bad_length, 0, {}};
    const DeflateWrite &w = defl_write_;
    const bool complete = w.active && w.inflater->finished() && w.inflated == w.size;
    const bool was_active = w.active;
    defl_write_ = {};
    if (mode_ == ChipMode::stub && !complete)
        return Reply{was_active ? Failure::not_enough_data : Failure::not_in_flash_mode, 0, {}};
    if (request.body.size() == 4)
        after_ = AfterAnswer::start_application;
    return Reply{};
}

} // namespace vchip

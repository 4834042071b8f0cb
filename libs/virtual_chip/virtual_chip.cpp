/*
 * Plays the chip's side of the serial link on a clock that the caller supplies. Received bytes are
 * timed, decoded into frames, checked as requests and dispatched; answers go to the output line
 * with the time at which they may leave. The mode decides what happens to input: ROM and stub take
 * commands, a started application echoes, and a lost or held chip ignores them. Configured faults
 * act at set points along this path. A change of mode or speed that a command asks for waits until
 * its answer is queued.
 */
#include "virtual_chip.h"

#include "chip_opcodes.h"

#include <algorithm>
#include <utility>

namespace vchip {

namespace {

constexpr std::size_t max_request_frame = 0x10000;
constexpr std::uint32_t ms_to_us = 1000;
constexpr std::uint8_t garbage_seed = 0x3D;
constexpr std::uint8_t overlong_filler = 0x5A;
constexpr std::uint8_t broken_escape_follower = 0x01;
constexpr std::size_t rom_status_bytes = 2;
constexpr std::size_t esp32_rom_status_bytes = 4;
constexpr int sync_answers = 8;
constexpr std::uint8_t stale_opcode_flip = 0x40;
constexpr std::uint8_t unnamed_error = 0x01;
constexpr std::uint8_t corrupt_flip = 0x01;
constexpr std::uint32_t esp32_rom_flash_size = 2u << 20;

void put_u16(Bytes &out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes &out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

Bytes garbage(std::size_t count) {
    Bytes out;
    std::uint8_t x = garbage_seed;
    while (out.size() < count) {
        // Starting from 0x3D, the first byte is 0x3D * 5 + 17 = 322, cut to 0x42.
        x = static_cast<std::uint8_t>(x * 5 + 17);
        // A delimiter in the garbage would open or close a frame at the receiver, so it is left
        // out.
        if (x != slip_end)
            out.push_back(x);
    }
    return out;
}

} // namespace

std::uint32_t VirtualChip::Request::word(std::size_t index) const {
    std::size_t at = 4 * index;
    // A word that is missing or cut short reads as 0, so a caller that must tell the two apart has
    // to check the body's size itself.
    if (at + 4 > body.size())
        return 0;
    return body[at] | body[at + 1] << 8 | body[at + 2] << 16 |
           static_cast<std::uint32_t>(body[at + 3]) << 24;
}

VirtualChip::DataBlock VirtualChip::data_block(const Request &request) {
    constexpr std::size_t data_fields_size = 16;
    if (request.body.size() < data_fields_size)
        return DataBlock{Failure::bad_length};
    // The payload points into the request's body, so the block must not outlive the request.
    DataBlock block{Failure::none, request.word(0), request.word(1),
                    request.body.data() + data_fields_size};
    // The size given in the fields must match the bytes that really came. Checking it first also
    // keeps the checksum from running past the body.
    if (request.body.size() - data_fields_size != block.size)
        return DataBlock{Failure::bad_length};
    if (payload_checksum(block.payload, block.size) != request.checksum)
        return DataBlock{Failure::bad_checksum};
    return block;
}

// The members are built from config_, because the parameter has been moved from. The closing
// reset() sets the remaining state, so a new chip and a reset one start alike.
VirtualChip::VirtualChip(ChipConfig config)
    : config_(std::move(config)), flash_(config_.flash_size, config_.flash_seed),
      registers_(config_), watchdog_(config_.kind),
      application_(chip_facts(config_.kind).name, config_.crash_after), decoder_(max_request_frame),
      baud_(config_.initial_baud) {
    reset();
}

// Puts the chip back into its ROM at the initial speed and drops queued output, a half-received
// frame, transfers in progress and an armed watchdog. The flash keeps its content. The fault
// counters start again at 0, so a counted fault can strike again after a reset.
void VirtualChip::reset() {
    registers_ = RegisterFile(config_);
    watchdog_ = RtcWatchdog(config_.kind);
    output_.clear();
    decoder_.reset();
    mode_ = ChipMode::rom;
    baud_ = config_.initial_baud;
    output_.set_rate(baud_, config_.pace_baud);
    flash_attached_ = stopped_ = false;
    after_ = AfterAnswer::nothing;
    data_blocks_ = failures_sent_ = hit_candidates_ = 0;
    flash_write_ = {};
    defl_write_ = {};
    // The ESP32 ROM takes a 2 MiB flash until SPI_SET_PARAMS says otherwise.
    rom_flash_size_ = config_.kind == ChipKind::esp32 ? esp32_rom_flash_size : config_.flash_size;
    ram_load_ = {};
    read_stream_ = {};
    loaded_segments_.clear();
    ram_.clear();
}

void VirtualChip::start_application() {
    // This has to come first, since it sets the mode to rom.
    reset();
    mode_ = ChipMode::application;
    application_.boot();
}

void VirtualChip::fire_watchdog(std::uint64_t now_us) {
    const std::optional<std::uint64_t> fires = watchdog_.fires_at_us();
    // The restart replaces the watchdog with an unarmed one, so a deadline fires only once.
    if (fires && now_us >= *fires)
        start_application();
}

void VirtualChip::advance(std::uint64_t now_us) {
    fire_watchdog(now_us);
    if (mode_ == ChipMode::application)
        application_.advance(now_us, flash_, output_);
}

std::optional<std::uint64_t> VirtualChip::next_due_us() const {
    if (mode_ != ChipMode::application)
        return std::nullopt;
    return application_.next_due_us();
}

void VirtualChip::hold_in_reset() {
    reset();
    mode_ = ChipMode::held;
}

// The watchdog comes first, as its reset may have started the application before these bytes
// arrived. Otherwise each byte gets its own arrival time, and a complete frame is handled at the
// time of its last byte.
void VirtualChip::receive(const std::uint8_t *data, std::size_t size, std::uint64_t now_us) {
    fire_watchdog(now_us);
    if (mode_ == ChipMode::application) {
        // Output that is due by now is queued ahead of the echo.
        advance(now_us);
        application_.echo(Bytes(data, data + size), now_us, output_);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Arrival times count from the start of each run of bytes on the line, so that whole
        // microseconds per byte do not add up to a faster line (6 instead of 6.67 us at 1500000).
        if (now_us >= in_clock_us_ || baud_ != in_run_baud_) {
            // After a speed change in mid-run, the new run begins where the old one ended.
            in_run_start_us_ = std::max(now_us, in_clock_us_);
            in_run_bytes_ = 0;
            in_run_baud_ = baud_;
        }
        ++in_run_bytes_;
        in_clock_us_ =
            in_run_start_us_ + (config_.pace_baud ? line_time_us(in_run_bytes_, baud_) : 0);
        if (decoder_.feed(data[i]))
            handle_frame(decoder_.frame(), in_clock_us_);
    }
}

void VirtualChip::handle_frame(const Bytes &frame, std::uint64_t at_us) {
    if (stopped_ || mode_ == ChipMode::lost || mode_ == ChipMode::application ||
        mode_ == ChipMode::held)
        return;
    // During a flash read a frame is first offered as an acknowledgement. One that is not taken as
    // such ends the stream and is then treated as a command.
    if (read_stream_.active && take_ack(frame, at_us))
        return;
    read_stream_.active = false;
    // Frames too short for a header or with the wrong direction byte get no answer at all.
    if (frame.size() < header_size || frame[0] != request_direction)
        return;
    // Called once per frame, since each call with the chosen opcode counts as a candidate.
    const LineHit hit = line_hit(frame[1]);
    if (hit == LineHit::lose_request)
        return;
    Request request{frame[1],
                    static_cast<std::uint32_t>(frame[4] | frame[5] << 8 | frame[6] << 16 |
                                               static_cast<std::uint32_t>(frame[7]) << 24),
                    Bytes(frame.begin() + header_size, frame.end())};
    // The flip leaves the length unchanged, so it does not trip the size check below; only a check
    // of the content can notice it.
    if (hit == LineHit::corrupt_request && !request.body.empty())
        request.body.back() ^= corrupt_flip;
    // Little-endian: the bytes 10 04 mean 0x0410, or 1040 bytes of body.
    std::uint32_t size_field = frame[2] | frame[3] << 8;
    if (size_field != request.body.size()) {
        answer(request, Reply{}, at_us, error_code(Failure::bad_length));
        return;
    }
    handle_request(request, at_us, hit == LineHit::lose_answer);
}

LineHit VirtualChip::line_hit(std::uint8_t opcode) {
    const Faults &faults = config_.faults;
    if (faults.line_hit == LineHit::none || opcode != faults.hit_opcode)
        return LineHit::none;
    // Only the candidate whose number equals hit_nth is hit; the ones before and after it pass
    // normally.
    return ++hit_candidates_ == faults.hit_nth ? faults.line_hit : LineHit::none;
}

// Runs one well-framed request. An injected failure replaces the command, so the command has no
// effect; otherwise it is carried out and answered after the configured latency plus its own busy
// time. Losing the answer does not undo the command.
void VirtualChip::handle_request(const Request &request, std::uint64_t at_us, bool lose_answer) {
    const Faults &faults = config_.faults;
    std::uint64_t answer_at = at_us + std::uint64_t{faults.latency_ms} * ms_to_us;
    if (inject_failure(request, answer_at))
        return;
    Reply reply = dispatch(request, at_us);
    answer_at += reply.busy_us;
    bool drop = reply.unanswered || lose_answer;
    if (request.opcode == op_flash_data) {
        // Blocks are counted whether or not they are answered. The count is already 1 for the
        // first block, so a drop_data_answer of 0 drops none.
        ++data_blocks_;
        drop = drop || data_blocks_ == faults.drop_data_answer;
    }
    if (!drop)
        answer(request, reply, answer_at, error_code(reply.failure));
    // A sync gets eight equal answers. One has been sent above, so the loop starts at 1; losing
    // the answer loses all eight.
    if (request.opcode == op_sync && !drop)
        for (int i = 1; i < sync_answers; ++i)
            answer(request, reply, answer_at, 0);
    // Set only after answering, because a stale answer needs the opcode of the command before.
    last_opcode_ = request.opcode;
    // Runs even when the answer was dropped: the chip has still changed its speed or mode.
    run_after_answer(answer_at);
    // The block that reaches the limit is still answered; from then on handle_frame ignores
    // everything until a reset.
    if (faults.stop_after_blocks != 0 && data_blocks_ >= faults.stop_after_blocks)
        stopped_ = true;
}

bool VirtualChip::inject_failure(const Request &request, std::uint64_t at_us) {
    const Faults &faults = config_.faults;
    if (!faults.fail_opcode || *faults.fail_opcode != request.opcode)
        return false;
    // A fail_times of 0 sets no limit; 2 fails the first two matching requests and lets the third
    // through.
    if (faults.fail_times != 0 && failures_sent_ >= faults.fail_times)
        return false;
    ++failures_sent_;
    answer(request, Reply{}, at_us, faults.error_code == 0 ? unnamed_error : faults.error_code);
    last_opcode_ = request.opcode;
    return true;
}

// The faults can force four bytes in any mode. Otherwise only a chip whose facts say so uses four,
// and only in ROM mode, so starting the stub brings it back to two.
std::size_t VirtualChip::status_bytes() const {
    bool four = config_.faults.four_status_bytes ||
                (mode_ == ChipMode::rom && chip_facts(config_.kind).four_status_bytes_in_rom);
    return four ? esp32_rom_status_bytes : rom_status_bytes;
}

void VirtualChip::answer(const Request &request, const Reply &reply, std::uint64_t at_us,
                         std::uint8_t error) {
    const Faults &faults = config_.faults;
    if (faults.silent)
        return;
    std::size_t status = status_bytes();
    Bytes body{response_direction, request.opcode};
    put_u16(body, static_cast<std::uint32_t>(reply.data.size() + status));
    // An error answer carries neither value nor data, only the status.
    put_u32(body, error ? 0 : reply.value);
    if (!error)
        body.insert(body.end(), reply.data.begin(), reply.data.end());
    body.push_back(error ? 1 : 0);
    body.push_back(error);
    // The flag and the code are the first two status bytes and zeros fill the rest: error 0x05
    // with four bytes is 01 05 00 00.
    body.resize(body.size() + status - rom_status_bytes, 0);
    // Added after the size field was set, so the frame is longer than it claims.
    body.resize(body.size() + faults.overlong_bytes, overlong_filler);

    if (faults.stale != StaleAnswer::none) {
        // The altered copy goes out before the real answer, so a host must skip it and read on.
        // When the last command had the same opcode, one bit is flipped instead: 0x08 becomes
        // 0x48.
        Bytes stale = body;
        if (faults.stale == StaleAnswer::wrong_direction)
            stale[0] = request_direction;
        else
            // A late answer to the command before, or to one that was never sent.
            stale[1] = last_opcode_ != request.opcode
                           ? last_opcode_
                           : static_cast<std::uint8_t>(request.opcode ^ stale_opcode_flip);
        send_frame(stale, at_us);
    }
    send_frame(body, at_us);
}

void VirtualChip::send_frame(const Bytes &body, std::uint64_t at_us) {
    const Faults &faults = config_.faults;
    // Tested here as well, because the greeting does not pass through answer().
    if (faults.silent)
        return;
    Bytes line = garbage(faults.garbage_bytes);
    Bytes frame = slip_encode(body);
    // Inserted after the encoding and behind the opening delimiter. Put in before, the encoder
    // would escape the 0xDB and the frame would be valid.
    if (faults.invalid_escape)
        frame.insert(frame.begin() + 1, {slip_esc, broken_escape_follower});
    line.insert(line.end(), frame.begin(), frame.end());
    output_.send(line, at_us, std::uint64_t{faults.split_gap_ms} * ms_to_us);
}

// Carries out what a command left for after its answer. The step is cleared before it runs, so it
// happens once and cannot carry over to the next command.
void VirtualChip::run_after_answer(std::uint64_t at_us) {
    AfterAnswer next = after_;
    after_ = AfterAnswer::nothing;
    switch (next) {
    case AfterAnswer::nothing:
        break;
    case AfterAnswer::start_application:
        // The answer is on its way: the restart keeps the output line, at the reset's speed.
        mode_ = ChipMode::application;
        baud_ = config_.initial_baud;
        output_.set_rate(baud_, config_.pace_baud);
        application_.boot();
        break;
    case AfterAnswer::get_lost:
        mode_ = ChipMode::lost;
        break;
    case AfterAnswer::greet:
        // The mode changes only here, so the answer to the command that started the stub still has
        // the ROM's status length and error codes.
        mode_ = ChipMode::stub;
        if (config_.greeting)
            send_frame(Bytes(config_.greeting->begin(), config_.greeting->end()), at_us);
        break;
    case AfterAnswer::start_stream:
        stream_read(at_us);
        break;
    case AfterAnswer::change_baud:
        // The answer is already queued with the old speed stored in each byte, so only what
        // follows goes out at the new one.
        baud_ = next_baud_;
        output_.set_rate(baud_, config_.pace_baud);
        break;
    }
}

// Picks the code by failure and mode. The table is indexed by the enum's value, so its rows must
// keep the order of Failure. A bad checksum, for example, is 0x07 from the ROM and 0xC1 from the
// stub.
std::uint8_t VirtualChip::error_code(Failure failure) const {
    struct Codes {
        std::uint8_t rom, stub;
    };
    static constexpr Codes codes[] = {
        {0x00, 0x00}, // none
        {0x05, 0xC3}, // invalid_command
        {0x06, 0xC0}, // bad_length
        {0x07, 0xC1}, // bad_checksum
        {0x06, 0xC2}, // bad_block
        {0x06, 0xC6}, // not_in_flash_mode
        {0x06, 0xC9}, // too_much_data
        {0x08, 0xC4}, // failed_write
        {0x09, 0xC4}, // failed_read
        {0x0A, 0xC0}, // read_length
        {0x0B, 0xC7}, // inflate_error
        {0x06, 0xC8}, // not_enough_data
    };
    const Codes &c = codes[static_cast<std::size_t>(failure)];
    return mode_ == ChipMode::stub ? c.stub : c.rom;
}

} // namespace vchip

/* A chip's serial bootloader (ROM, and the flasher stub once loaded) at the frame level,
 * with a register file, RAM and a NOR flash, and misbehaviour on request. It is fed the
 * host's bytes with the time they arrive and queues its answers on its output line with the
 * time each byte arrives at the host; the caller's clock is the only clock. */
#pragma once

#include "application.h"
#include "chip_config.h"
#include "flash_memory.h"
#include "output_line.h"
#include "register_file.h"
#include "rtc_watchdog.h"
#include "slip_codec.h"
#include "stream_inflater.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vchip {

enum class ChipMode : std::uint8_t {
    rom,         ///< the ROM serial bootloader answers
    stub,        ///< the flasher stub answers
    lost,        ///< jumped to code that is no stub: silent until reset
    application, ///< runs its application after a reset (see Application) until reset
    held,        ///< held in reset by its EN pin: silent until released
};

/** Why a command failed; turned into the ROM's or the stub's error code. */
enum class Failure : std::uint8_t {
    none,
    invalid_command,
    bad_length,
    bad_checksum,
    bad_block,
    not_in_flash_mode,
    too_much_data,
    failed_write,
    failed_read,
    read_length,
    inflate_error,
    not_enough_data,
};

class VirtualChip {
  public:
    explicit VirtualChip(ChipConfig config);

    /** Bytes from the host that have fully arrived at `now_us`. */
    void receive(const std::uint8_t *data, std::size_t size, std::uint64_t now_us);
    OutputLine &output() { return output_; }

    /** Restarts into the ROM bootloader: registers, RAM, speed and faults' counters anew,
     *  the flash kept. */
    void reset();
    /** Restarts into the application, which no longer listens to the bootloader's commands:
     *  it prints its boot text at the next `advance` and echoes what it receives. */
    void start_application();
    /** Lets the running application send what is due by `now_us`. */
    void advance(std::uint64_t now_us);
    /** When the running application next sends something; none in any other mode. */
    std::optional<std::uint64_t> next_due_us() const;
    /** Stops the chip while its EN pin is held low: silent, its state lost, the flash kept. */
    void hold_in_reset();

    ChipMode mode() const { return mode_; }
    /** The speed the chip's UART runs at; 0 when a bad speed command garbled it. */
    std::uint32_t line_rate() const { return baud_; }
    const ChipConfig &config() const { return config_; }
    /** The misbehaviour in force; may be changed between exchanges. */
    Faults &faults() { return config_.faults; }
    FlashMemory &flash() { return flash_; }
    const FlashMemory &flash() const { return flash_; }
    RegisterFile &registers() { return registers_; }
    /** FLASH_DATA requests received since the last reset. */
    std::size_t data_blocks() const { return data_blocks_; }

  private:
    /** What a command does once its answer is on the line. */
    enum class AfterAnswer : std::uint8_t {
        nothing,
        start_application,
        greet,
        get_lost,
        start_stream,
        change_baud,
    };
    struct Request {
        std::uint8_t opcode;
        std::uint32_t checksum;
        Bytes body;
        std::uint32_t word(std::size_t index) const;
    };
    /** The fields of a FLASH_DATA or MEM_DATA request, once its length and checksum held. */
    struct DataBlock {
        Failure failure = Failure::none;
        std::uint32_t size = 0, sequence = 0;
        const std::uint8_t *payload = nullptr;
    };
    struct Reply {
        Failure failure = Failure::none;
        std::uint32_t value = 0;
        Bytes data;
        bool unanswered = false;
        std::uint64_t busy_us = 0; ///< how long the command keeps the chip from answering
    };
    struct FlashWrite {
        bool active = false;
        std::uint32_t offset = 0, packets = 0, packet_size = 0;
        std::optional<std::uint32_t> last_sequence; ///< of the block written last
    };
    /** A compressed write: the stream's inflated bytes go to flash from `offset` on. */
    struct DeflateWrite {
        bool active = false;
        std::uint32_t offset = 0, size = 0, packets = 0, packet_size = 0;
        std::uint64_t inflated = 0;
        /** The stub's inflated bytes not yet programmed: the end of what `inflated` counts. */
        Bytes pending;
        std::optional<std::uint32_t> last_sequence;
        std::unique_ptr<StreamInflater> inflater;
        /** The stub's: once the stream failed, every further packet fails the same way. */
        Failure failure = Failure::none;
    };
    /** The fields of a FLASH_BEGIN or FLASH_DEFL_BEGIN request, once they passed the checks. */
    struct BeginFields {
        Failure failure = Failure::none;
        std::uint32_t size = 0, packets = 0, packet_size = 0, offset = 0;
    };
    struct RamLoad {
        bool active = false;
        std::uint32_t offset = 0, total = 0, blocks = 0, block_size = 0, received = 0;
        std::optional<std::uint32_t> last_sequence;
    };
    struct ReadStream {
        bool active = false;
        std::uint32_t address = 0, total = 0, packet = 0, inflight = 0, sent = 0, acked = 0;
    };

    static DataBlock data_block(const Request &request);
    void handle_frame(const Bytes &frame, std::uint64_t at_us);
    void handle_request(const Request &request, std::uint64_t at_us, bool lose_answer);
    LineHit line_hit(std::uint8_t opcode);
    Reply dispatch(const Request &request, std::uint64_t at_us);
    bool inject_failure(const Request &request, std::uint64_t at_us);
    void answer(const Request &request, const Reply &reply, std::uint64_t at_us,
                std::uint8_t error_code);
    void send_frame(const Bytes &body, std::uint64_t at_us);
    void run_after_answer(std::uint64_t at_us);
    std::uint8_t error_code(Failure failure) const;
    std::size_t status_bytes() const;

    Reply sync(const Request &request);
    Reply read_reg(const Request &request);
    Reply write_reg(const Request &request, std::uint64_t at_us);
    /** Restarts into the application when an armed watchdog reset is due by `now_us`. */
    void fire_watchdog(std::uint64_t now_us);
    Reply change_baudrate(const Request &request);
    Reply security_info();
    Reply spi_attach(const Request &request);
    Reply spi_set_params(const Request &request);
    Reply flash_begin(const Request &request);
    Reply flash_data(const Request &request);
    Reply flash_end(const Request &request);
    Reply flash_defl_begin(const Request &request);
    Reply flash_defl_data(const Request &request);
    Reply flash_defl_end(const Request &request);
    bool program_pending(DeflateWrite &w, std::size_t count, std::uint64_t *busy_us);
    Reply read_flash_rom(const Request &request);
    Reply flash_md5(const Request &request);
    Reply erase_flash();
    Reply erase_region(const Request &request);
    Reply read_flash_stub(const Request &request);
    Reply mem_begin(const Request &request);
    Reply mem_data(const Request &request);
    Reply mem_end(const Request &request);

    BeginFields begin_fields(const Request &request);
    /** Erases for a begin; returns how long the erase takes. */
    std::uint64_t erase_for_begin(std::uint32_t offset, std::uint32_t erase_size);
    /** How long erasing `count` sectors from `first` takes: the ROM erases sector by sector,
     *  the stub whole aligned 64 KiB blocks where it can. */
    std::uint64_t erase_time_us(std::uint32_t first, std::uint32_t count) const;
    /** Programs `size` bytes at `at`; false when they leave the flash. Adds the time taken to
     *  `busy_us`. */
    bool program(std::uint64_t at, const std::uint8_t *data, std::uint32_t size,
                 std::uint64_t *busy_us);
    bool stub_loaded(std::uint32_t entry) const;
    void stream_read(std::uint64_t at_us);
    bool take_ack(const Bytes &frame, std::uint64_t at_us);

    ChipConfig config_;
    FlashMemory flash_;
    RegisterFile registers_;
    RtcWatchdog watchdog_;
    OutputLine output_;
    Application application_;
    SlipDecoder decoder_;
    ChipMode mode_ = ChipMode::rom;
    std::uint32_t baud_;
    std::uint32_t next_baud_ = 0;
    std::uint64_t in_clock_us_ = 0;
    std::uint64_t in_run_start_us_ = 0; ///< when the current run of received bytes began
    std::uint64_t in_run_bytes_ = 0;
    std::uint32_t in_run_baud_ = 0;
    bool flash_attached_ = false;
    bool stopped_ = false;
    AfterAnswer after_ = AfterAnswer::nothing;
    std::size_t data_blocks_ = 0;
    std::size_t failures_sent_ = 0;
    std::size_t hit_candidates_ = 0; ///< requests of the line hit's opcode since the reset
    std::uint8_t last_opcode_ = 0;
    FlashWrite flash_write_;
    DeflateWrite defl_write_;
    std::uint32_t rom_flash_size_ = 0; ///< the flash size the ROM's flash routines assume
    RamLoad ram_load_;
    ReadStream read_stream_;
    Bytes read_data_;
    std::vector<StubSegment> loaded_segments_;
    std::map<std::uint32_t, Bytes> ram_;
};

} // namespace vchip

/* Serves a virtual chip on the master side of a pseudo-terminal, in real time. */
#pragma once

#include "board_lines.h"
#include "byte_record.h"
#include "line_channel.h"
#include "terminal_link.h"
#include "virtual_chip.h"

#include <csignal>
#include <cstdint>
#include <string>

class PtyServer {
  public:
    PtyServer(vchip::VirtualChip &chip, std::uint32_t linger_ms)
        : chip_(chip), linger_ms_(linger_ms) {}
    ~PtyServer();

    /** Creates the terminal in raw mode; false with a message in `error`. */
    bool open(std::string *error);
    /** The device path the host opens. */
    const std::string &device() const { return device_; }
    /** Drops the bytes of both directions while the host's speed is not the chip's. */
    void check_rates() { check_rates_ = true; }
    /** Keeps a symbolic link at `path` to the current terminal, from the next open on. */
    void link_at(const std::string &path) { link_path_ = path; }
    /** Applies the host's line updates from `channel` to `board` from now on; the host's
     *  opening the terminal then no longer restarts the chip. */
    void lines_from(LineChannel *channel, vchip::BoardLines *board) {
        channel_ = channel;
        board_ = board;
    }
    /** Makes the terminal anew under a new name each time the lines restart the chip, as a USB
     *  port that the host sees leave and come back. */
    void new_terminal_on_restart() { new_terminal_on_restart_ = true; }
    /** Records every byte of the line in `record` from now on. */
    void record_to(ByteRecord *record) { record_ = record; }
    /** Serves until `*stop` becomes true or the host hung up for good. */
    void serve(volatile const std::sig_atomic_t *stop);

  private:
    /** Waits for the host to reopen the line; true when it did not come back in time or `*stop`
     *  became true. */
    bool host_gone(volatile const std::sig_atomic_t *stop);
    void read_host(std::uint64_t now_us);
    void write_host(std::uint64_t now_us);
    std::uint64_t wait_us(std::uint64_t now_us) const;
    /** Applies the waiting line updates; false when the terminal had to be made anew and
     *  could not be. */
    bool take_lines();
    bool make_terminal(std::string *error);
    bool host_hears(std::uint32_t chip_rate, std::uint32_t host_rate) const;
    bool chip_hears() const;

    vchip::VirtualChip &chip_;
    std::uint32_t linger_ms_;
    int master_ = -1;
    std::string device_;
    bool host_seen_ = false;
    bool check_rates_ = false;
    ByteRecord *record_ = nullptr;
    std::string link_path_;
    TerminalLink link_;
    LineChannel *channel_ = nullptr;
    vchip::BoardLines *board_ = nullptr;
    bool new_terminal_on_restart_ = false;
    std::uint64_t busy_until_us_ = 0; ///< polls without sleeping until then
    vchip::Bytes unsent_;
};

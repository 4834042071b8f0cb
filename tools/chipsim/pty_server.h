/* Serves a virtual chip on the master side of a pseudo-terminal, in real time. */
#pragma once

#include "byte_record.h"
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
    bool host_hears(std::uint32_t chip_rate, std::uint32_t host_rate) const;
    bool chip_hears() const;

    vchip::VirtualChip &chip_;
    std::uint32_t linger_ms_;
    int master_ = -1;
    std::string device_;
    bool host_seen_ = false;
    bool check_rates_ = false;
    ByteRecord *record_ = nullptr;
    std::uint64_t busy_until_us_ = 0; ///< polls without sleeping until then
    vchip::Bytes unsent_;
};

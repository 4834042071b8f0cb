/* A record of every byte on the line, in the format of the host's byte trace and with its
 * names for the directions: WRITE for what the host sent, READ for what the chip sent. Each
 * transfer is flushed at once; the server records what the chip sends before it goes out, so a
 * killed chip's record holds every byte the host read from it. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class ByteRecord {
  public:
    ~ByteRecord();
    /** Creates (truncates) the file; false with a message in `error`. */
    bool open(const std::string &path, std::string *error);
    void from_host(const std::uint8_t *data, std::size_t size) { add(data, size, true); }
    void to_host(const std::uint8_t *data, std::size_t size) { add(data, size, false); }

  private:
    void add(const std::uint8_t *data, std::size_t size, bool from_host);

    std::FILE *file_ = nullptr;
    bool from_host_prev_ = false;
};

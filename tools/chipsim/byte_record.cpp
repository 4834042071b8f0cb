/*
 * Writes the line's bytes to a text file as hex pairs, with a heading wherever the direction
 * changes.
 */
#include "byte_record.h"

#include <cerrno>
#include <cstring>

ByteRecord::~ByteRecord() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool ByteRecord::open(const std::string &path, std::string *error) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ByteRecord::add(const std::uint8_t *data, std::size_t size, bool from_host) {
    // Without an open file nothing is recorded, so a caller can pass bytes on without asking
    // whether a record was wanted.
    if (file_ == nullptr || size == 0)
        return;
    if (from_host != from_host_prev_) {
        from_host_prev_ = from_host;
        std::fprintf(file_, "\n--- %s ---\n", from_host ? "WRITE" : "READ");
    }
    for (std::size_t i = 0; i < size; ++i)
        std::fprintf(file_, "%02x ", data[i]);
    std::fflush(file_);
}

/*
 * Moves flash content between a file and the virtual chip's memory as one whole image. Loading
 * gathers the full file first and hands it over in one call; saving replaces the file's former
 * content.
 */
#include "flash_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

bool load_flash_file(const std::string &path, vchip::FlashMemory &flash, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // In large pieces: byte by byte a flash image takes most of a second in a sanitizer build.
    vchip::Bytes content;
    std::vector<char> piece(1 << 16);
    // A short last read fails but still leaves its bytes in gcount: 100000 bytes arrive as 65536,
    // then 34464, then 0, which ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        content.insert(content.end(), piece.begin(), piece.begin() + in.gcount());
    if (!flash.load(content)) {
        *error = path + " is larger than the flash";
        return false;
    }
    return true;
}

bool save_flash_file(const std::string &path, const vchip::FlashMemory &flash, std::string *error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(flash.data()), flash.size());
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only here.
    out.close();
    if (!out) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

#include "flash_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

bool load_flash_file(const std::string &path, vchip::FlashMemory &flash, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    vchip::Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!flash.load(content)) {
        *error = path + " is larger than the flash";
        return false;
    }
    return true;
}

bool save_flash_file(const std::string &path, const vchip::FlashMemory &flash, std::string *error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(flash.data()), flash.size());
    out.close();
    if (!out) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

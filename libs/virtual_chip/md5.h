/* MD5 message digest (RFC 1321). */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vchip {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(const std::uint8_t *data, std::size_t size);

} // namespace vchip

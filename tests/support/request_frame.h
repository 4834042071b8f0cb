// Request frames to the chip, built from their fields here rather than by the code under test:
// a test that sends them checks the chip against the frame layout as it is written down.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Each value as four bytes, least significant first.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values);

// The checksum of a data payload: 0xEF, every byte folded in by exclusive or.
std::uint32_t checksum(const std::vector<std::uint8_t>& payload);

// A request: direction 0, the opcode, the body's size (16 bits), `sum` (32 bits), the body.
std::vector<std::uint8_t> request_frame(std::uint8_t opcode, const std::vector<std::uint8_t>& body,
                                        std::uint32_t sum = 0);

// A request whose body is `fields` as words, then `payload`.
std::vector<std::uint8_t> request(std::uint8_t opcode, std::initializer_list<std::uint32_t> fields,
                                  const std::vector<std::uint8_t>& payload = {},
                                  std::uint32_t sum = 0);

// The whole file at `path` (nothing when it cannot be read).
std::vector<std::uint8_t> read_bytes(const std::string& path);

/*
 * Builds request frames byte by byte and reads whole files. A request's fields become
 * little-endian words, the payload follows them, and request_frame puts the header in front. The
 * checksum is not worked out on the way: the caller passes it, so a test can also send a wrong
 * one.
 */
#include "request_frame.h"

#include <fstream>
#include <iterator>

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

std::uint32_t checksum(const std::vector<std::uint8_t>& payload)
{
    // For the payload 01 02 this gives 0xEF ^ 0x01 ^ 0x02 = 0xEC.
    std::uint8_t sum = 0xEF;
    for (std::uint8_t byte : payload)
        sum ^= byte;
    return sum;
}

std::vector<std::uint8_t> request_frame(std::uint8_t opcode, const std::vector<std::uint8_t>& body,
                                        std::uint32_t sum)
{
    // The size goes low byte first: 0x0123 becomes 23 01. Only 16 bits fit, so the body must stay
    // below 65536 bytes.
    std::vector<std::uint8_t> frame{0, opcode, static_cast<std::uint8_t>(body.size()),
                                    static_cast<std::uint8_t>(body.size() >> 8)};
    const std::vector<std::uint8_t> sum_bytes = words({sum});
    frame.insert(frame.end(), sum_bytes.begin(), sum_bytes.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<std::uint8_t> request(std::uint8_t opcode, std::initializer_list<std::uint32_t> fields,
                                  const std::vector<std::uint8_t>& payload, std::uint32_t sum)
{
    std::vector<std::uint8_t> body = words(fields);
    body.insert(body.end(), payload.begin(), payload.end());
    return request_frame(opcode, body, sum);
}

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/* The speed the host set on its side of the pseudo-terminal. */
#pragma once

#include <cstdint>

/** The host's output speed in baud, read through the master side; 0 when unknown. */
std::uint32_t host_line_rate(int master_fd);

#pragma once

#include <cstdint>

// Appends a transfer to the byte trace, trace.log in the parent folder of the program's folder:
// a header line at each change of direction, then each byte as two hexadecimal digits and a
// blank. The file is created (emptied) at the first call of the process and shared by every
// later job; when it cannot be created the program says so once and goes on without it.
void trace_transfer(const uint8_t* data, uint16_t size, bool write);

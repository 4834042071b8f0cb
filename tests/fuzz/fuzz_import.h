// The common frame of the import fuzz targets: a toolkit application without a display, a
// private folder for the temporary folders an import leaves behind, and the table's "Add
// binaries" driven with the fuzz input as the chosen file.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the application and makes the private folders; call once, from LLVMFuzzerInitialize.
void import_setup(char *program);

// Writes the input into the work folder under `file_name`, imports it with "Add binaries" into
// a new table, and then removes every temporary folder the import made.
void import_input(const char *file_name, const uint8_t *data, size_t size);

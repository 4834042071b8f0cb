// The common frame of the import fuzz targets: a toolkit application without a display, a
// private temporary folder that must be empty again once the table is gone, and the table's
// "Add binaries" driven with the fuzz input as the chosen file.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the application and makes the private folders; call once, from LLVMFuzzerInitialize.
void import_setup(char *program);

// Writes the input into the work folder under `file_name`, imports it with "Add binaries" into
// a new table, reads its images as a write would, destroys the table and aborts when anything is
// left in the temporary folder.
void import_input(const char *file_name, const uint8_t *data, size_t size);

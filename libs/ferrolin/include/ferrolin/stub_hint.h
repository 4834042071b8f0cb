#pragma once

#include <esp_loader.h>

#include <optional>

// The chip a job that failed through the flasher stub found to have none, or nothing: the
// ESP32-C5 and ESP32-P4 refuse the stub connection; with an ESP8266 the empty stub fails after
// the chip was found, which a change of the found chip during the job shows. `found_before` is
// the protocol's chip record before the job.
std::optional<target_chip_t> chip_without_stub(esp_loader_error_t err, target_chip_t found_before);

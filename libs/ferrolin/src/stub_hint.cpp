/*
 * After a failure, names the current target if it was refused as unsupported, or if it is an
 * ESP8266 that was not found before.
 */
#include "ferrolin/stub_hint.h"

std::optional<target_chip_t> chip_without_stub(esp_loader_error_t err, target_chip_t found_before)
{
    const target_chip_t target = esp_loader_get_target();
    const bool refused = err == ESP_LOADER_ERROR_UNSUPPORTED_CHIP && target < ESP_UNKNOWN_CHIP;
    const bool empty_stub = target == ESP8266_CHIP && found_before != ESP8266_CHIP;
    if (err == ESP_LOADER_SUCCESS || (!refused && !empty_stub))
        return std::nullopt;
    return target;
}

/*
 * Turns result codes into constant texts for messages and logs. The strings have static storage,
 * so a caller may keep the pointer and must not free it.
 */
#include "esp_loader.h"

const char *esp_loader_error_name(esp_loader_error_t err) {
    switch (err) {
    case ESP_LOADER_SUCCESS:
        return "ESP_LOADER_SUCCESS";
    case ESP_LOADER_ERROR_FAIL:
        return "ESP_LOADER_ERROR_FAIL";
    case ESP_LOADER_ERROR_TIMEOUT:
        return "ESP_LOADER_ERROR_TIMEOUT";
    case ESP_LOADER_ERROR_IMAGE_SIZE:
        return "ESP_LOADER_ERROR_IMAGE_SIZE";
    case ESP_LOADER_ERROR_INVALID_MD5:
        return "ESP_LOADER_ERROR_INVALID_MD5";
    case ESP_LOADER_ERROR_INVALID_PARAM:
        return "ESP_LOADER_ERROR_INVALID_PARAM";
    case ESP_LOADER_ERROR_INVALID_TARGET:
        return "ESP_LOADER_ERROR_INVALID_TARGET";
    case ESP_LOADER_ERROR_UNSUPPORTED_CHIP:
        return "ESP_LOADER_ERROR_UNSUPPORTED_CHIP";
    case ESP_LOADER_ERROR_UNSUPPORTED_FUNC:
        return "ESP_LOADER_ERROR_UNSUPPORTED_FUNC";
    case ESP_LOADER_ERROR_INVALID_RESPONSE:
        return "ESP_LOADER_ERROR_INVALID_RESPONSE";
    }
    /* The switch has no default label, so a compiler's switch warning can point out an enumerator
       added without a name here. */
    return "";
}

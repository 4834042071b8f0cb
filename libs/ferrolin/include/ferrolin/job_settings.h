#pragma once

#include <esp_loader.h>

#include <QString>

#include <cstdint>
#include <optional>

// default_reset: the line sequence the port needs (the chip's own USB-Serial-JTAG port is told
// by its USB identity; any other port is taken for a bridge); usb_reset: the USB-Serial-JTAG
// sequence on any port.
enum class ResetBefore { default_reset, no_reset, usb_reset };
// hard_reset: the RTS pulse on a bridge, the USB-Serial-JTAG sequence into the application on
// that port, the RTC watchdog on the S2/S3 ROM's USB-OTG port; watchdog_reset: the RTC watchdog
// on any port (S2 and S3 only).
enum class ResetAfter { hard_reset, no_reset, watchdog_reset };

// The settings of one flash job as typed values.
struct JobSettings {
    std::optional<target_chip_t> chip; // absent: any known chip
    std::optional<QString> port;       // absent: search every port
    std::optional<int32_t> baud;       // absent: 115200, raised after connecting
    ResetBefore before = ResetBefore::default_reset;
    ResetAfter after = ResetAfter::hard_reset;
    bool stub = true;
    bool trace = false;
    bool fast = false;     // a raised speed of 1500000 instead of 460800
    bool force = false;    // writes and erases also when flash encryption or secure boot is on
    bool compress = false; // write images as zlib streams that the chip inflates
    bool skip_unchanged = false; // leave the pieces of an image that the flash holds already
};

// The settings as the command line and the connection panel name them: "auto" for an automatic
// chip, port or speed, the names of the choice tables, "no-stub" and "trace" for the switches
// (any other text, empty among them, leaves a switch off).
struct JobSettingsTexts {
    QString chip = "auto";
    QString port = "auto";
    QString baud = "auto";
    QString before = "default_reset";
    QString after = "hard_reset";
    QString no_stub;
    QString trace;
    bool fast = false;
    bool compress = false;
    bool skip_unchanged = false;
};

// Settings texts read as settings, or why they cannot be: a chip name outside the list or a speed
// that is no decimal number. A before or after mode other than its reset name means no reset.
struct JobSettingsParse {
    std::optional<JobSettings> settings;
    QString error;
};

JobSettingsParse parse_job_settings(const JobSettingsTexts& texts);

#pragma once

#include <array>
#include <cstdint>

// One state of the DTR and RTS lines (true: asserted) and how long it is held.
struct LineStep {
    bool dtr;
    bool rts;
    uint32_t hold_ms;
};

// The line changes that restart a chip into its serial bootloader, on both common wirings:
// two cross-coupled transistors (EN low only for RTS without DTR, IO0 low only for DTR without
// RTS; both or neither leave the chip alone) and direct (RTS to EN, DTR to IO0). EN is held low,
// then rises while IO0 is held low, which the chip samples as the download strap.
constexpr std::array<LineStep, 3> bootloader_entry_steps(uint32_t reset_hold_ms,
                                                         uint32_t boot_hold_ms, uint32_t settle_ms)
{
    return {{
        {false, true, reset_hold_ms},
        {true, false, boot_hold_ms},
        {false, false, settle_ms},
    }};
}

// On the chip's own USB-Serial-JTAG port the lines reach no pins: the controller reads each
// update as a command (RTS and DTR off: clear the download flag; DTR alone: set it; RTS alone:
// reset the chip, into download mode when the flag is set; both: nothing). Each step is one
// line update, held about this long.
constexpr uint32_t usb_reset_step_ms = 100;

// Into download mode. The flag is set before the reset and cleared after it; DTR changes are
// followed by an RTS write, since some drivers pass a DTR change on only with one.
constexpr std::array<LineStep, 7> usb_serial_jtag_download_steps(uint32_t step_ms)
{
    return {{
        {false, false, step_ms},
        {true, false, step_ms},
        {true, false, step_ms},
        {true, true, step_ms},
        {false, true, step_ms},
        {false, true, step_ms},
        {false, false, step_ms},
    }};
}

// Into the application: the reset comes with the download flag cleared.
constexpr std::array<LineStep, 3> usb_serial_jtag_application_steps(uint32_t step_ms)
{
    return {{
        {false, false, step_ms},
        {false, true, step_ms},
        {false, false, step_ms},
    }};
}

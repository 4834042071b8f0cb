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

/*
 * Chooses how a job resets the chip at its start and at its end from the before and after modes,
 * the kind of port and, for the end, the chip. At the start an explicit mode wins over the kind of
 * port, which counts only for the default.
 */
#include "reset_choice.h"

#include "watchdog_reset.h"

EntryReset entry_reset(ResetBefore before, PortKind kind)
{
    switch (before) {
    case ResetBefore::no_reset:
        return EntryReset::none;
    case ResetBefore::usb_reset:
        return EntryReset::usb_serial_jtag;
    case ResetBefore::default_reset:
        break;
    }
    return kind == PortKind::usb_serial_jtag ? EntryReset::usb_serial_jtag : EntryReset::bridge;
}

EndReset end_reset(ResetAfter after, ResetBefore before, PortKind kind, target_chip_t chip)
{
    // An S2 on its USB-OTG port gets the watchdog here, while a chip without register writes for
    // it goes on to the choice by control lines.
    if (after == ResetAfter::hard_reset && kind == PortKind::usb_otg && has_watchdog_reset(chip))
        return EndReset::watchdog;
    return after == ResetAfter::watchdog_reset ? EndReset::watchdog
                                               : line_end_reset(after, before, kind);
}

EndReset line_end_reset(ResetAfter after, ResetBefore before, PortKind kind)
{
    if (after != ResetAfter::hard_reset)
        return EndReset::none;
    return kind == PortKind::usb_serial_jtag || before == ResetBefore::usb_reset
               ? EndReset::usb_serial_jtag
               : EndReset::rts_pulse;
}

bool has_watchdog_reset(target_chip_t chip)
{
    return rtc_watchdog_reset_writes(chip).has_value();
}

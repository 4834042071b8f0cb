#pragma once

#include "ferrolin/job_settings.h"
#include "ferrolin/port_identity.h"

#include <esp_loader.h>

// How a job restarts the chip into its bootloader: not at all, the bridge sequence on DTR and
// RTS, or the USB-Serial-JTAG controller's sequence.
enum class EntryReset { none, bridge, usb_serial_jtag };

EntryReset entry_reset(ResetBefore before, PortKind kind);

// How a job that succeeded restarts the chip into its application: not at all, the RTS pulse of
// a bridge, the USB-Serial-JTAG sequence, or the RTC watchdog.
enum class EndReset { none, rts_pulse, usb_serial_jtag, watchdog };

// The USB-Serial-JTAG sequence ends a job on a port of that identity and after the before mode
// usb_reset. `chip` decides only where the port would take the watchdog by itself: a chip
// without that reset gets the RTS pulse there.
EndReset end_reset(ResetAfter after, ResetBefore before, PortKind kind, target_chip_t chip);

// The end reset's lines alone: none where the reset goes through the chip.
EndReset line_end_reset(ResetAfter after, ResetBefore before, PortKind kind);

// Whether `chip` has the RTC watchdog reset.
bool has_watchdog_reset(target_chip_t chip);

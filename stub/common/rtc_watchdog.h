/* The RTC domain's watchdogs, quietened by the chip platform layers at start. */
#pragma once

/** Stops the RTC watchdog, which a USB-Serial-JTAG reset leaves running from the previous
 *  firmware (the RTC domain is not reset), before it can reset the chip during a write; in the
 *  same unlocked window its flash-boot mode is cleared too. */
void rtc_watchdog_disable(void);

/** Lets the super watchdog feed itself, on chips that have one, as insurance during long
 *  erases; nothing elsewhere. */
void super_watchdog_auto_feed(void);

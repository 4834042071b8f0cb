/* The RTC watchdog of the chip platform layers. */
#pragma once

/** Stops the RTC watchdog, which a USB-Serial-JTAG reset leaves running from the previous
 *  firmware (the RTC domain is not reset), before it can reset the chip during a write. */
void rtc_watchdog_disable(void);

/*
 * Quietens the watchdogs by register writes, each change made between writing a key to the protect
 * register and locking it again.
 */
#include "rtc_watchdog.h"

#include "platform.h"

#include CHIP_HEADER

enum {
    RTC_WDT_KEY = 0x50D83AA1u, /* unlocks the watchdog's registers; any other value locks */
    WDT_LOCK = 0,
};

static const uint32_t RTC_WDT_ENABLE = 1u << 31; /* in CONFIG0 */

void rtc_watchdog_disable(void)
{
    platform_reg_write(CHIP_RTC_WDT_PROTECT, RTC_WDT_KEY);
    /* Reading the register first keeps its other configuration bits; just the enable and
       flash-boot bits are cleared. */
    platform_reg_write(CHIP_RTC_WDT_CONFIG0, platform_reg_read(CHIP_RTC_WDT_CONFIG0) &
                                                 ~(RTC_WDT_ENABLE | CHIP_RTC_WDT_FLASHBOOT));
    platform_reg_write(CHIP_RTC_WDT_PROTECT, WDT_LOCK);
}

void super_watchdog_auto_feed(void)
{
#if CHIP_HAS_SUPER_WDT
    platform_reg_write(CHIP_SWD_PROTECT, CHIP_SWD_KEY);
    platform_reg_write(CHIP_SWD_CONFIG, platform_reg_read(CHIP_SWD_CONFIG) | CHIP_SWD_AUTO_FEED);
    platform_reg_write(CHIP_SWD_PROTECT, WDT_LOCK);
#endif
}

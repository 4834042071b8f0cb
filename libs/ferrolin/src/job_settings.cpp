/*
 * Turns option texts into typed settings, or into an error text with no settings. Only the chip
 * and the baud rate can be refused; "auto" for the chip, port or baud rate leaves that field as
 * JobSettings initialises it. The other texts are not refused: an unrecognised one falls to a
 * fixed choice.
 */
#include "ferrolin/job_settings.h"

#include "ferrolin/options.h"

#include <QStringList>

namespace {

constexpr int chip_names = ESP_UNKNOWN_CHIP;

// The index in `chips` becomes the enum value, so the array must keep the order of target_chip_t.
// The match is exact, including case.
std::optional<target_chip_t> chip_named(const QString& name)
{
    for (int chip = 0; chip < chip_names; ++chip) {
        if (name == chips[chip])
            return static_cast<target_chip_t>(chip);
    }
    return std::nullopt;
}

QString chip_choices()
{
    QStringList names;
    for (const char* name : chips)
        names << QString::fromLatin1(name);
    return names.join(", ");
}

} // namespace

JobSettingsParse parse_job_settings(const JobSettingsTexts& texts)
{
    JobSettings settings;
    if (texts.chip != "auto") {
        settings.chip = chip_named(texts.chip);
        if (!settings.chip)
            return {std::nullopt,
                    QString("Chip \"%1\" is none of %2").arg(texts.chip, chip_choices())};
    }
    if (texts.port != "auto")
        settings.port = texts.port;
    if (texts.baud != "auto") {
        bool valid = false;
        // `valid` is set only if the whole text parses as a decimal integer: 115200 passes,
        // 115200bps is refused.
        settings.baud = texts.baud.toInt(&valid);
        if (!valid)
            return {std::nullopt, QString("Baud rate \"%1\" must be a number").arg(texts.baud)};
    }
    // A text that matches neither name means no reset; `after` works the same way.
    settings.before = texts.before == "default_reset" ? ResetBefore::default_reset
                      : texts.before == "usb_reset"   ? ResetBefore::usb_reset
                                                      : ResetBefore::no_reset;
    settings.after = texts.after == "hard_reset"       ? ResetAfter::hard_reset
                     : texts.after == "watchdog_reset" ? ResetAfter::watchdog_reset
                                                       : ResetAfter::no_reset;
    settings.stub = texts.no_stub != "no-stub";
    settings.trace = texts.trace == "trace";
    settings.fast = texts.fast;
    settings.compress = texts.compress;
    settings.skip_unchanged = texts.skip_unchanged;
    return {settings, {}};
}

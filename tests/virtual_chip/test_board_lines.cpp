/* What the host's DTR and RTS do to the virtual chip through each line model: the two board
 * circuits, where the chip samples IO0 as EN rises, and the USB-Serial-JTAG controller's
 * table, where the lines are commands. Each row drives the lines (DTR, RTS; 1: asserted) from
 * power-up and names the mode the chip is in after every step. */
#include "board_lines.h"
#include "check.h"

#include <cstdio>
#include <vector>

namespace {

using vchip::ChipMode;
using vchip::LineModel;

struct Step {
    bool dtr, rts;
    ChipMode after;
};

struct Case {
    const char *name;
    LineModel model;
    std::vector<Step> steps;
};

constexpr ChipMode app = ChipMode::application;
constexpr ChipMode rom = ChipMode::rom;
constexpr ChipMode held = ChipMode::held;

const Case cases[] = {
    {"two transistors: reset, then the download strap as EN rises",
     LineModel::two_transistors,
     {{1, 1, app}, {0, 1, held}, {1, 0, rom}, {0, 0, rom}}},
    {"two transistors: both lines together reset nothing",
     LineModel::two_transistors,
     {{1, 1, app}, {0, 0, app}, {1, 1, app}}},
    {"two transistors: a reset pulse alone boots the application",
     LineModel::two_transistors,
     {{0, 1, held}, {1, 0, rom}, {0, 0, rom}, {0, 1, held}, {0, 0, app}}},
    {"direct: both asserted hold the chip in reset with IO0 low",
     LineModel::direct,
     {{1, 1, held}, {1, 0, rom}, {0, 0, rom}}},
    {"direct: EN released with IO0 high boots the application",
     LineModel::direct,
     {{0, 1, held}, {0, 0, app}}},
    {"USB-Serial-JTAG: reset with the download flag set",
     LineModel::usb_serial_jtag,
     {{0, 0, app}, {1, 0, app}, {1, 1, app}, {0, 1, rom}, {0, 0, rom}}},
    {"USB-Serial-JTAG: reset with the flag clear boots the application",
     LineModel::usb_serial_jtag,
     {{1, 0, app}, {0, 0, app}, {0, 1, app}, {0, 0, app}}},
    {"USB-Serial-JTAG: the bridge sequence resets while the flag is clear",
     LineModel::usb_serial_jtag,
     {{1, 1, app}, {0, 1, app}, {1, 0, app}, {0, 0, app}}},
};

const char *mode_name(ChipMode mode) {
    switch (mode) {
    case ChipMode::rom:
        return "rom";
    case ChipMode::application:
        return "application";
    case ChipMode::held:
        return "held";
    default:
        return "other";
    }
}

void run_case(const Case &c) {
    vchip::VirtualChip chip(vchip::ChipConfig{});
    vchip::BoardLines lines(chip, c.model);
    CHECK(chip.mode() == app); // powered up with IO0 high
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step &step = c.steps[i];
        lines.set(step.dtr, step.rts);
        if (chip.mode() != step.after) {
            std::fprintf(stderr, "%s: after step %zu (DTR %d, RTS %d) %s, expected %s\n", c.name,
                         i + 1, step.dtr, step.rts, mode_name(chip.mode()), mode_name(step.after));
            ++check_failures;
        }
    }
}

// A repeated update is no change: the chip is not restarted again (it would lose the stub).
void repeated_update_restarts_nothing() {
    struct Restart {
        LineModel model;
        bool dtr, rts; // the update that restarts the chip after its opposite
    };
    for (const Restart r : {Restart{LineModel::two_transistors, true, false},
                            Restart{LineModel::usb_serial_jtag, false, true}}) {
        vchip::VirtualChip chip(vchip::ChipConfig{});
        vchip::BoardLines lines(chip, r.model);
        lines.set(!r.dtr, !r.rts);
        CHECK(lines.set(r.dtr, r.rts));
        CHECK(!lines.set(r.dtr, r.rts));
        CHECK(chip.mode() == rom);
    }
}

} // namespace

int main() {
    for (const Case &c : cases)
        run_case(c);
    repeated_update_restarts_nothing();
    return CHECK_RESULT();
}

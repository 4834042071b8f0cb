/* The command line of ferrolin-chipsim. */
#pragma once

#include "board_lines.h"
#include "chip_config.h"

#include <cstdint>
#include <optional>
#include <string>

struct ChipsimOptions {
    vchip::ChipConfig chip;
    std::string load_flash;
    std::string save_flash;
    std::string record;
    std::optional<vchip::LineModel> lines;
    std::string lines_socket;
    std::string link;
    bool new_terminal_on_restart = false;
    std::uint32_t linger_ms = 1500;
    bool check_rates = false;
    bool help = false;
};

/** Fills `options` from the arguments; false with a message in `error` on a bad one. */
bool parse_chipsim_options(int argc, char **argv, ChipsimOptions *options, std::string *error);

/** The text of --help. */
const char *chipsim_usage();

/*
 * Looks through the raw arguments for command-line use and, if it finds any, sets the environment
 * variable from which Qt takes its platform plugin. An existing choice by variable or argument is
 * left alone. It works on argv because Qt reads the variable while the application object is being
 * constructed, before any parser of the application's could run.
 */
#include "command_line_platform.h"

#include "cli_flash_commands.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 11> command_line_words = {
    "write_flash", "erase_flash", "monitor",    "-l", "-h",        "--list",
    "--help",      "-?",          "--help-all", "-v", "--version",
};
constexpr std::array<std::string_view, 2> platform_options = {"-platform", "--platform"};
constexpr char platform_variable[] = "QT_QPA_PLATFORM";
constexpr char offscreen_platform[] = "offscreen";

template <size_t N>
bool any_argument_in(int argc, const char* const* argv,
                     const std::array<std::string_view, N>& words)
{
    // Starts at 1 because argv[0] is the program's own name. Words must match a whole argument, so
    // "-lv" matches neither "-l" nor "-v".
    for (int i = 1; i < argc; ++i) {
        if (std::find(words.begin(), words.end(), argv[i]) != words.end())
            return true;
    }
    return false;
}

bool names_command_line_use(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (flash_command(QString::fromLocal8Bit(argv[i])))
            return true;
    }
    return any_argument_in(argc, argv, command_line_words);
}

bool platform_chosen(int argc, const char* const* argv)
{
    // A variable that is set but empty counts as no choice, just like one that is unset.
    return !qEnvironmentVariableIsEmpty(platform_variable) ||
           any_argument_in(argc, argv, platform_options);
}

} // namespace

void use_offscreen_platform_for_commands(int argc, const char* const* argv)
{
    if (names_command_line_use(argc, argv) && !platform_chosen(argc, argv))
        qputenv(platform_variable, offscreen_platform);
}

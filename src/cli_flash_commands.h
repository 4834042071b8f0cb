#pragma once

class QCommandLineParser;
class QString;

// A command of the command line: parses its arguments and returns the exit status.
using CliCommand = int (*)(const QCommandLineParser& parser);

// Lists read_flash, verify_flash, erase_region, erase_all and flash_id in the help text.
void add_flash_command_arguments(QCommandLineParser& parser);
// The command of that name among them; nullptr for any other name.
CliCommand flash_command(const QString& name);

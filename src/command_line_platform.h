#pragma once

// Whether the arguments name a command-line use: a command, or one of the switches that only
// print (list, help, version).
bool names_command_line_use(int argc, const char* const* argv);

// Whether the user chose the toolkit's platform: QT_QPA_PLATFORM, or the -platform argument.
bool platform_chosen(int argc, const char* const* argv);

// Command-line use needs no display: for it the program runs on the offscreen platform unless
// the user chose one. To be called before the application object is created.
void use_offscreen_platform_for_commands(int argc, const char* const* argv);

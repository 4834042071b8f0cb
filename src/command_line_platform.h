#pragma once

// Command-line use needs no display: when the arguments name a command or one of the switches
// that only print (list, help, version), the program runs on the offscreen platform unless the
// user chose one (QT_QPA_PLATFORM, or the -platform argument). To be called before the
// application object is created.
void use_offscreen_platform_for_commands(int argc, const char* const* argv);

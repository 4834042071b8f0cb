#pragma once

#include <esp_loader.h>

#include <QList>
#include <QString>
#include <QtGlobal>

// Every way a job ends. Each has its exit status and the line it ends with.
enum class JobEnd {
    done,            // status 0, "Done" (a MAC read ends with its MAC line instead)
    argument_error,  // status -1, the argument's own message; no port was opened
    no_connection,   // no port, a port that fails, no answer, another chip than the chosen one,
                     // no known chip, a chip in secure download mode, a watchdog reset asked of a
                     // chip without one, a stop before connecting: "Cannot connect to target (…)"
    no_speed_change, // "Cannot change baud rate (…)"
    image_failed,    // a refused image, a chip error or a digest mismatch: "Flash failed (…)",
                     // then the debug line "Flash failed"
    stopped,         // a stop while writing: after the line that names the image and how much
                     // of it reached the chip, which stays in its bootloader, "Stopped"
    command_failed,  // a flash command's failure, ended by that command's own line
    refused,         // flash encryption or secure boot on, without --force: the refusal's line
    mac_failed,      // the MAC read failed: its warning "Failed to read MAC, err = …", for a chip
                     // whose MAC the protocol does not read followed by a line that says so
    reset_failed,    // the end reset through the RTC watchdog failed: "Watchdog reset failed (…)"
    monitor_ended,   // status 0, "Monitor ended by the user" (Ctrl+C, Ctrl+] or the window)
};

struct JobOutcome {
    JobEnd end;
    esp_loader_error_t error = ESP_LOADER_SUCCESS; // what failed, for the ends that failed
};

struct JobLine {
    QtMsgType type;
    QString text;
};

// The process exit status of a job that ended so: 0 done, -1 an argument error, else the code
// of what failed (1 no port, port failure or stopped, 2 time-out, 3 outside the flash, 4 digest
// mismatch, 5 not a multiple of 4, 7 unsupported chip, 8 refused by the chip's state or kind:
// flash encryption or secure boot on, secure download mode, no watchdog reset; 9 invalid response
// or another chip).
constexpr int exit_status(JobOutcome outcome)
{
    switch (outcome.end) {
    case JobEnd::done:
    case JobEnd::monitor_ended:
        return 0;
    case JobEnd::argument_error:
        return -1;
    case JobEnd::no_connection:
    case JobEnd::no_speed_change:
    case JobEnd::image_failed:
    case JobEnd::stopped:
    case JobEnd::command_failed:
    case JobEnd::refused:
    case JobEnd::mac_failed:
    case JobEnd::reset_failed:
        break;
    }
    return static_cast<int>(outcome.error);
}

// The exit status of an operation of a job that ended with `error`.
constexpr int exit_status(esp_loader_error_t error)
{
    return exit_status(
        {error == ESP_LOADER_SUCCESS ? JobEnd::done : JobEnd::command_failed, error});
}

// The lines a job that ended so prints last, in order; none where the step that ended it has
// printed its own.
QList<JobLine> closing_lines(JobOutcome outcome);
// Prints those lines at their levels; returns the outcome's error.
esp_loader_error_t print_closing_lines(JobOutcome outcome);

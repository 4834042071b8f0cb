// The Windows units on a Windows system (Wine): the bootloader entry and the end reset through the
// port's device control block, checked in the record of the line changes against the two board
// wirings, and the reasons an open fails, from the system's own error codes.
//
// Arguments: a port that leads to a pseudo-terminal with recorded modem lines, a port that one
// handle at a time may open, a port that leads to nothing, and the record's path.
#include "board_wiring.h"
#include "bootloader_entry.h"
#include "check.h"
#include "control_lines.h"
#include "port_open_cause.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The job's holds.
constexpr uint32_t reset_hold_ms = 100;
constexpr uint32_t boot_hold_ms = 50;
constexpr uint32_t settle_ms = 50;

// The end reset as the job makes it after the entry, which leaves DTR released: an RTS pulse.
constexpr std::array<LineStep, 2> end_reset_steps{{
    {false, true, reset_hold_ms},
    {false, false, 0},
}};

// Wine's serial code changes DTR and RTS with one request each, microseconds apart; changes
// closer together than this belong to one update of the control block.
constexpr uint64_t one_update_us = 1000;

HANDLE open_port(const std::string& name)
{
    return CreateFileA(port_location(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

PortOpenCause failed_open_cause(const std::string& name)
{
    const HANDLE port = open_port(name);
    if (port != INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s opened\n", name.c_str());
        CloseHandle(port);
        return PortOpenCause::Unknown;
    }
    return port_open_failure(port_location(name), static_cast<int>(GetLastError())).cause;
}

void check_open_failures(const std::string& lines_port, const std::string& held_port,
                         const std::string& missing_port)
{
    const HANDLE held = open_port(held_port);
    CHECK(held != INVALID_HANDLE_VALUE);
    const struct {
        std::string port;
        PortOpenCause cause;
    } cases[] = {
        {missing_port, PortOpenCause::NoDevice},
        {held_port, PortOpenCause::Busy},
        {lines_port + "<", PortOpenCause::Unknown}, // a name the system refuses
    };
    for (const auto& c : cases) {
        const PortOpenCause cause = failed_open_cause(c.port);
        if (cause != c.cause)
            std::fprintf(stderr, "open of %s: cause %d, expected %d\n", c.port.c_str(),
                         static_cast<int>(cause), static_cast<int>(c.cause));
        CHECK(cause == c.cause);
    }
    CloseHandle(held);
}

template <size_t n> void run(ControlLines& lines, const std::array<LineStep, n>& steps)
{
    for (const LineStep& step : steps) {
        lines.set(step.dtr, step.rts);
        Sleep(step.hold_ms);
    }
}

// As the job drives the port: both lines on at the open, the entry, later the end reset.
void drive_lines(const std::string& port_name)
{
    const HANDLE port = open_port(port_name);
    CHECK(port != INVALID_HANDLE_VALUE);
    ControlLines lines(port);
    lines.set(true, true);
    Sleep(reset_hold_ms);
    run(lines, bootloader_entry_steps(reset_hold_ms, boot_hold_ms, settle_ms));
    run(lines, end_reset_steps);
    CloseHandle(port);
}

struct Update {
    uint64_t at_us;
    bool dtr;
    bool rts;
};

// The record's changes, those of one update taken together (its time the first, its lines the
// last); an update that leaves both lines as they were changes nothing and is dropped.
std::vector<Update> recorded_updates(const char* path)
{
    std::vector<Update> updates;
    FILE* record = std::fopen(path, "r");
    CHECK(record != nullptr);
    if (record == nullptr)
        return updates;
    unsigned long long at_us = 0;
    char device[64];
    int dtr = 0, rts = 0;
    uint64_t last_us = 0;
    while (std::fscanf(record, "%llu %63s DTR=%d RTS=%d", &at_us, device, &dtr, &rts) == 4) {
        if (!updates.empty() && at_us - last_us < one_update_us) {
            updates.back().dtr = dtr != 0;
            updates.back().rts = rts != 0;
        } else {
            updates.push_back({at_us, dtr != 0, rts != 0});
        }
        last_us = at_us;
    }
    std::fclose(record);
    std::vector<Update> changes;
    for (const Update& update : updates) {
        if (changes.empty() || update.dtr != changes.back().dtr || update.rts != changes.back().rts)
            changes.push_back(update);
    }
    return changes;
}

// A restart of the chip: EN rose after being low this long; IO0 was low as it rose (the
// download strap) and stayed low this long after.
struct Restart {
    bool download;
    uint64_t en_low_us;
    uint64_t io0_low_after_us;
};

std::vector<Restart> restarts(const std::vector<Update>& updates, Wiring wiring)
{
    std::vector<Restart> found;
    if (updates.empty())
        return found;
    // Before the first update the lines are as the open leaves them: both asserted.
    Pins pins = wiring(true, true);
    uint64_t en_low_since = updates.front().at_us;
    for (size_t i = 0; i < updates.size(); ++i) {
        const Pins next = wiring(updates[i].dtr, updates[i].rts);
        if (!pins.en_low && next.en_low)
            en_low_since = updates[i].at_us;
        if (pins.en_low && !next.en_low) {
            Restart restart{next.io0_low, updates[i].at_us - en_low_since, 0};
            size_t j = i + 1;
            while (j < updates.size() && wiring(updates[j].dtr, updates[j].rts).io0_low)
                ++j;
            if (restart.download && j < updates.size())
                restart.io0_low_after_us = updates[j].at_us - updates[i].at_us;
            found.push_back(restart);
        }
        pins = next;
    }
    return found;
}

void check_lines(const char* record_path)
{
    const std::vector<Update> updates = recorded_updates(record_path);

    // The lines after every change in turn: the open's, the entry's three and the end reset's
    // two (the close releases both lines, as they already are).
    const std::array<std::array<bool, 2>, 6> expected{{
        {true, true},
        {false, true},
        {true, false},
        {false, false},
        {false, true},
        {false, false},
    }};
    CHECK_EQ(updates.size(), expected.size());
    for (size_t i = 0; i < updates.size() && i < expected.size(); ++i) {
        CHECK(updates[i].dtr == expected[i][0]);
        CHECK(updates[i].rts == expected[i][1]);
    }

    const struct {
        const char* name;
        Wiring wiring;
    } wirings[] = {
        {"two cross-coupled transistors", two_transistors},
        {"RTS to EN, DTR to IO0", direct},
    };
    for (const auto& w : wirings) {
        const int failures = check_failures;
        const std::vector<Restart> found = restarts(updates, w.wiring);
        // Into the bootloader once, then into the application once, each after a full reset.
        CHECK_EQ(found.size(), 2);
        if (found.size() == 2) {
            CHECK(found[0].download);
            CHECK(found[0].en_low_us >= reset_hold_ms * 1000);
            CHECK(found[0].io0_low_after_us >= boot_hold_ms * 1000);
            CHECK(!found[1].download);
            CHECK(found[1].en_low_us >= reset_hold_ms * 1000);
        }
        if (check_failures != failures)
            std::fprintf(stderr, "  with the wiring: %s\n", w.name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LINES_PORT HELD_PORT MISSING_PORT RECORD\n", argv[0]);
        return 2;
    }
    check_open_failures(argv[1], argv[2], argv[3]);
    drive_lines(argv[1]);
    check_lines(argv[4]);
    return CHECK_RESULT();
}

/* ferrolin-chipsim: a virtual ESP chip on a pseudo-terminal, for tests and benchmarks of the
 * flasher without hardware. */
#include "chipsim_options.h"
#include "flash_file.h"
#include "pty_server.h"
#include "virtual_chip.h"

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Set by the signal handler and polled by the serve loop through a pointer, hence volatile and of
// a type that a handler may write.
volatile std::sig_atomic_t s_stop = 0;

void request_stop(int) { s_stop = 1; }

// With SIGTERM and SIGINT caught, a stop only ends serve(), and main goes on to save the flash and
// run the destructors.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Gives the exit status 2 that main returns for bad arguments and for failures at start or on
// saving alike.
int fail(const std::string &message) {
    std::fprintf(stderr, "ferrolin-chipsim: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    ChipsimOptions options;
    std::string error;
    if (!parse_chipsim_options(argc, argv, &options, &error))
        return fail(error + " (see --help)");
    if (options.help) {
        std::fputs(chipsim_usage(), stdout);
        return 0;
    }
    vchip::VirtualChip chip(options.chip);
    if (!options.load_flash.empty() && !load_flash_file(options.load_flash, chip.flash(), &error))
        return fail(error);

    catch_stop_signals();
    PtyServer server(chip, options.linger_ms);
    // Must come before open(), which makes the link together with the terminal.
    if (!options.link.empty())
        server.link_at(options.link);
    if (!server.open(&error))
        return fail(error);
    // The server keeps pointers to the channel and the board, so both are declared out here and
    // not inside the block that sets them up.
    LineChannel channel;
    std::optional<vchip::BoardLines> board;
    if (options.lines) {
        if (!channel.open(options.lines_socket, &error))
            return fail(error);
        board.emplace(chip, *options.lines);
        server.lines_from(&channel, &*board);
        if (options.new_terminal_on_restart)
            server.new_terminal_on_restart();
    }
    if (options.check_rates)
        server.check_rates();
    ByteRecord record;
    if (!options.record.empty()) {
        if (!record.open(options.record, &error))
            return fail(error);
        server.record_to(&record);
    }
    // The terminal's path is the first line and the socket's, if there is one, the second. The
    // flush matters when stdout is a pipe: the lines would otherwise sit in the buffer while
    // serve() runs.
    std::printf("%s\n", server.device().c_str());
    if (options.lines)
        std::printf("%s\n", channel.path().c_str());
    std::fflush(stdout);
    server.serve(&s_stop);

    // Reached only after serving has ended, so the file gets what the host flashed; a failed start
    // returns earlier and leaves it untouched.
    if (!options.save_flash.empty() && !save_flash_file(options.save_flash, chip.flash(), &error))
        return fail(error);
    return 0;
}

#include "pty_server.h"

#include "host_line_rate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint64_t idle_poll_us = 50000;
// A timed sleep ends late by the kernel's timer slack and the wake-up itself (0.1 ms and more):
// the server sleeps until this long before its next byte is due and polls from there, so its
// answers leave on the chip's schedule.
constexpr std::uint64_t wake_ahead_us = 500;
// For this long after the line was last busy the server polls without sleeping, so the chip hears
// the host's next request when it comes, not one wake-up later. Each poll yields the processor:
// the kernel's worker that moves bytes through the terminal may be waiting for it.
constexpr std::uint64_t busy_window_us = 20000;
constexpr auto hangup_poll = std::chrono::milliseconds(5);
constexpr std::size_t io_chunk = 4096;
constexpr std::uint64_t us_per_ms = 1000;
constexpr std::uint64_t us_per_s = 1000000;
constexpr std::uint64_t ns_per_us = 1000;

std::uint64_t now_us() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration_cast<microseconds>(steady_clock::now() - start).count();
}

bool hung_up(int fd) {
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

} // namespace

PtyServer::~PtyServer() {
    if (master_ >= 0)
        close(master_);
}

bool PtyServer::open(std::string *error) { return make_terminal(error); }

bool PtyServer::make_terminal(std::string *error) {
    if (master_ >= 0)
        close(master_);
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    termios raw{};
    if (tcgetattr(master_, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
    }
    device_ = ptsname(master_);
    return link_path_.empty() || link_.point(link_path_, device_, error);
}

bool PtyServer::take_lines() {
    bool dtr = false, rts = false;
    while (channel_ != nullptr && channel_->take(device_, &dtr, &rts)) {
        if (!board_->set(dtr, rts) || !new_terminal_on_restart_)
            continue;
        // The host's end of the old terminal now reads nothing but its hang-up.
        unsent_.clear();
        host_seen_ = false;
        std::string error;
        if (!make_terminal(&error)) {
            std::fprintf(stderr, "ferrolin-chipsim: %s\n", error.c_str());
            return false;
        }
        std::printf("%s\n", device_.c_str());
        std::fflush(stdout);
    }
    return true;
}

bool PtyServer::host_gone(volatile const std::sig_atomic_t *stop) {
    // The host closed the terminal; wait for it to open it again, restarting the chip then.
    unsent_.clear();
    chip_.output().clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(linger_ms_);
    while (hung_up(master_)) {
        if (*stop || (host_seen_ && std::chrono::steady_clock::now() >= deadline) || !take_lines())
            return true;
        // A running application goes on printing to a line that nobody hears.
        chip_.advance(now_us());
        chip_.output().clear();
        std::this_thread::sleep_for(hangup_poll);
    }
    host_seen_ = true;
    if (board_ == nullptr)
        chip_.reset();
    return false;
}

void PtyServer::read_host(std::uint64_t now) {
    std::uint8_t buffer[io_chunk];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
        host_seen_ = true;
        busy_until_us_ = now + busy_window_us;
        if (record_ != nullptr)
            record_->from_host(buffer, static_cast<std::size_t>(n));
        if (chip_hears())
            chip_.receive(buffer, static_cast<std::size_t>(n), now);
    }
}

void PtyServer::write_host(std::uint64_t now) {
    std::uint8_t buffer[io_chunk];
    std::uint32_t rates[io_chunk];
    std::size_t n;
    const std::uint32_t host_rate = check_rates_ ? host_line_rate(master_) : 0;
    const std::size_t queued = unsent_.size();
    while (unsent_.size() < io_chunk &&
           (n = chip_.output().take(now, buffer, io_chunk - unsent_.size(), rates)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (host_hears(rates[i], host_rate))
                unsent_.push_back(buffer[i]);
    // Recorded before they go out: a chip killed between the two leaves no byte the host
    // read out of its record.
    if (record_ != nullptr)
        record_->to_host(unsent_.data() + queued, unsent_.size() - queued);
    if (unsent_.empty())
        return;
    busy_until_us_ = now + busy_window_us;
    ssize_t written = write(master_, unsent_.data(), unsent_.size());
    if (written > 0)
        unsent_.erase(unsent_.begin(), unsent_.begin() + written);
}

bool PtyServer::host_hears(std::uint32_t chip_rate, std::uint32_t host_rate) const {
    return !check_rates_ || vchip::line_rates_match(chip_rate, host_rate);
}

bool PtyServer::chip_hears() const {
    return !check_rates_ || vchip::line_rates_match(host_line_rate(master_), chip_.line_rate());
}

std::uint64_t PtyServer::wait_us(std::uint64_t now) const {
    if (!unsent_.empty())
        return us_per_ms;
    const std::optional<std::uint64_t> due = chip_.next_due_us();
    if (chip_.output().empty() && !due)
        return now < busy_until_us_ ? 0 : idle_poll_us;
    std::uint64_t ready = chip_.output().empty() ? *due : chip_.output().next_ready_us();
    if (due)
        ready = std::min(ready, *due);
    if (ready <= now + wake_ahead_us)
        return 0;
    return std::min<std::uint64_t>(ready - now - wake_ahead_us, idle_poll_us);
}

void PtyServer::serve(volatile const std::sig_atomic_t *stop) {
    while (!*stop) {
        pollfd p[2] = {{master_, POLLIN, 0},
                       {channel_ != nullptr ? channel_->fd() : -1, POLLIN, 0}};
        // To the microsecond: a paced line must not round each wait up to a whole millisecond.
        const std::uint64_t wait = wait_us(now_us());
        const timespec timeout{static_cast<time_t>(wait / us_per_s),
                               static_cast<long>(wait % us_per_s * ns_per_us)};
        if (wait == 0)
            sched_yield();
        int ready = ppoll(p, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        // Line changes first: the host changed them before it wrote what follows them.
        if (ready > 0 && (p[1].revents & POLLIN)) {
            if (!take_lines())
                return;
            continue;
        }
        if (ready > 0 && (p[0].revents & POLLHUP)) {
            // What the host wrote before it closed the line is still in the terminal: it went
            // out on the line, so the chip hears it.
            read_host(now_us());
            if (host_gone(stop))
                return;
            continue;
        }
        std::uint64_t now = now_us();
        if (ready > 0 && (p[0].revents & POLLIN))
            read_host(now);
        chip_.advance(now_us());
        write_host(now_us());
    }
    // What the host wrote before the stop went out on the line: the chip hears it, and its record
    // holds it, even when the stop came before the server ran again to read it.
    read_host(now_us());
}

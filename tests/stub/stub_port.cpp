/*
 * Carries the host's bytes either to an in-memory chip or over two pipes to a child process,
 * choosing anew at each write and pull. What comes back is both queued raw for loader_port_read
 * and fed to a SLIP decoder, whose frames are kept for receive_frame and for comparison. The state
 * is shared by the whole file, so there is one session at a time: a start function must run first
 * to set the chip, and finish must end a process session before the next.
 */
#include "stub_port.h"

#include "esp_loader_io.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t start_baud = 115200;
constexpr std::size_t max_frame = 0x10000;
constexpr std::size_t chunk = 4096;
constexpr auto exit_wait = std::chrono::seconds(5);

vchip::VirtualChip *s_rom = nullptr;
pid_t s_child = -1;
int s_to_stub = -1;
int s_from_stub = -1;
Clock::time_point s_start;
Clock::time_point s_deadline;
std::uint32_t s_host_baud = start_baud;
std::deque<std::uint8_t> s_received;
vchip::SlipDecoder s_decoder(max_frame);
std::vector<vchip::Bytes> s_frames;
std::vector<std::string> s_debug_lines;

std::uint64_t now_us()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s_start).count());
}

/** Whether the line leads to the stub process rather than the virtual chip. */
bool on_process()
{
    // Unread ROM output holds the line back: the last ROM answers must reach the host before the
    // stub's first bytes, even if the chip is already in stub mode.
    return s_child > 0 && s_rom->mode() == vchip::ChipMode::stub && s_rom->output().empty();
}

void deliver(const std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        s_received.push_back(bytes[i]);
        if (s_decoder.feed(bytes[i]))
            s_frames.push_back(s_decoder.frame());
    }
}

/** Takes whatever has arrived, waiting at most until `until` for the first byte. */
void pull(Clock::time_point until)
{
    std::uint8_t bytes[chunk];
    if (!on_process()) {
        std::size_t n = s_rom->output().take(now_us(), bytes, chunk);
        // The line is looked at again after the take: if nothing came and it now leads to the
        // process, control falls through to the pipe. Otherwise an empty take sleeps 100
        // microseconds and returns, often well before `until`, so callers loop.
        if (n > 0 || !on_process()) {
            deliver(bytes, n);
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            return;
        }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd fd{s_from_stub, POLLIN, 0};
    // A negative timeout would make poll wait for ever, so a passed deadline becomes 0, a plain
    // look at the pipe.
    if (poll(&fd, 1, static_cast<int>(left.count() > 0 ? left.count() : 0)) <= 0)
        return;
    ssize_t n = read(s_from_stub, bytes, chunk);
    if (n > 0)
        deliver(bytes, static_cast<std::size_t>(n));
}

void reset_records()
{
    s_start = Clock::now();
    s_deadline = s_start;
    s_host_baud = start_baud;
    s_received.clear();
    s_decoder.reset();
    s_frames.clear();
    s_debug_lines.clear();
}

} // namespace

namespace stub_port {

void start_process(vchip::VirtualChip *rom, const std::vector<std::string> &command)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        perror("pipe");
        std::exit(1);
    }
    // A write to a stub that has died then fails with an error, which loader_port_write reports,
    // instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    s_child = fork();
    if (s_child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        // The child must not keep the write end of its own input, or it would not see that input
        // end when finish closes the host's copy.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        for (const auto &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        perror("exec");
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    s_to_stub = in[1];
    s_from_stub = out[0];
    s_rom = rom;
    reset_records();
}

void start_virtual(vchip::VirtualChip *chip)
{
    // Without a child on_process stays false, so the chip keeps the line in stub mode too.
    s_child = -1;
    s_rom = chip;
    reset_records();
}

int finish()
{
    if (s_child <= 0)
        return 0;
    // Closing the pipe is the request to end; the stub then has five seconds before it is killed.
    close(s_to_stub);
    int status = 0;
    auto until = Clock::now() + exit_wait;
    while (waitpid(s_child, &status, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            std::fprintf(stderr, "the stub did not end at the end of its input\n");
            kill(s_child, SIGKILL);
            waitpid(s_child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(s_from_stub);
    s_child = -1;
    // A death by signal is reported as shells do it: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::vector<vchip::Bytes> &received_frames()
{
    return s_frames;
}

const std::vector<std::string> &debug_lines()
{
    return s_debug_lines;
}

std::uint32_t host_baud()
{
    return s_host_baud;
}

void send_frame(const vchip::Bytes &body)
{
    vchip::Bytes line = vchip::slip_encode(body);
    loader_port_write(line.data(), static_cast<std::uint16_t>(line.size()), 1000);
}

bool receive_frame(vchip::Bytes *frame, std::uint32_t timeout_ms)
{
    // Only a frame completed during this call counts. The raw bytes are thrown away around each
    // pull, since the decoder has them already, so loader_port_read cannot get them afterwards.
    std::size_t known = s_frames.size();
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (s_frames.size() == known && Clock::now() < until) {
        s_received.clear();
        pull(until);
    }
    s_received.clear();
    if (s_frames.size() == known)
        return false;
    *frame = s_frames[known];
    return true;
}

} // namespace stub_port

extern "C" {

esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout)
{
    auto until = Clock::now() + std::chrono::milliseconds(timeout);
    while (s_received.size() < size) {
        if (Clock::now() >= until) {
            pull(until); /* a time-out of 0 still takes what has arrived */
            // On a time-out the bytes that did arrive stay queued for the next read.
            if (s_received.size() < size)
                return ESP_LOADER_ERROR_TIMEOUT;
            break;
        }
        pull(until);
    }
    for (std::uint16_t i = 0; i < size; ++i) {
        data[i] = s_received.front();
        s_received.pop_front();
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout)
{
    (void)timeout;
    if (!on_process()) {
        s_rom->receive(data, size, now_us());
        return ESP_LOADER_SUCCESS;
    }
    std::size_t done = 0;
    // A pipe may accept only part of the data, so the rest goes out in further writes.
    while (done < size) {
        ssize_t n = write(s_to_stub, data + done, size - done);
        if (n <= 0)
            return ESP_LOADER_ERROR_FAIL;
        done += static_cast<std::size_t>(n);
    }
    return ESP_LOADER_SUCCESS;
}

void loader_port_start_timer(uint32_t ms)
{
    s_deadline = Clock::now() + std::chrono::milliseconds(ms);
}

uint32_t loader_port_remaining_time(void)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s_deadline - Clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

void loader_port_delay_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void loader_port_enter_bootloader(void) {}

void loader_port_reset_target(void) {}

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate)
{
    // Only records the value for host_baud; the bytes move as before.
    s_host_baud = baudrate;
    return ESP_LOADER_SUCCESS;
}

// The stub under the emulator answers each attempt within its window; nothing is left waiting.
void loader_port_discard_input(uint32_t quiet_ms)
{
    (void)quiet_ms;
}

void loader_port_debug_print(const char *str)
{
    s_debug_lines.emplace_back(str);
}

} // extern "C"

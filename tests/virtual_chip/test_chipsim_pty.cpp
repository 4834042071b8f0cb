/* ferrolin-chipsim on its pseudo-terminal, in real time: the device line, the ROM's answers,
 * a flash write, surviving a close and reopen, the saved flash after the host left, a request
 * written just before the host closed the line or the chip was stopped, the speed check, the paced
 * line's schedule and a compressed write on a flash that takes time. */
#include "check.h"
#include "chip_opcodes.h"
#include "md5.h"
#include "output_line.h"
#include "request_frame.h"
#include "slip_codec.h"

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using vchip::Bytes;

constexpr int answer_wait_ms = 2000;
constexpr int exit_wait_ms = 5000;
constexpr int silence_wait_ms = 200;
constexpr std::uint64_t us_per_ms = 1000;

void set_line(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        tcsetattr(fd, TCSANOW, &t);
    }
}

int open_raw(const std::string &device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0)
        set_line(fd, B115200);
    return fd;
}

/** Sends `frame` and collects `count` answer frames (fewer after the wait ran out). */
std::vector<Bytes> exchange(int fd, const Bytes &frame, std::size_t count,
                            int wait_ms = answer_wait_ms) {
    Bytes line = vchip::slip_encode(frame);
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return {};
    std::vector<Bytes> answers;
    vchip::SlipDecoder decoder(0x10000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (answers.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1)
            continue;
        std::uint8_t buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i)
            if (decoder.feed(buffer[i]))
                answers.push_back(decoder.frame());
    }
    return answers;
}

bool succeeded(const std::vector<Bytes> &answers, std::uint8_t opcode) {
    if (answers.size() != 1 || answers[0].size() < 10)
        return false;
    const Bytes &a = answers[0];
    return a[0] == 1 && a[1] == opcode && a[a.size() - 2] == 0;
}

const Bytes sync_frame = [] {
    Bytes payload{0x07, 0x07, 0x12, 0x20};
    payload.resize(36, 0x55);
    return request(vchip::op_sync, {}, payload, checksum(payload));
}();

struct Chipsim {
    pid_t pid = -1;
    std::string device;
};

Chipsim start_chipsim(const char *program, const std::vector<std::string> &args) {
    int out[2];
    Chipsim sim;
    if (pipe(out) != 0)
        return sim;
    sim.pid = fork();
    if (sim.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<char *> argv{const_cast<char *>(program)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        sim.device += c;
    close(out[0]);
    return sim;
}

/** The exit status, or -1 when the process did not end in time (it is then killed). */
int wait_for_exit(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_wait_ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void test_serves_writes_and_saves(const char *program, const std::string &flash_file) {
    Chipsim sim = start_chipsim(
        program, {"--chip", "esp32c3", "--save-flash", flash_file, "--linger-ms", "300"});
    CHECK(sim.device.rfind("/dev/", 0) == 0);
    int fd = open_raw(sim.device);
    CHECK(fd >= 0);
    CHECK_EQ(exchange(fd, sync_frame, 8).size(), 8);
    auto magic = exchange(fd, request(vchip::op_read_reg, {0x40001000}), 1);
    CHECK(succeeded(magic, vchip::op_read_reg));
    if (succeeded(magic, vchip::op_read_reg))
        CHECK_EQ(magic[0][4] | magic[0][5] << 8 | magic[0][6] << 16 | magic[0][7] << 24,
                 0x6921506F);
    CHECK(succeeded(exchange(fd, request(vchip::op_spi_attach, {0, 0}), 1), vchip::op_spi_attach));
    close(fd);

    // The host opens the port again: the chip is back in its ROM, the flash kept.
    fd = open_raw(sim.device);
    CHECK_EQ(exchange(fd, sync_frame, 8).size(), 8);
    CHECK(succeeded(exchange(fd, request(vchip::op_spi_attach, {0, 0}), 1), vchip::op_spi_attach));
    CHECK(succeeded(exchange(fd, request(vchip::op_flash_begin, {4096, 1, 8, 0x3000, 0}), 1),
                    vchip::op_flash_begin));
    const Bytes block{0xC0, 0xDB, 0x11, 0x13, 0x00, 0x7F, 0x80, 0xFF};
    CHECK(succeeded(
        exchange(fd, request(vchip::op_flash_data, {8, 0, 0, 0}, block, checksum(block)), 1),
        vchip::op_flash_data));
    close(fd);

    CHECK_EQ(wait_for_exit(sim.pid), 0);
    Bytes saved = read_bytes(flash_file);
    CHECK_EQ(saved.size(), 4 * 1024 * 1024);
    if (saved.size() > 0x3000 + block.size())
        CHECK(std::equal(block.begin(), block.end(), saved.begin() + 0x3000));
}

/* SIGTERM and SIGINT end the server and save its flash whatever it is doing: serving a host,
 * waiting for the first one, or waiting for one that closed the line to come back. */
void test_stops_on_signals(const char *program, const std::string &flash_file) {
    enum class Host { talking, never_came, closed };
    struct StopCase {
        const char *name;
        Host host;
        int signal;
    };
    const StopCase cases[] = {
        {"SIGTERM while a host talks", Host::talking, SIGTERM},
        {"SIGINT before any host came", Host::never_came, SIGINT},
        {"SIGTERM while waiting for the host to come back", Host::closed, SIGTERM},
    };
    for (const StopCase &c : cases) {
        std::fprintf(stderr, "case: %s\n", c.name);
        std::remove(flash_file.c_str());
        Chipsim sim = start_chipsim(
            program, {"--silent", "--save-flash", flash_file, "--linger-ms", "60000"});
        int fd = c.host == Host::never_came ? -1 : open_raw(sim.device);
        if (fd >= 0)
            CHECK(exchange(fd, sync_frame, 1, silence_wait_ms).empty());
        if (c.host == Host::closed) {
            close(fd);
            fd = -1;
        }
        usleep(silence_wait_ms * us_per_ms);
        kill(sim.pid, c.signal);
        CHECK_EQ(wait_for_exit(sim.pid), 0);
        CHECK(std::ifstream(flash_file).good());
        if (fd >= 0)
            close(fd);
    }
}

/* The host writes a request and at once closes the line, or the chip is told to stop before it
 * ran again to read it (a loaded machine): the request went out on the line, so the chip heard
 * it, and its record holds it byte for byte, then at most the chip's answer. */
void test_hears_the_host_up_to_its_end(const char *program, const std::string &record_file) {
    enum class End { host_closes, chip_stopped_unread };
    for (End end : {End::host_closes, End::chip_stopped_unread}) {
        std::fprintf(stderr, "case: %s\n",
                     end == End::host_closes ? "host closes" : "chip stopped before reading");
        Chipsim sim = start_chipsim(program, {"--record", record_file, "--linger-ms", "60000"});
        int fd = open_raw(sim.device);
        int status = 0;
        if (end == End::chip_stopped_unread) {
            kill(sim.pid, SIGSTOP);
            CHECK_EQ(waitpid(sim.pid, &status, WUNTRACED), sim.pid);
        }
        const Bytes line = vchip::slip_encode(sync_frame);
        CHECK_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        if (end == End::host_closes) {
            close(fd);
            usleep(silence_wait_ms * us_per_ms);
        }
        kill(sim.pid, SIGTERM);
        if (end == End::chip_stopped_unread)
            kill(sim.pid, SIGCONT);
        CHECK_EQ(wait_for_exit(sim.pid), 0);
        if (end == End::chip_stopped_unread)
            close(fd);
        std::string written = "\n--- WRITE ---\n";
        for (std::uint8_t b : line) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", b);
            written += hex;
        }
        // An answer the chip sent before the host's close reached it went out on the line too.
        const std::string answer = "\n--- READ ---\n";
        std::ifstream file(record_file);
        const std::string record((std::istreambuf_iterator<char>(file)), {});
        CHECK(record.compare(0, written.size(), written) == 0);
        CHECK(record.size() == written.size() ||
              (end == End::host_closes &&
               record.compare(written.size(), answer.size(), answer) == 0 &&
               record.find("---", written.size() + answer.size()) == std::string::npos));
    }
}

/* With the speed check the host hears the chip only while both run at one speed. */
void test_speed_check(const char *program) {
    Chipsim sim = start_chipsim(program, {"--chip", "esp32", "--baud-check"});
    int fd = open_raw(sim.device);
    const Bytes read_magic = request(vchip::op_read_reg, {0x40001000});
    CHECK_EQ(exchange(fd, sync_frame, 8).size(), 8);
    CHECK(succeeded(exchange(fd, request(vchip::op_change_baudrate, {460800, 0}), 1),
                    vchip::op_change_baudrate));
    CHECK(exchange(fd, read_magic, 1, silence_wait_ms).empty());
    set_line(fd, B460800);
    CHECK(succeeded(exchange(fd, read_magic, 1), vchip::op_read_reg));
    kill(sim.pid, SIGTERM);
    CHECK_EQ(wait_for_exit(sim.pid), 0);
    close(fd);
}

/* A paced line: the answer's last byte arrives no sooner than both frames take on the line
 * plus the chip's latency, however early the server wakes to send it. */
void test_paced_answer_keeps_its_schedule(const char *program) {
    constexpr std::uint32_t latency_ms = 20;
    constexpr std::uint32_t line_baud = 115200;
    Chipsim sim = start_chipsim(
        program, {"--chip", "esp32", "--baud-pace", "--latency-ms", std::to_string(latency_ms)});
    int fd = open_raw(sim.device);
    const Bytes read_magic = request(vchip::op_read_reg, {0x40001000});
    auto start = std::chrono::steady_clock::now();
    auto answers = exchange(fd, read_magic, 1);
    auto took_us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    CHECK(succeeded(answers, vchip::op_read_reg));
    if (!answers.empty()) {
        std::uint64_t line_bytes =
            vchip::slip_encode(read_magic).size() + vchip::slip_encode(answers[0]).size();
        CHECK(static_cast<std::uint64_t>(took_us) >=
              vchip::line_time_us(line_bytes, line_baud) + latency_ms * us_per_ms);
    }
    kill(sim.pid, SIGTERM);
    CHECK_EQ(wait_for_exit(sim.pid), 0);
    close(fd);
}

/* A compressed write on the ROM of a flash with typical timing: the begin's answer waits for
 * the sector erase, the packet is inflated into the flash, and the ROM's digest (hexadecimal
 * text) is that of the inflated bytes. */
void test_compressed_write_with_flash_timing(const char *program) {
    constexpr std::uint32_t typical_sector_erase_ms = 45;
    Chipsim sim = start_chipsim(program, {"--chip", "esp32c3", "--flash-timing", "typical"});
    int fd = open_raw(sim.device);
    CHECK_EQ(exchange(fd, sync_frame, 8).size(), 8);
    CHECK(succeeded(exchange(fd, request(vchip::op_spi_attach, {0, 0}), 1), vchip::op_spi_attach));

    Bytes image(4096);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 / 64);
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    Bytes stream(size);
    CHECK_EQ(compress2(stream.data(), &size, image.data(), static_cast<uLong>(image.size()), 9),
             Z_OK);
    stream.resize(size);
    stream.resize(1024, 0xFF);

    auto start = std::chrono::steady_clock::now();
    CHECK(
        succeeded(exchange(fd, request(vchip::op_flash_defl_begin, {4096, 1, 1024, 0x10000, 0}), 1),
                  vchip::op_flash_defl_begin));
    CHECK(std::chrono::steady_clock::now() - start >=
          std::chrono::milliseconds(typical_sector_erase_ms));
    CHECK(succeeded(
        exchange(fd, request(vchip::op_flash_defl_data, {1024, 0, 0, 0}, stream, checksum(stream)),
                 1),
        vchip::op_flash_defl_data));
    CHECK(succeeded(exchange(fd, request(vchip::op_flash_defl_end, {}), 1),
                    vchip::op_flash_defl_end));

    auto answers = exchange(fd, request(vchip::op_spi_flash_md5, {0x10000, 4096, 0, 0}), 1);
    CHECK(succeeded(answers, vchip::op_spi_flash_md5));
    const vchip::Md5Digest digest = vchip::md5(image.data(), image.size());
    std::string hex;
    for (std::uint8_t b : digest) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 0xF];
    }
    CHECK(answers.size() == 1 && answers[0].size() == 8 + 32 + 2 &&
          std::string(answers[0].begin() + 8, answers[0].begin() + 40) == hex);
    kill(sim.pid, SIGTERM);
    CHECK_EQ(wait_for_exit(sim.pid), 0);
    close(fd);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: test_chipsim_pty CHIPSIM FLASH_FILE\n");
        return 2;
    }
    test_serves_writes_and_saves(argv[1], argv[2]);
    test_stops_on_signals(argv[1], argv[2]);
    test_hears_the_host_up_to_its_end(argv[1], std::string(argv[2]) + ".record");
    test_speed_check(argv[1]);
    test_paced_answer_keeps_its_schedule(argv[1]);
    test_compressed_write_with_flash_timing(argv[1]);
    return CHECK_RESULT();
}

/* The modem-line preload library on a pseudo-terminal of this test's own: the line word each
 * request leaves, the datagrams the chip server would get, the record with its times, and the
 * requests it must leave to the system. Run with the library in LD_PRELOAD. */
#define _GNU_SOURCE
#include "check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

struct step {
    unsigned long request;
    int argument;
    int word; /* the line word TIOCMGET reads afterwards */
    const char* datagram;
};

static int open_channel(const char* path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    strcpy(address.sun_path, path);
    unlink(path);
    CHECK(bind(fd, (struct sockaddr*)&address, sizeof address) == 0);
    return fd;
}

static void expect_datagram(int channel, const char* device, const char* lines)
{
    char expected[128];
    char got[128] = "";
    snprintf(expected, sizeof expected, "%s %s", device, lines);
    const ssize_t n = recv(channel, got, sizeof got - 1, 0);
    got[n > 0 ? n : 0] = '\0';
    if (strcmp(got, expected) != 0) {
        fprintf(stderr, "datagram \"%s\", expected \"%s\"\n", got, expected);
        ++check_failures;
    }
}

static void sleep_ms(long ms)
{
    const struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}

int main(void)
{
    if (getenv("LD_PRELOAD") == NULL || strstr(getenv("LD_PRELOAD"), "modem_lines") == NULL) {
        fprintf(stderr, "run with the modem-lines library in LD_PRELOAD\n");
        return 1;
    }
    char folder[] = "/tmp/modem-lines-XXXXXX";
    CHECK(mkdtemp(folder) != NULL);
    char socket_path[128], record_path[128];
    snprintf(socket_path, sizeof socket_path, "%s/lines", folder);
    snprintf(record_path, sizeof record_path, "%s/record", folder);
    setenv("FERROLIN_MODEM_LINES_SOCKET", socket_path, 1);
    setenv("FERROLIN_MODEM_LINES_RECORD", record_path, 1);
    const int channel = open_channel(socket_path);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    CHECK(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    char device[64];
    snprintf(device, sizeof device, "%s", ptsname(master));
    int slave = open(device, O_RDWR | O_NOCTTY);
    CHECK(slave >= 0);

    /* As a serial port's open leaves them: both asserted. Input lines are not the host's to
     * set. */
    const struct step steps[] = {
        {TIOCMGET, 0, TIOCM_DTR | TIOCM_RTS, NULL},
        {TIOCMBIC, TIOCM_RTS, TIOCM_DTR, "1 0"},
        {TIOCMBIC, TIOCM_DTR, 0, "0 0"},
        {TIOCMBIS, TIOCM_RTS, TIOCM_RTS, "0 1"},
        {TIOCMSET, TIOCM_DTR | TIOCM_CTS | TIOCM_CAR, TIOCM_DTR, "1 0"},
        {TIOCMSET, TIOCM_DTR, TIOCM_DTR, "1 0"},
        {TIOCMBIS, TIOCM_DTR | TIOCM_RTS, TIOCM_DTR | TIOCM_RTS, "1 1"},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        int argument = steps[i].argument;
        CHECK_EQ(ioctl(slave, steps[i].request, &argument), 0);
        int word = -1;
        CHECK_EQ(ioctl(slave, TIOCMGET, &word), 0);
        CHECK_EQ(word, steps[i].word);
        if (steps[i].datagram != NULL)
            expect_datagram(channel, device, steps[i].datagram);
        sleep_ms(20);
    }
    char leftover[128];
    CHECK(recv(channel, leftover, sizeof leftover, 0) < 0); /* reading sends nothing */

    /* Closing the port drops both lines; the next open starts again with both asserted. */
    CHECK_EQ(close(slave), 0);
    expect_datagram(channel, device, "0 0");
    slave = open(device, O_RDWR | O_NOCTTY);
    int word = -1;
    CHECK_EQ(ioctl(slave, TIOCMGET, &word), 0);
    CHECK_EQ(word, TIOCM_DTR | TIOCM_RTS);

    /* Anything that is no pseudo-terminal keeps the system's answer. */
    int pipe_ends[2];
    CHECK(pipe(pipe_ends) == 0);
    errno = 0;
    CHECK_EQ(ioctl(pipe_ends[0], TIOCMGET, &word), -1);
    CHECK_EQ(errno, ENOTTY);

    /* The record: one line per update, in order, each with its time. */
    FILE* record = fopen(record_path, "r");
    CHECK(record != NULL);
    const char* expected_lines[] = {"DTR=1 RTS=0", "DTR=0 RTS=0", "DTR=0 RTS=1", "DTR=1 RTS=0",
                                    "DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=0 RTS=0"};
    unsigned long long previous = 0;
    for (size_t i = 0; record != NULL && i < sizeof expected_lines / sizeof expected_lines[0];
         ++i) {
        unsigned long long at_us = 0;
        char name[64] = "", lines[32] = "", rts[16] = "";
        CHECK_EQ(fscanf(record, "%llu %63s %31s %15s", &at_us, name, lines, rts), 4);
        strcat(lines, " ");
        strcat(lines, rts);
        CHECK(strcmp(name, device) == 0);
        CHECK(strcmp(lines, expected_lines[i]) == 0);
        if (i > 0 && i < 6)
            CHECK(at_us - previous >= 20000); /* the test waited 20 ms between updates */
        previous = at_us;
    }
    char extra[64];
    CHECK(record == NULL || fscanf(record, "%63s", extra) == EOF);

    unlink(socket_path);
    unlink(record_path);
    rmdir(folder);
    return CHECK_RESULT();
}

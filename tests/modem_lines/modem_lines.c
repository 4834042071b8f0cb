/* Modem lines for pseudo-terminals, loaded into a program with LD_PRELOAD by the tests.
 *
 * A pseudo-terminal refuses the modem-line requests (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC).
 * On a pseudo-terminal that refuses them this library answers them instead: it keeps each
 * open terminal's line word (DTR and RTS asserted, as a serial port's open leaves them; both
 * released again when the program closes it), and on every update
 * - appends "<microseconds of the monotonic clock> <device> DTR=<0|1> RTS=<0|1>" to the file
 *   named by FERROLIN_MODEM_LINES_RECORD, when set;
 * - sends "<device> <dtr> <rts>" as one datagram to the Unix socket named by
 *   FERROLIN_MODEM_LINES_SOCKET, when set (the virtual chip's server listens there).
 * Every other request, and these on any other file, go to the system unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum { MAX_TERMINALS = 1024, DEVICE_SIZE = 64, MESSAGE_SIZE = 128 };

struct terminal {
    int in_use;
    int word;
    char device[DEVICE_SIZE];
};

static struct terminal terminals[MAX_TERMINALS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int record_fd = -1;
static int channel_fd = -1;
static struct sockaddr_un channel_address;
static int channel_failed;

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*close_fn)(int);

static ioctl_fn real_ioctl(void)
{
    static ioctl_fn fn;
    if (fn == NULL)
        fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

static close_fn real_close(void)
{
    static close_fn fn;
    if (fn == NULL)
        fn = (close_fn)dlsym(RTLD_NEXT, "close");
    return fn;
}

static int is_modem_request(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

static int is_pseudo_terminal(int fd, char* device)
{
    return fd >= 0 && fd < MAX_TERMINALS && ttyname_r(fd, device, DEVICE_SIZE) == 0 &&
           strncmp(device, "/dev/pts/", 9) == 0;
}

static unsigned long long monotonic_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long long)now.tv_sec * 1000000ull + (unsigned long long)now.tv_nsec / 1000u;
}

static void record(const struct terminal* t, unsigned long long at_us)
{
    const char* path = getenv("FERROLIN_MODEM_LINES_RECORD");
    if (path == NULL || *path == '\0')
        return;
    if (record_fd < 0)
        record_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (record_fd < 0) {
        fprintf(stderr, "modem lines: cannot open the record %s: %s\n", path, strerror(errno));
        return;
    }
    char line[MESSAGE_SIZE];
    const int n = snprintf(line, sizeof line, "%llu %s DTR=%d RTS=%d\n", at_us, t->device,
                           (t->word & TIOCM_DTR) != 0, (t->word & TIOCM_RTS) != 0);
    if (write(record_fd, line, (size_t)n) != n)
        fprintf(stderr, "modem lines: cannot write the record %s: %s\n", path, strerror(errno));
}

static void tell_channel(const struct terminal* t)
{
    const char* path = getenv("FERROLIN_MODEM_LINES_SOCKET");
    if (path == NULL || *path == '\0' || channel_failed)
        return;
    if (channel_fd < 0) {
        if (strlen(path) >= sizeof channel_address.sun_path) {
            fprintf(stderr, "modem lines: socket path too long: %s\n", path);
            channel_failed = 1;
            return;
        }
        channel_address.sun_family = AF_UNIX;
        strcpy(channel_address.sun_path, path);
        channel_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    char message[MESSAGE_SIZE];
    const int n = snprintf(message, sizeof message, "%s %d %d", t->device,
                           (t->word & TIOCM_DTR) != 0, (t->word & TIOCM_RTS) != 0);
    if (channel_fd < 0 ||
        sendto(channel_fd, message, (size_t)n, 0, (const struct sockaddr*)&channel_address,
               sizeof channel_address) != n) {
        // Said once: a chip that misses the line changes would otherwise fail obscurely.
        fprintf(stderr, "modem lines: cannot send to %s: %s\n", path, strerror(errno));
        channel_failed = 1;
    }
}

static void publish(const struct terminal* t)
{
    record(t, monotonic_us());
    tell_channel(t);
}

static int answer(int fd, const char* device, unsigned long request, int* word)
{
    pthread_mutex_lock(&lock);
    struct terminal* t = &terminals[fd];
    if (!t->in_use) {
        t->in_use = 1;
        t->word = TIOCM_DTR | TIOCM_RTS;
        strcpy(t->device, device);
    }
    const int lines = *word & (TIOCM_DTR | TIOCM_RTS);
    if (request == TIOCMGET)
        *word = t->word;
    else if (request == TIOCMSET)
        t->word = lines;
    else if (request == TIOCMBIS)
        t->word |= lines;
    else
        t->word &= ~lines;
    if (request != TIOCMGET)
        publish(t);
    pthread_mutex_unlock(&lock);
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    const int result = real_ioctl()(fd, request, argument);
    if (result == 0 || !is_modem_request(request) || argument == NULL ||
        (errno != ENOTTY && errno != EINVAL))
        return result;
    const int saved_errno = errno;
    char device[DEVICE_SIZE];
    if (!is_pseudo_terminal(fd, device)) {
        errno = saved_errno;
        return result;
    }
    return answer(fd, device, request, (int*)argument);
}

int close(int fd)
{
    if (fd >= 0 && fd < MAX_TERMINALS) {
        pthread_mutex_lock(&lock);
        struct terminal* t = &terminals[fd];
        if (t->in_use) {
            // Closing a serial port drops DTR and RTS.
            t->word = 0;
            publish(t);
            t->in_use = 0;
        }
        pthread_mutex_unlock(&lock);
    }
    return real_close()(fd);
}

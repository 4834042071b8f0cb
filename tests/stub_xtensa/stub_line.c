#define _POSIX_C_SOURCE 200809L

#include "stub_line.h"

#include "esp_loader_io.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum {
    SLIP_END = 0xC0,
    SLIP_ESC = 0xDB,
    SLIP_ESC_END = 0xDC,
    SLIP_ESC_ESC = 0xDD,
    FRAME_MAX = 0x2000,
    REPLY_MAX = 0x4000,
    OP_MEM_BEGIN = 0x05,
    OP_MEM_END = 0x06,
    OP_MEM_DATA = 0x07,
    OP_SYNC = 0x08,
    OP_GET_SECURITY_INFO = 0x14,
    SYNC_REPLIES = 8,
    HEADER_SIZE = 8,
    DATA_FIELDS_SIZE = 16,
    SECURITY_INFO_SIZE = 20,
    SECURITY_CHIP_ID_OFFSET = 12,
    CHIP_ID_ESP32S3 = 9,
    INVALID_COMMAND = 5,
    MS_PER_S = 1000,
    NS_PER_MS = 1000000,
};

static char *const *s_program;
static bool s_stub_started;
static pid_t s_child = -1;
static int s_to_stub = -1;
static int s_from_stub = -1;

/* The stand-in ROM's side: the frame being received and the replies waiting to be read. */
static uint8_t s_frame[FRAME_MAX];
static uint32_t s_frame_length;
static bool s_in_frame;
static bool s_escaped;
static uint8_t s_reply[REPLY_MAX];
static uint32_t s_reply_length;
/* Next queued byte to hand out; s_reply_next never passes s_reply_length, and both return to 0
   once the queue is drained. */
static uint32_t s_reply_next;

/* Segments stay in the order of their MEM_BEGIN; MEM_DATA always appends to the newest one. */
static stub_line_segment_t s_segments[STUB_LINE_SEGMENTS];
static uint32_t s_segment_count;
static uint32_t s_entry;

static struct timespec s_deadline;

/* Only the pointer is kept, so argv must stay valid until the stub is spawned. It ends with a null
   pointer, and argv[0] is used as a path, without a PATH search. */
void stub_line_set_program(char *const argv[])
{
    s_program = argv;
    signal(SIGPIPE, SIG_IGN); /* a stub that died shows as a failed write, not a killed test */
}

const stub_line_segment_t *stub_line_segments(uint32_t *count)
{
    *count = s_segment_count;
    return s_segments;
}

uint32_t stub_line_entry(void)
{
    return s_entry;
}

/* Assembles the value byte by byte in little-endian order, so p needs no alignment: 00 00 38 40
   gives 0x40380000. */
static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void reply_byte(uint8_t byte)
{
    if (s_reply_length < REPLY_MAX) {
        s_reply[s_reply_length++] = byte;
    }
}

static void reply_escaped(uint8_t byte)
{
    if (byte == SLIP_END || byte == SLIP_ESC) {
        reply_byte(SLIP_ESC);
        /* The second byte of the pair stands for the original: C0 goes out as DB DC, and DB as DB
           DD. */
        byte = byte == SLIP_END ? SLIP_ESC_END : SLIP_ESC_ESC;
    }
    reply_byte(byte);
}

/* One ROM response: direction, opcode, size, value 0, data, then the two status bytes. */
static void reply(uint8_t opcode, const uint8_t *data, uint32_t size, uint8_t error)
{
    /* The size field counts the two status bytes too. A SYNC reply without data thus has size 2
       and leaves as C0 01 08 02 00 00 00 00 00 00 00 C0. */
    uint8_t header[HEADER_SIZE] = {1, opcode, (uint8_t)(size + 2), (uint8_t)((size + 2) >> 8)};
    reply_byte(SLIP_END);
    for (uint32_t i = 0; i < HEADER_SIZE; ++i) {
        reply_escaped(header[i]);
    }
    for (uint32_t i = 0; i < size; ++i) {
        reply_escaped(data[i]);
    }
    reply_escaped(error != 0);
    reply_escaped(error);
    reply_byte(SLIP_END);
}

static void start_stub(void)
{
    int to_stub[2], from_stub[2];
    if (!s_program || pipe(to_stub) != 0 || pipe(from_stub) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_stub[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_stub[1], STDOUT_FILENO);
    /* The child must not keep the parent's ends: holding the write end of its own stdin, it would
       never see end of file there. */
    posix_spawn_file_actions_addclose(&actions, to_stub[1]);
    posix_spawn_file_actions_addclose(&actions, from_stub[0]);
    extern char **environ;
    if (posix_spawn(&s_child, s_program[0], &actions, 0, s_program, environ) != 0) {
        s_child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    /* The parent drops the child's ends, so the child's exit shows up as end of file on reads and
       as a failed write. After a failed spawn the same happens at once, and the loader calls
       return an error. */
    close(to_stub[0]);
    close(from_stub[1]);
    s_to_stub = to_stub[1];
    s_from_stub = from_stub[0];
    s_stub_started = true;
}

static void rom_frame(const uint8_t *frame, uint32_t length)
{
    /* Requests carry direction 0; anything else, or a frame shorter than the header, gets no
       answer. */
    if (length < HEADER_SIZE || frame[0] != 0) {
        return;
    }
    uint8_t opcode = frame[1];
    const uint8_t *body = frame + HEADER_SIZE;
    uint32_t body_size = length - HEADER_SIZE;
    if (opcode == OP_SYNC) {
        for (int i = 0; i < SYNC_REPLIES; ++i) {
            reply(opcode, 0, 0, 0);
        }
    } else if (opcode == OP_GET_SECURITY_INFO) {
        uint8_t info[SECURITY_INFO_SIZE] = {0};
        info[SECURITY_CHIP_ID_OFFSET] = CHIP_ID_ESP32S3;
        reply(opcode, info, sizeof info, 0);
    } else if (opcode == OP_MEM_BEGIN && body_size == 16 && s_segment_count < STUB_LINE_SEGMENTS) {
        stub_line_segment_t *segment = &s_segments[s_segment_count++];
        /* The load address is the fourth 32-bit word of the body. */
        segment->address = get_u32(body + 12);
        segment->size = 0;
        reply(opcode, 0, 0, 0);
    } else if (opcode == OP_MEM_DATA && body_size >= DATA_FIELDS_SIZE && s_segment_count > 0) {
        stub_line_segment_t *segment = &s_segments[s_segment_count - 1];
        uint32_t size = body_size - DATA_FIELDS_SIZE;
        if (segment->size + size <= STUB_LINE_SEGMENT_MAX) {
            memcpy(segment->data + segment->size, body + DATA_FIELDS_SIZE, size);
            segment->size += size;
        }
        reply(opcode, 0, 0, 0);
    } else if (opcode == OP_MEM_END && body_size == 8) {
        reply(opcode, 0, 0, 0);
        s_entry = get_u32(body + 4);
        if (get_u32(body) == 0 && s_entry != 0) {
            start_stub();
        }
    } else {
        reply(opcode, 0, 0, INVALID_COMMAND);
    }
}

/* The stand-in ROM decodes what the host sends, frame by frame. */
static void rom_receive(uint8_t byte)
{
    /* An END byte both closes one frame and opens the next, so back-to-back ENDs yield an empty
       frame that is skipped. Bytes before the first END are dropped. */
    if (byte == SLIP_END) {
        if (s_in_frame && s_frame_length > 0) {
            rom_frame(s_frame, s_frame_length);
        }
        s_in_frame = true;
        s_frame_length = 0;
        s_escaped = false;
        return;
    }
    if (s_escaped) {
        byte = byte == SLIP_ESC_END ? SLIP_END : byte == SLIP_ESC_ESC ? SLIP_ESC : byte;
        s_escaped = false;
    } else if (byte == SLIP_ESC) {
        s_escaped = true;
        return;
    }
    if (s_in_frame && s_frame_length < FRAME_MAX) {
        s_frame[s_frame_length++] = byte;
    }
}

esp_loader_error_t loader_port_write(const uint8_t *data, uint16_t size, uint32_t timeout)
{
    (void)timeout;
    if (!s_stub_started) {
        for (uint16_t i = 0; i < size; ++i) {
            rom_receive(data[i]);
        }
        return ESP_LOADER_SUCCESS;
    }
    uint16_t done = 0;
    /* A pipe may take only part of the data, so the rest is offered again until all of it is
       written. */
    while (done < size) {
        ssize_t wrote = write(s_to_stub, data + done, size - done);
        if (wrote <= 0) {
            return ESP_LOADER_ERROR_FAIL;
        }
        done += (uint16_t)wrote;
    }
    return ESP_LOADER_SUCCESS;
}

static struct timespec now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

static struct timespec deadline_after(uint32_t ms)
{
    struct timespec t = now();
    t.tv_sec += ms / MS_PER_S;
    t.tv_nsec += (long)(ms % MS_PER_S) * NS_PER_MS;
    /* Carries into the seconds to keep tv_nsec below one second: 1500 ms added at 700000000 ns
       gives 1200000000, which becomes 2 s and 200000000 ns. */
    if (t.tv_nsec >= (long)MS_PER_S * NS_PER_MS) {
        t.tv_sec += 1;
        t.tv_nsec -= (long)MS_PER_S * NS_PER_MS;
    }
    return t;
}

static long ms_until(struct timespec deadline)
{
    struct timespec t = now();
    /* The nanosecond difference may be negative and still adds up: from 4 s 900 ms to 5 s 100 ms
       is 1000 - 800 = 200 ms. A deadline already past gives 0, so poll does not get a negative,
       endless timeout. */
    long ms = (deadline.tv_sec - t.tv_sec) * MS_PER_S + (deadline.tv_nsec - t.tv_nsec) / NS_PER_MS;
    return ms > 0 ? ms : 0;
}

esp_loader_error_t loader_port_read(uint8_t *data, uint16_t size, uint32_t timeout)
{
    /* Replies of the stand-in ROM go first, the last one (to MEM_END) too. */
    if (!s_stub_started || s_reply_next < s_reply_length) {
        /* Queued replies are complete as soon as the request was written, so waiting would bring
           nothing more; a short queue times out at once and keeps its bytes. */
        if (s_reply_length - s_reply_next < size) {
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        memcpy(data, s_reply + s_reply_next, size);
        s_reply_next += size;
        if (s_reply_next == s_reply_length) {
            s_reply_length = s_reply_next = 0;
        }
        return ESP_LOADER_SUCCESS;
    }
    /* One deadline covers the whole request, so bytes trickling in do not extend the timeout. */
    struct timespec deadline = deadline_after(timeout);
    uint16_t done = 0;
    while (done < size) {
        struct pollfd input = {s_from_stub, POLLIN, 0};
        int ready = poll(&input, 1, (int)ms_until(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        ssize_t got = read(s_from_stub, data + done, size - done);
        if (got <= 0) {
            return ESP_LOADER_ERROR_FAIL;
        }
        done += (uint16_t)got;
    }
    return ESP_LOADER_SUCCESS;
}

void loader_port_start_timer(uint32_t ms)
{
    s_deadline = deadline_after(ms);
}

uint32_t loader_port_remaining_time(void)
{
    return (uint32_t)ms_until(s_deadline);
}

void loader_port_delay_ms(uint32_t ms)
{
    struct timespec pause = {ms / MS_PER_S, (long)(ms % MS_PER_S) * NS_PER_MS};
    /* An interrupted sleep leaves the remaining time in pause, and the loop sleeps just that. */
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

void loader_port_enter_bootloader(void)
{
}

void loader_port_reset_target(void)
{
}

/* Pipes have no baud rate, so any change succeeds. */
esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate)
{
    (void)baudrate;
    return ESP_LOADER_SUCCESS;
}

void loader_port_debug_print(const char *str)
{
    fprintf(stderr, "protocol: %s\n", str);
}

int stub_line_finish(void)
{
    if (s_child < 0) {
        return -1;
    }
    /* Closing the child's stdin must come before the wait: a program that reads to end of file
       would otherwise never exit, and waitpid would block forever. */
    close(s_to_stub);
    int status;
    /* A child killed by a signal has no exit code and is reported as -1, like one that never
       started. */
    if (waitpid(s_child, &status, 0) != s_child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

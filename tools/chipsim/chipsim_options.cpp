/*
 * Turns the virtual chip's command line into a ChipsimOptions, with the chip's configuration and
 * faults in it, and holds the help text. Two tables map option names to small handlers, one for
 * options that take a value and one for bare switches. A loop over the arguments looks each one up
 * and runs its handler, which writes straight into the caller's struct. Rules that tie options
 * together, such as flash size and JEDEC id, come after the loop, so they hold in whatever order
 * the options were given.
 */
#include "chipsim_options.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

constexpr std::uint32_t kib = 1024;
// The capacity code is the power of two of the size in bytes: 0x12 is 18, and 2 to the 18th is 256
// KiB.
constexpr std::uint8_t jedec_capacity_256k = 0x12;
constexpr std::uint32_t size_256k = 256 * kib;
// The two low bytes of the id, the same for every size; the capacity code goes above them, so 4
// MiB (code 0x16) gives 0x1640EF.
constexpr std::uint32_t jedec_vendor_bytes = 0x0040EF;
constexpr int capacity_shift = 16;

// Base 0 lets strtoull take decimal, 0x hex and, after a leading 0, octal: "010" is 8. The value
// is written only on success, so a refused text leaves the caller's number as it was.
bool parse_number(const std::string &text, std::uint64_t max, std::uint64_t *value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The end pointer must have reached the terminator, which refuses "12x" and also text without
    // digits, where it stays at the start. The minus sign needs its own test because strtoull
    // accepts it and wraps the number round to a huge one.
    if (*end != '\0' || v > max || text[0] == '-')
        return false;
    *value = v;
    return true;
}

// A size needs its unit, in capitals: "4MB" gives 4 * 1048576 = 4194304, while a plain "4096"
// matches no suffix and is refused.
bool parse_size(const std::string &text, std::uint32_t *bytes) {
    std::map<std::string, std::uint64_t> units = {{"KB", kib}, {"MB", kib * kib}};
    for (const auto &[suffix, factor] : units) {
        // Strictly longer than the suffix, so a bare "MB" is no size and the compare's start
        // position can't go below zero.
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::uint64_t n;
            if (!parse_number(text.substr(0, text.size() - suffix.size()), 1u << 20, &n))
                return false;
            // The number is at most 2^20 and the factor at most 2^20, so the 64-bit product can't
            // overflow. The limit of 2 GiB then keeps it within the 32 bits it is stored in.
            if (n * factor == 0 || n * factor > 0x80000000ull)
                return false;
            *bytes = static_cast<std::uint32_t>(n * factor);
            return true;
        }
    }
    return false;
}

/** The JEDEC id of a flash of `bytes` (a power of two from 256 KiB on); 0 when none fits. */
std::uint32_t jedec_for_size(std::uint32_t bytes) {
    std::uint32_t size = size_256k;
    // Size and code advance together, the size doubling with each code, so the last one, 0x1B,
    // stands for 128 MiB. One more doubling after it still fits in 32 bits.
    for (std::uint8_t code = jedec_capacity_256k; code <= 0x1B; ++code, size *= 2)
        if (size == bytes)
            return jedec_vendor_bytes | std::uint32_t{code} << capacity_shift;
    return 0;
}

/** The size a JEDEC capacity code stands for; 0 for an unknown code. */
std::uint32_t size_for_jedec(std::uint32_t jedec) {
    // The shift drops the two low bytes and the cast anything above the capacity byte: 0x1640EF
    // leaves 0x16, which is four doublings of 256 KiB, or 4 MiB.
    std::uint8_t code = static_cast<std::uint8_t>(jedec >> capacity_shift);
    if (code >= jedec_capacity_256k && code <= 0x1B)
        return size_256k << (code - jedec_capacity_256k);
    return 0;
}

// The trailing %c is there to catch extra text: with anything after the sixth byte sscanf converts
// seven items instead of six, and the address is refused. The output array is written only once
// all six bytes are read.
bool parse_mac(const std::string &text, std::uint8_t mac[6]) {
    unsigned b[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(b[i]);
    return true;
}

} // namespace

// Returns false at the first bad argument with a message in `error`; options handled before it
// stay stored, so the struct is not to be used after a failure. The handlers refer to this call's
// locals and to `options`, so the tables must not outlive the call.
bool parse_chipsim_options(int argc, char **argv, ChipsimOptions *options, std::string *error) {
    vchip::ChipConfig &chip = options->chip;
    vchip::Faults &faults = chip.faults;
    bool size_given = false, jedec_given = false;
    // Shared by the numeric handlers: each parses into it and stores from it at once, before
    // another handler can run.
    std::uint64_t n = 0;

    using Handler = std::function<bool(const std::string &)>;
    auto number = [&n](std::uint64_t max) {
        return [&n, max](const std::string &v) { return parse_number(v, max, &n); };
    };
    // Joins a parser and a store step into one handler. The store runs only after a successful
    // parse, so it never sees a number left over from an earlier option. Both are captured by
    // value because the handler outlives this lambda's parameters.
    auto then = [](Handler parse, std::function<void()> store) {
        return Handler([parse, store](const std::string &v) {
            if (!parse(v))
                return false;
            store();
            return true;
        });
    };
    // The upper limits for numbers. Milliseconds per sector are limited to u32 / 1000 because they
    // are stored as microseconds: 4294967 ms becomes 4294967000, which still fits in 32 bits.
    const std::uint64_t u32 = 0xFFFFFFFFull, u8 = 0xFF, any = ~0ull;
    // The options built with this share one kind and one count, so only one line hit can be in
    // force, and the last one given wins.
    auto hit = [&](vchip::LineHit kind) {
        return then(number(any), [&faults, &n, kind] {
            faults.line_hit = kind;
            faults.hit_nth = n;
        });
    };
    // Each handler returns false to refuse its value, and the loop below turns that into the error
    // message. Several do it by returning the outcome of their own assignment, as the path options
    // do to refuse an empty path.
    std::map<std::string, Handler> with_value = {
        {"--chip", [&](const std::string &v) { return vchip::chip_kind_from_name(v, &chip.kind); }},
        {"--mac", [&](const std::string &v) { return parse_mac(v, chip.mac); }},
        {"--flash-size",
         [&](const std::string &v) { return size_given = parse_size(v, &chip.flash_size); }},
        {"--jedec", then(number(0xFFFFFF),
                         [&] {
                             chip.jedec_id = static_cast<std::uint32_t>(n);
                             // Remembered apart from the id itself, since the default id can't be
                             // told from the same id given by the user.
                             jedec_given = true;
                         })},
        {"--magic", then(number(u32), [&] { chip.magic_value = static_cast<std::uint32_t>(n); })},
        {"--chip-id", then(number(u32), [&] { chip.chip_id = static_cast<std::uint32_t>(n); })},
        {"--security-flags",
         then(number(u32), [&] { chip.security_flags = static_cast<std::uint32_t>(n); })},
        {"--flash-crypt-cnt",
         then(number(u8), [&] { chip.flash_crypt_cnt = static_cast<std::uint8_t>(n); })},
        {"--security-info",
         [&](const std::string &v) {
             static const std::map<std::string, vchip::SecurityInfo> variants = {
                 {"none", vchip::SecurityInfo::none},
                 {"12", vchip::SecurityInfo::short12},
                 {"20", vchip::SecurityInfo::full20}};
             auto it = variants.find(v);
             if (it == variants.end())
                 return false;
             chip.security_info = it->second;
             return true;
         }},
        {"--spi-busy-polls",
         [&](const std::string &v) {
             if (v == "never") {
                 // -1 can't collide with a typed count, as parse_number refuses a minus sign; the
                 // limit of 1000000 keeps the cast to int exact.
                 chip.spi_busy_polls = -1;
                 return true;
             }
             if (!parse_number(v, 1000000, &n))
                 return false;
             chip.spi_busy_polls = static_cast<int>(n);
             return true;
         }},
        {"--seed", then(number(u32), [&] { chip.flash_seed = static_cast<std::uint32_t>(n); })},
        {"--greeting",
         [&](const std::string &v) {
             chip.greeting = v == "none" ? std::nullopt : std::optional<std::string>(v);
             return true;
         }},
        {"--garbage", then(number(any), [&] { faults.garbage_bytes = n; })},
        {"--overlong", then(number(0x10000), [&] { faults.overlong_bytes = n; })},
        {"--fail-opcode",
         then(number(u8), [&] { faults.fail_opcode = static_cast<std::uint8_t>(n); })},
        {"--error-code",
         then(number(u8), [&] { faults.error_code = static_cast<std::uint8_t>(n); })},
        {"--fail-times", then(number(any), [&] { faults.fail_times = n; })},
        {"--drop-data", then(number(any), [&] { faults.drop_data_answer = n; })},
        {"--stop-after-blocks", then(number(any), [&] { faults.stop_after_blocks = n; })},
        {"--hit-opcode",
         then(number(u8), [&] { faults.hit_opcode = static_cast<std::uint8_t>(n); })},
        {"--lose-request", hit(vchip::LineHit::lose_request)},
        {"--lose-answer", hit(vchip::LineHit::lose_answer)},
        {"--corrupt-request", hit(vchip::LineHit::corrupt_request)},
        {"--split-gap-ms",
         then(number(u32), [&] { faults.split_gap_ms = static_cast<std::uint32_t>(n); })},
        {"--latency-ms",
         then(number(u32), [&] { faults.latency_ms = static_cast<std::uint32_t>(n); })},
        {"--erase-ms-per-sector",
         then(number(u32 / 1000),
              [&] { faults.erase_us_per_sector = static_cast<std::uint32_t>(n * 1000); })},
        {"--flash-timing",
         [&](const std::string &v) {
             return vchip::flash_timing_from_name(v, &chip.flash_timing);
         }},
        {"--linger-ms",
         then(number(u32), [&] { options->linger_ms = static_cast<std::uint32_t>(n); })},
        {"--load-flash", [&](const std::string &v) { return !(options->load_flash = v).empty(); }},
        {"--save-flash", [&](const std::string &v) { return !(options->save_flash = v).empty(); }},
        {"--record", [&](const std::string &v) { return !(options->record = v).empty(); }},
        {"--lines",
         [&](const std::string &v) {
             // An unknown model name leaves the optional empty, which both refuses the value here
             // and is how the check after the loop sees that --lines was not given.
             return (options->lines = vchip::line_model_named(v)).has_value();
         }},
        {"--lines-socket",
         [&](const std::string &v) { return !(options->lines_socket = v).empty(); }},
        {"--link", [&](const std::string &v) { return !(options->link = v).empty(); }},
        {"--baud", then(number(u32), [&] { chip.initial_baud = static_cast<std::uint32_t>(n); })},
        {"--crash-after",
         then(number(u32), [&] { chip.crash_after = static_cast<std::uint32_t>(n); })},
    };
    // Switches take no value and can't fail. --help only sets its flag and the parse goes on, so a
    // bad option after it is still an error.
    std::map<std::string, std::function<void()>> switches = {
        {"--help", [&] { options->help = true; }},
        {"--no-stub-support", [&] { chip.stub_support = false; }},
        {"--silent", [&] { faults.silent = true; }},
        {"--stale", [&] { faults.stale = vchip::StaleAnswer::wrong_opcode; }},
        {"--stale-direction", [&] { faults.stale = vchip::StaleAnswer::wrong_direction; }},
        {"--invalid-escape", [&] { faults.invalid_escape = true; }},
        {"--four-status", [&] { faults.four_status_bytes = true; }},
        {"--corrupt-md5", [&] { faults.corrupt_md5 = true; }},
        {"--xtal-26mhz", [&] { chip.xtal_26mhz = true; }},
        {"--baud-pace", [&] { chip.pace_baud = true; }},
        {"--baud-check", [&] { options->check_rates = true; }},
        {"--new-terminal-on-restart", [&] { options->new_terminal_on_restart = true; }},
    };

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (auto s = switches.find(arg); s != switches.end()) {
            s->second();
            continue;
        }
        auto h = with_value.find(arg);
        if (h == with_value.end()) {
            *error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            *error = "missing value for " + arg;
            return false;
        }
        // The next argument is taken as the value even if it looks like an option: "--mac
        // --silent" is a bad address, not a switch.
        std::string value = argv[++i];
        if (!h->second(value)) {
            *error = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    // Checked after the loop so that --lines may also come after the options that need it.
    if (!options->lines && (!options->lines_socket.empty() || options->new_terminal_on_restart)) {
        *error = "--lines-socket and --new-terminal-on-restart need --lines";
        return false;
    }
    // With only the size given, the id follows from it: 512KB gives 0x1340EF, while 3MB is a valid
    // size to parse_size but has no code and is refused here. With both given, both are kept as
    // they are, even if they disagree.
    if (size_given && !jedec_given) {
        chip.jedec_id = jedec_for_size(chip.flash_size);
        if (chip.jedec_id == 0) {
            *error = "--flash-size must be a power of two from 256KB to 128MB";
            return false;
        }
    } else if (jedec_given && !size_given && size_for_jedec(chip.jedec_id) != 0) {
        // With only the id given, the size follows from it: 0x1840EF makes a 16 MiB flash. An id
        // with an unknown capacity code is kept and leaves the size alone.
        chip.flash_size = size_for_jedec(chip.jedec_id);
    }
    return true;
}

// The text is a literal and is not built from the tables, so a new option, a changed limit or a
// changed default has to be written here by hand too.
const char *chipsim_usage() {
    return R"(Usage: ferrolin-chipsim [options]

Serves a virtual ESP chip (ROM serial bootloader and flasher stub) on a new
pseudo-terminal. The first line of output is the terminal's device path. Runs
until SIGTERM or SIGINT, or until the host closed the terminal and did not
open it again within the linger time. Every new open restarts the chip into
its ROM bootloader; the flash content is kept.

With --lines the host's DTR and RTS decide instead: the chip starts in its
application (silent to the bootloader) and restarts as the chosen circuit
makes it. The host tells the line changes through the test library
tests/modem_lines (LD_PRELOAD), whose FERROLIN_MODEM_LINES_SOCKET names the
line socket; its path is the second line of output.

Chip:
  --chip NAME              esp8266 esp32 esp32s2 esp32c3 esp32s3 esp32c2
                           esp32c5 esp32h2 esp32c6 esp32p4 (default esp32)
  --mac aa:bb:cc:dd:ee:ff  factory MAC address in the eFuses
  --flash-size SIZE        flash size, e.g. 4MB or 512KB (default 4MB);
                           sets the JEDEC id to match unless --jedec is given
  --jedec 0xXXXXXX         JEDEC id answered by the flash (default 0x1640EF)
  --magic 0xXXXXXXXX       value of the chip-detect register 0x40001000
  --security-info none|12|20  how GET_SECURITY_INFO is answered
  --chip-id N              chip id reported in the security information
  --security-flags N       its flags word (bit 0 secure boot, bit 2 secure
                           download mode; default 0)
  --flash-crypt-cnt N      its flash_crypt_cnt byte (odd bit count: flash
                           encryption on; default 0)
  --xtal-26mhz             ESP32-C2 with a 26 MHz crystal (UART divider 226)
  --spi-busy-polls N|never reads of the SPI busy bit before it clears
  --no-stub-support        a loaded stub never starts (no greeting)
  --greeting TEXT|none     the stub's greeting (default OHAI)
  --seed N                 seed of the flash's initial pseudo-random content
  --flash-timing none|typical|maximum
                           what programming a 256-byte page (0.4 or 3 ms),
                           erasing a 4 KiB sector (45 or 400 ms), a 64 KiB
                           block (150 ms or 2 s) and 4 MiB of whole chip
                           (10 or 50 s) cost before the answer (default none);
                           the ROM erases sector by sector, the stub in whole
                           aligned 64 KiB blocks where it can
  --load-flash FILE        preset the flash from FILE (from offset 0)
  --save-flash FILE        write the whole flash to FILE at exit
  --linger-ms MS           how long to wait for the host to reopen (1500)
  --record FILE            record every byte of the line in FILE, in the
                           format of the host's trace (WRITE: from the host)
  --link PATH              keep a symbolic link at PATH to the current terminal

Application (after a reset into it, with --lines):
  prints a boot text, then "line N: " and the first 16 bytes of the image at
  0x10000 every 100 ms, and echoes every byte it receives
  --crash-after N          crash after N lines: a crash text, then the boot
                           text again (a crash loop)

Lines:
  --lines MODEL            what DTR and RTS drive: two-transistors (the
                           common board circuit), direct (RTS to EN, DTR to
                           IO0) or usb-serial-jtag (the chip's own USB port)
  --lines-socket PATH      the line socket (default: in a new temporary folder)
  --new-terminal-on-restart  make the terminal anew, under a new name printed
                           as a line of output, each time the lines restart
                           the chip (a USB port that leaves and comes back)

Misbehaviour:
  --silent                 never answer
  --garbage N              N garbage bytes before each answer frame
  --stale                  a stale answer (wrong opcode) before each answer
  --stale-direction        a stale answer (wrong direction) before each answer
  --overlong N             N extra bytes after the status of each answer
  --invalid-escape         every frame sent carries a broken escape
  --four-status            four status bytes in every answer
  --fail-opcode 0xNN       answer this opcode with a failure status ...
  --error-code 0xNN        ... carrying this error code (default 0x06)
  --fail-times N           ... only N times (default: every time)
  --drop-data N            drop the answer to the Nth FLASH_DATA block
  --stop-after-blocks N    stop answering after N FLASH_DATA blocks
  --lose-request N         the line loses the Nth request of the hit opcode,
  --lose-answer N          ... or its answer,
  --corrupt-request N      ... or flips a bit of its last byte (one of these)
  --hit-opcode 0xNN        the hit opcode (default 0x03, FLASH_DATA)
  --corrupt-md5            send wrong digests
  --split-gap-ms MS        send answers one byte at a time, MS apart
  --latency-ms MS          wait MS before each answer
  --erase-ms-per-sector MS erasing takes MS per 4 KiB sector before the answer,
                           in place of the flash timing's erase figures
  --baud-pace              take 10 bit times per byte at the chip's line
                           rate, both ways, following CHANGE_BAUDRATE
  --baud N                 the line rate after a reset (default 115200)
  --baud-check             lose every byte, both ways, while the speed the
                           host set on the terminal is not the chip's
  --help                   show this text
)";
}

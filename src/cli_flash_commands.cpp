/*
 * Turns the positional arguments of the flash commands into one operation on the chip and returns
 * the exit status. flash_command looks a name up in a table of names, help texts and functions,
 * and the same table feeds the parser's help. Each function checks its arguments and reads the
 * shared options with job_settings; a refusal at either point returns argument_error before
 * run_on_chip is called. What remains goes to run_on_chip as a lambda, together with the monitor
 * that may follow the job.
 */
#include "cli_flash_commands.h"

#include "cli_monitor.h"
#include "image_arguments.h"
#include "job_settings.h"
#include "native_file.h"
#include "native_path.h"

#include <ferrolin/flash_commands.h>
#include <ferrolin/job_outcome.h>

#include <QCommandLineParser>
#include <QDebug>

#include <functional>
#include <optional>

namespace {

constexpr int argument_error = exit_status({JobEnd::argument_error});
constexpr uint32_t sector_size = 4096;

constexpr const char* read_usage = "read_flash: error: argument <address> <size> <filename>:";
constexpr const char* verify_usage = "verify_flash: error: argument <address> <filename>:";
constexpr const char* erase_usage = "erase_region: error: argument <address> <size>:";

// A number in C notation, as the addresses of write_flash.
std::optional<uint32_t> number(const QString& text)
{
    bool valid = false;
    // Base 0 lets the prefix choose the base: "0x1000" gives 4096, "4096" is read as decimal and
    // "010" as octal 8. Empty text, trailing letters or a value above 0xFFFFFFFF clear `valid`, so
    // a bad number cannot pass for 0.
    const uint value = text.toUInt(&valid, 0);
    return valid ? std::optional<uint32_t>(value) : std::nullopt;
}

QStringList command_arguments(const QCommandLineParser& parser)
{
    // The first positional argument is the command's own name. With nothing after it the list is
    // empty, which the callers' count checks rely on.
    return parser.positionalArguments().mid(1);
}

int read_flash_command(const QCommandLineParser& parser)
{
    const QStringList arguments = command_arguments(parser);
    if (arguments.size() != 3) {
        qCritical() << read_usage
                    << "Must be an address, a size (or all) and the filename to read into";
        return argument_error;
    }
    const std::optional<uint32_t> address = number(arguments[0]);
    if (!address) {
        qCritical() << read_usage << "Address" << arguments[0] << "must be a number";
        return argument_error;
    }
    // Stays empty for "all", and read_flash receives it that way. A typed 0 is refused below, so a
    // size that holds a value is at least 1.
    std::optional<uint32_t> size;
    if (arguments[1] != "all") {
        size = number(arguments[1]);
        if (!size || *size == 0) {
            qCritical() << read_usage << "Size" << arguments[1]
                        << "must be a number above 0 or all";
            return argument_error;
        }
    }
    if (arguments[2].isEmpty()) {
        qCritical() << read_usage << "The file name is empty";
        return argument_error;
    }
    // The file is written beside and renamed over the path, which would replace a device node
    // or a FIFO by a regular file.
    const QString& path = arguments[2];
    if (const FileKind kind = file_kind(path);
        kind != FileKind::missing && kind != FileKind::regular) {
        qCritical() << read_usage << "Not a regular file:" << qUtf8Printable(quoted_path(path));
        return argument_error;
    }
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    // Opened before the job starts, so a path that cannot be written ends the command here and not
    // after a long read.
    SaveFile file(path);
    if (!file.open()) {
        qCritical() << read_usage << "Cannot write the file:" << qUtf8Printable(quoted_path(path));
        return argument_error;
    }
    // The callback answers with an empty string when the bytes were saved and with the reason when
    // they were not. It refers to `file`, and the operation below refers to `output`, so both must
    // live until run_on_chip has returned.
    const ReadOutput output{readable_path(path), [&](const QByteArray& bytes) {
                                return file.commit(bytes) ? QString() : file.errorString();
                            }};
    return run_on_chip(
        *settings, [&] { return read_flash(*address, size, output); }, monitor_after_job(parser));
}

int verify_flash_command(const QCommandLineParser& parser)
{
    const QStringList pairs = command_arguments(parser);
    // Two or four arguments pass; none or three do not, as an address would lack its file.
    if (pairs.isEmpty() || pairs.size() % 2 != 0) {
        qCritical() << verify_usage
                    << "Must be pairs of an address and the binary filename to compare there";
        return argument_error;
    }
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    const std::optional<QList<Bin>> images = image_arguments(pairs, verify_usage);
    if (!images)
        return argument_error;
    return run_on_chip(
        *settings, [&] { return verify_flash(*images); }, monitor_after_job(parser));
}

// A sector-aligned address or size; `name` is "Address" or "Size".
std::optional<uint32_t> sector_multiple(const char* name, const QString& text, bool zero_allowed)
{
    const std::optional<uint32_t> value = number(text);
    if (!value) {
        qCritical() << erase_usage << name << text << "must be a number";
        return std::nullopt;
    }
    // 0x1800 is 6144 and leaves 2048 over 4096, so it is refused; 0x2000 leaves 0 and passes. Zero
    // leaves no rest either, hence the separate test: it is a valid address, the start of the
    // flash, but not a size to erase.
    if (*value % sector_size != 0 || (*value == 0 && !zero_allowed)) {
        qCritical() << erase_usage << name << text
                    << (zero_allowed ? "must be a multiple of 4096 (0x1000)"
                                     : "must be a multiple of 4096 (0x1000) above 0");
        return std::nullopt;
    }
    return value;
}

int erase_region_command(const QCommandLineParser& parser)
{
    const QStringList arguments = command_arguments(parser);
    if (arguments.size() != 2) {
        qCritical() << erase_usage << "Must be an address and a size";
        return argument_error;
    }
    const std::optional<uint32_t> address = sector_multiple("Address", arguments[0], true);
    if (!address)
        return argument_error;
    const std::optional<uint32_t> size = sector_multiple("Size", arguments[1], false);
    if (!size)
        return argument_error;
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    return run_on_chip(
        *settings,
        [&] {
            // Asked within the operation, ahead of the erase: any result other than success
            // becomes the job's result and erase_region is not called. The force setting is handed
            // on to that check.
            const esp_loader_error_t err = security_refusal(settings->force);
            return err != ESP_LOADER_SUCCESS ? err : erase_region(*address, *size);
        },
        monitor_after_job(parser));
}

// A command without arguments of its own.
int without_arguments(const QCommandLineParser& parser,
                      const std::function<esp_loader_error_t(const JobSettings&)>& operation)
{
    const QStringList arguments = command_arguments(parser);
    if (!arguments.isEmpty()) {
        // first() needs a list that is not empty: an argument after the command's name means that
        // the name is there too.
        qCritical().noquote() << parser.positionalArguments().first() +
                                     ": error: unrecognized arguments:"
                              << arguments.join(' ');
        return argument_error;
    }
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    return run_on_chip(
        *settings, [&] { return operation(*settings); }, monitor_after_job(parser));
}

int erase_all_command(const QCommandLineParser& parser)
{
    return without_arguments(parser, [](const JobSettings& settings) {
        // The same gate as in erase_region: the erase runs only when this check returns success.
        const esp_loader_error_t err = security_refusal(settings.force);
        return err != ESP_LOADER_SUCCESS ? err : erase_all();
    });
}

int flash_id_command(const QCommandLineParser& parser)
{
    return without_arguments(parser, [](const JobSettings&) { return flash_id(); });
}

struct FlashCommand {
    const char* name;
    const char* help;
    CliCommand run;
};

// The order here is the order in the help. A command added to this table is both listed and found
// by flash_command.
const FlashCommand flash_commands[] = {
    {"read_flash",
     "Read flash content into a file (size: a number or all)\n"
     "read_flash <address> <size> <filename>",
     read_flash_command},
    {"verify_flash",
     "Compare images with the flash by the chip's MD5 digest\n"
     "verify_flash <address> <filename> [<address> <filename> ...]",
     verify_flash_command},
    {"erase_region",
     "Erase a region of the flash (4096-byte sectors)\nerase_region <address> <size>",
     erase_region_command},
    {"erase_all", "Erase the whole flash", erase_all_command},
    {"flash_id", "Print the chip, the flash's JEDEC id and its size", flash_id_command},
};

} // namespace

void add_flash_command_arguments(QCommandLineParser& parser)
{
    for (const FlashCommand& command : flash_commands)
        parser.addPositionalArgument(command.name, command.help, "");
}

CliCommand flash_command(const QString& name)
{
    for (const FlashCommand& command : flash_commands) {
        // The whole name must match, including case: "Read_flash" finds nothing.
        if (name == command.name)
            return command.run;
    }
    return nullptr;
}

/*
 * Runs the same command line on several ports at once, one child process per port, and joins the
 * outcomes into one exit status. run_lanes() first refuses what it can before a child starts, then
 * creates and connects the lanes, starts them and waits in a local event loop. Each lane's
 * finished signal writes its log line and lowers the count of running lanes, and the loop quits at
 * 0. The summary and the exit status are then taken from the lanes' statuses.
 */
#include "lanes_command.h"

#include "image_arguments.h"
#include "lane.h"
#include "lane_log.h"
#include "lane_ports.h"
#include "lane_summary.h"
#include "stop_signals.h"

#include <ferrolin/job_outcome.h>

#include <esp_loader.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QEventLoop>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int argument_error = exit_status({JobEnd::argument_error});

// The images of a write or a verify as "offset:digest" words (MD5 of the file's content), the
// files checked as the command itself checks them; nothing for other commands.
std::optional<QString> image_words(const QString& command, const QStringList& arguments)
{
    // Arguments that do not form pairs of address and file give an empty text and not nothing, so
    // the run goes on and the lanes receive them as they are.
    if ((command != "write_flash" && command != "verify_flash") || arguments.isEmpty() ||
        arguments.size() % 2 != 0)
        return QString();
    const QString usage = command + ": error: argument <address> <filename>:";
    const std::optional<QList<Bin>> images = image_arguments(arguments, usage.toUtf8().constData());
    if (!images)
        return std::nullopt;
    // An image at offset 65536 becomes "0x10000:" followed by the 32 hexadecimal digits of its
    // digest.
    QStringList words;
    for (const Bin& image : *images)
        words.append(
            QString("0x%1:%2")
                .arg(image.offset, 0, 16)
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(image.bytes, QCryptographicHash::Md5).toHex())));
    return words.join(' ');
}

} // namespace

bool lanes_requested(const QCommandLineParser& parser)
{
    // --log counts even with a single port, because the log is written from a lane's status.
    return parser.values("port").size() > 1 || parser.isSet("ports") || parser.isSet("log");
}

int run_lanes(const QCommandLineParser& parser)
{
    LanePorts lanes_ports =
        lane_ports(parser.values("port"), parser.values("ports"), identified_ports());
    if (!lanes_ports.error.isEmpty()) {
        qCritical().noquote() << "error: argument" << lanes_ports.error;
        return argument_error;
    }
    // first() needs a non-empty list, so the caller must have made sure that a command was given.
    if (parser.positionalArguments().first() == "monitor" || parser.isSet("monitor")) {
        qCritical().noquote() << "error: argument: the monitor runs on one port";
        return argument_error;
    }
    if (parser.isSet("trace")) {
        qCritical().noquote()
            << "error: argument --trace: every lane would write the one trace file";
        return argument_error;
    }
    // --log alone: one lane that searches the ports as a single run does.
    if (lanes_ports.ports.isEmpty() && !parser.isSet("ports"))
        lanes_ports.ports = QStringList{"auto"};
    // Reached when --ports auto found no identified port.
    if (lanes_ports.ports.isEmpty()) {
        qCritical().noquote() << "No serial port to run on";
        return ESP_LOADER_ERROR_FAIL;
    }
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.first();
    // Worked out once before the lanes start, so every log line of this run carries the same
    // words.
    const std::optional<QString> images = image_words(command, positional.mid(1));
    if (!images)
        return argument_error;
    LaneLog log;
    if (parser.isSet("log")) {
        QString error;
        // Opened before any lane starts, so a path that cannot be written stops the run before a
        // board is touched.
        if (!log.open(parser.value("log"), &error)) {
            qCritical().noquote() << "error: argument --log: cannot write" << parser.value("log")
                                  << "(" + error + ")";
            return argument_error;
        }
    }

    // Every lane runs the same command line; the lane option makes it one port's lane.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Declared before the lanes so that it is destroyed after them, as it is the context of their
    // finished connections.
    QEventLoop loop;
    std::vector<std::unique_ptr<Lane>> lanes;
    int running = 0;
    int unlogged = 0;
    for (const QString& port : lanes_ports.ports) {
        auto lane = std::make_unique<Lane>(port, arguments);
        QObject::connect(lane.get(), &Lane::line, [port](const QString& text) {
            qInfo().noquote() << "[" + port + "]" << text;
        });
        // The lambda takes the plain pointer because the unique_ptr is moved into the vector
        // below; the lane itself keeps its address.
        QObject::connect(lane.get(), &Lane::finished, &loop, [&, lane = lane.get()] {
            // Logged as each lane ends and not after the loop, so its line is in the file while
            // other lanes still run.
            if (parser.isSet("log") && !log.append(lane->status(), command, *images)) {
                qCritical().noquote() << "Cannot append the line of" << lane->status().port << "to"
                                      << parser.value("log");
                ++unlogged;
            }
            if (--running == 0)
                loop.quit();
        });
        lanes.push_back(std::move(lane));
    }
    // stop() returns at once for a lane that has ended and otherwise waits for its end, so the
    // last one brings the count to 0 and the loop quits.
    on_stop_signals(&loop, [&] {
        qWarning().noquote() << "Stopping every lane";
        for (const auto& lane : lanes)
            lane->stop();
    });
    // The full count must stand before the first start: a lane that fails inside start() lowers it
    // at once, and a count raised lane by lane could reach 0 with others still to come.
    running = static_cast<int>(lanes.size());
    for (const auto& lane : lanes)
        lane->start();
    // A lane that cannot start has ended already.
    if (running > 0)
        loop.exec();

    // Taken in port order, whichever lane ended first.
    QList<LaneStatus> statuses;
    for (const auto& lane : lanes)
        statuses.append(lane->status());
    for (const QString& text : summary_lines(statuses))
        qInfo().noquote() << text;
    if (unlogged > 0)
        qCritical().noquote() << "The log" << parser.value("log") << "misses" << unlogged
                              << (unlogged == 1 ? "line" : "lines");
    // The first failed lane in port order gives the exit status: 0, 5 and 3 give 5. Missing log
    // lines decide it only when every lane passed.
    for (const LaneStatus& status : statuses) {
        if (status.phase != LanePhase::passed)
            return status.status;
    }
    return unlogged > 0 ? ESP_LOADER_ERROR_FAIL : 0;
}

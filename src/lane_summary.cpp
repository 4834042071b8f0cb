/*
 * Lays out the outcomes of the lanes as lines of text. The header is the first row, so it is
 * measured and padded like the others, and a count of the boards closes the list.
 */
#include "lane_summary.h"

#include <algorithm>
#include <array>

namespace {

constexpr int columns = 5;
using Row = std::array<QString, columns>;

Row row(const LaneStatus& lane)
{
    return {lane.port, lane.chip.isEmpty() ? "-" : lane.chip, lane.mac.isEmpty() ? "-" : lane.mac,
            result_text(lane), QString::number(lane.seconds, 'f', 1)};
}

} // namespace

QStringList summary_lines(const QList<LaneStatus>& lanes)
{
    QList<Row> rows = {{"Port", "Chip", "MAC", "Result", "Seconds"}};
    for (const LaneStatus& lane : lanes)
        rows.append(row(lane));
    std::array<qsizetype, columns> widths = {};
    for (const Row& cells : rows) {
        for (int column = 0; column < columns; ++column)
            widths[column] = std::max(widths[column], cells[column].size());
    }
    QStringList lines;
    for (const Row& cells : rows) {
        QString text;
        // The last column is left out here and set flush right, so the decimal points line up. The
        // others get two spaces beyond their widest cell: /dev/ttyUSB0 has 12 characters, so its
        // column takes 14.
        for (int column = 0; column + 1 < columns; ++column)
            text += cells[column].leftJustified(widths[column] + 2);
        lines.append(text + cells[columns - 1].rightJustified(widths[columns - 1]));
    }
    // Any phase but passed counts as failed, even one whose row reads "running".
    const auto failed = std::count_if(lanes.begin(), lanes.end(), [](const LaneStatus& lane) {
        return lane.phase != LanePhase::passed;
    });
    // The noun follows the number of lanes, not of failures: one failure among three gives "1 of 3
    // boards failed".
    const QString boards = lanes.size() == 1 ? "board" : "boards";
    lines.append(failed == 0
                     ? QString("%1 of %1 %2 passed").arg(lanes.size()).arg(boards)
                     : QString("%1 of %2 %3 failed").arg(failed).arg(lanes.size()).arg(boards));
    return lines;
}

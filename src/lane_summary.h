#pragma once

#include "lane.h"

#include <QList>
#include <QString>

// The table at the end of a run on many ports, one row per lane in port order (port, chip, MAC,
// result, seconds), and its last line: "3 of 3 boards passed" or "1 of 3 boards failed".
QStringList summary_lines(const QList<LaneStatus>& lanes);

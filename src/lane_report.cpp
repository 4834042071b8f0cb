#include "lane_report.h"

#include <ferrolin/ferrolin.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

namespace {

bool lane = false;

// One record, written whole and flushed, so the parent sees it at once.
void report(const QJsonObject& record)
{
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void start_lane_report()
{
    lane = true;
    // Ctrl+C in a terminal reaches the whole process group; the parent stops its lanes itself
    // and reports each, so a lane leaves it to the parent.
    std::signal(SIGINT, SIG_IGN);
}

bool lane_report_started()
{
    return lane;
}

void report_job_to_lane(Ferrolin& job)
{
    if (!lane)
        return;
    job.setReadMac(true);
    QObject::connect(&job, &Ferrolin::chipFound, [](const QString& chip) {
        report({{"chip", chip}});
    });
    QObject::connect(&job, &Ferrolin::macRead, [](const QString& mac) { report({{"mac", mac}}); });
    QObject::connect(&job, &Ferrolin::imageStarted, [](int image, int images) {
        report({{"image", image}, {"images", images}});
    });
    QObject::connect(&job, &Ferrolin::progress, [](int percentage) {
        report({{"progress", percentage}});
    });
    QObject::connect(&job, &Ferrolin::imageVerifying, [](int image) {
        report({{"verifying", image}});
    });
}

void report_lane_result(int status)
{
    if (lane)
        report({{"result", status}});
}

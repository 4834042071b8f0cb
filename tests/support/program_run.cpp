/*
 * Runs a program synchronously and gathers its exit status and output into a Run, killing it when
 * the time limit passes.
 */
#include "program_run.h"

#include <QProcess>

namespace {

constexpr int run_timeout_ms = 60000;

} // namespace

Run run(const QString& program, const QStringList& arguments, const QString& working_dir,
        const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(working_dir);
    process.start(program, arguments);
    if (!process.waitForFinished(run_timeout_ms)) {
        process.kill();
        // Waits for the kill to take effect, so that the exit status and remaining output are
        // final.
        process.waitForFinished();
    }
    Run result;
    // A program that never started still reports NormalExit, hence the second test; otherwise
    // status keeps its -1.
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.lines = result.err.split('\n', Qt::SkipEmptyParts);
    return result;
}

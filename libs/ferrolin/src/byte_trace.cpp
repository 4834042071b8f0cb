#include "byte_trace.h"
#include "ferrolin/trace_file.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <string>

namespace {

// The trace's file, created at the first traced transfer and closed at process exit.
struct TraceFile {
    std::string log_path;
    FILE* fd = nullptr;
    bool write_prev = false;

    TraceFile() : log_path(trace_file_path().toStdString()), fd(std::fopen(log_path.c_str(), "w"))
    {
        if (!fd)
            qWarning().noquote() << "Cannot create the trace file"
                                 << QString::fromStdString(log_path)
                                 << "- going on without a byte trace";
    }
    ~TraceFile()
    {
        if (fd)
            std::fclose(fd);
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
};

} // namespace

QString trace_file_path()
{
    return QCoreApplication::applicationDirPath() + "/../trace.log";
}

void trace_transfer(const uint8_t* data, uint16_t size, bool write)
{
    static TraceFile trace;
    if (!trace.fd)
        return;
    if (write != trace.write_prev) {
        trace.write_prev = write;
        std::fprintf(trace.fd, "\n--- %s ---\n", write ? "WRITE" : "READ");
    }
    for (uint16_t i = 0; i < size; ++i)
        std::fprintf(trace.fd, "%02x ", data[i]);
    // A run that is killed keeps the exchange it was stuck in.
    std::fflush(trace.fd);
}

// The monitor's keys on Windows when standard input is no console: a pipe or a file goes to the
// board line by line, and the line the input ends in without its line end goes at its end.
#include "check.h"
#include "monitor_console.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// More calls than any input here needs to be read to its end.
constexpr int enough_takes = 50;

// What the console gives over many calls.
std::string taken(MonitorConsole& console)
{
    std::string bytes;
    for (int i = 0; i < enough_takes; ++i)
        bytes += console.take();
    return bytes;
}

void check_text(const char* what, const std::string& actual, const std::string& expected)
{
    if (actual != expected) {
        std::fprintf(stderr, "%s: took \"%s\", expected \"%s\"\n", what, actual.c_str(),
                     expected.c_str());
        ++check_failures;
    }
}

void write_all(HANDLE handle, const std::string& text)
{
    DWORD written = 0;
    CHECK(WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CHECK_EQ(written, text.size());
}

void pipe_goes_line_by_line()
{
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    CHECK(CreatePipe(&reader, &writer, nullptr, 0));
    SetStdHandle(STD_INPUT_HANDLE, reader);
    {
        MonitorConsole console;
        CHECK(!console.raw());
        check_text("nothing typed", taken(console), "");
        write_all(writer, "one\ntw");
        check_text("a line and the start of one", taken(console), "one\n");
        write_all(writer, "o\nthree");
        CloseHandle(writer);
        check_text("the pipe closed", taken(console), "two\nthree");
    }
    CloseHandle(reader);
}

void file_goes_whole()
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    CHECK(GetTempPathA(MAX_PATH, folder) != 0);
    CHECK(GetTempFileNameA(folder, "mon", 0, path) != 0);
    std::string content;
    for (int i = 0; i < 40; ++i)
        content += "command " + std::to_string(i) + "\r\n";
    content += "last";
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    write_all(file, content);
    CloseHandle(file);

    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, file);
    {
        MonitorConsole console;
        CHECK(!console.raw());
        check_text("a file", taken(console), content);
    }
    CloseHandle(file);
    DeleteFileA(path);
}

} // namespace

int main()
{
    pipe_goes_line_by_line();
    file_goes_whole();
    return CHECK_RESULT();
}

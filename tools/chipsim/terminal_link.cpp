/*
 * Keeps a symbolic link on the current terminal. Each change builds the new link under a temporary
 * name and renames it over the old one, so the path is not missing in between. The destructor
 * removes the last link made.
 */
#include "terminal_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

TerminalLink::~TerminalLink() {
    if (!path_.empty())
        unlink(path_.c_str());
}

bool TerminalLink::point(const std::string &path, const std::string &device, std::string *error) {
    struct stat existing {};
    // lstat looks at the link itself, so one left dangling by a closed terminal can still be
    // replaced.
    if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        *error = "cannot make the link " + path + ": a file that is no link is there";
        return false;
    }
    const std::string next = path + ".new";
    // Clears a leftover temporary link, as symlink fails on an existing name.
    unlink(next.c_str());
    if (symlink(device.c_str(), next.c_str()) != 0 ||
        std::rename(next.c_str(), path.c_str()) != 0) {
        *error = "cannot make the link " + path + ": " + strerror(errno);
        unlink(next.c_str());
        return false;
    }
    path_ = path;
    return true;
}

/*
 * Receives modem-line updates as datagrams on a Unix socket. Opening settles the path, makes a
 * private folder if none was given, and binds; after that, updates queue in the socket until a
 * caller drains them one match at a time. The destructor takes away the socket and any folder made
 * for it.
 */
#include "line_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

LineChannel::~LineChannel() {
    if (fd_ < 0)
        return;
    close(fd_);
    unlink(path_.c_str());
    // The folder goes last, since rmdir removes only an empty one.
    if (!folder_.empty())
        rmdir(folder_.c_str());
}

bool LineChannel::open(const std::string &path, std::string *error) {
    path_ = path;
    if (path_.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ferrolin-chipsim-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so afterwards the pattern is the
        // folder's real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot create a folder for the line socket: " + std::string(strerror(errno));
            return false;
        }
        folder_ = pattern;
        path_ = folder_ + "/lines";
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, because the copy below includes the terminating null.
    if (path_.size() >= sizeof address.sun_path) {
        *error = "line socket path too long: " + path_;
        return false;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        *error = "cannot create the line socket " + path_ + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool LineChannel::take(const std::string &device, bool *dtr, bool *rts) {
    char message[256];
    ssize_t n;
    // The socket does not block, so recv returns -1 once the queue is empty and the loop ends. One
    // byte of the buffer stays free for the null that sscanf needs.
    while ((n = recv(fd_, message, sizeof message - 1, 0)) > 0) {
        message[n] = '\0';
        char name[sizeof message];
        int d = 0, r = 0;
        if (std::sscanf(message, "%255s %d %d", name, &d, &r) == 3 && device == name) {
            *dtr = d != 0;
            *rts = r != 0;
            return true;
        }
    }
    return false;
}

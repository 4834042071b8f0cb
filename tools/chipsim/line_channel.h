/* The side channel on which the host's modem-line library tells the chip server each update of
 * DTR and RTS: a Unix datagram socket, one datagram "<device> <dtr> <rts>" per update. */
#pragma once

#include <string>

class LineChannel {
  public:
    LineChannel() = default;
    ~LineChannel();
    LineChannel(const LineChannel &) = delete;
    LineChannel &operator=(const LineChannel &) = delete;

    /** Creates the socket at `path`, or in a new temporary folder when `path` is empty; false
     *  with a message in `error`. */
    bool open(const std::string &path, std::string *error);
    /** The socket's path, for the host's FERROLIN_MODEM_LINES_SOCKET. */
    const std::string &path() const { return path_; }
    int fd() const { return fd_; }
    /** Takes the next waiting update for `device`, skipping those of other terminals; false when
     *  none is waiting. */
    bool take(const std::string &device, bool *dtr, bool *rts);

  private:
    int fd_ = -1;
    std::string path_;
    std::string folder_; ///< made for the socket, removed with it
};

/* A symbolic link that always leads to the server's current terminal, so that a host finds it
 * again after the terminal was made anew under another name. */
#pragma once

#include <string>

class TerminalLink {
  public:
    TerminalLink() = default;
    ~TerminalLink();
    TerminalLink(const TerminalLink &) = delete;
    TerminalLink &operator=(const TerminalLink &) = delete;

    /** Makes `path` lead to `device`, replacing in one step what it led to before; false with a
     *  message in `error`. */
    bool point(const std::string &path, const std::string &device, std::string *error);

  private:
    std::string path_;
};

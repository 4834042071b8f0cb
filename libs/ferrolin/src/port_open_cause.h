#pragma once

// Why the platform did not let a serial port open. Free of the toolkit, so the Windows unit
// compiles on its own.

#include <string>

enum class PortOpenCause { Unknown, NoDevice, Permission, Busy };

struct PortOpenFailure {
    PortOpenCause cause = PortOpenCause::Unknown;
    // Permission: the group whose members may open the device; empty when no such group helps.
    std::string group;
    // Busy: the program that holds the device and its process id, when it can be seen.
    std::string holder;
    long holder_id = 0;
};

// The device path of a port name as the toolkit takes it ("ttyUSB0", "/dev/pts/3", "COM3").
std::string port_location(const std::string& port_name);

// The failure for the platform's error code of an open of the device at `location` (POSIX: an
// errno value; Windows: a system error code).
PortOpenFailure port_open_failure(const std::string& location, int error);

// The toolkit refused the device at `location` for lack of rights: finds out whether the
// account may not open it or another program holds it.
PortOpenFailure port_permission_failure(const std::string& location);

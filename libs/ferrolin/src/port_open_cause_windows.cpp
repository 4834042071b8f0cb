/*
 * Maps the system error code of a failed open to a cause; the group and the holder stay empty, so
 * a busy port is reported without the program's name.
 */
#include "port_open_cause.h"

namespace {

constexpr char device_namespace[] = "\\\\.\\";
constexpr int error_file_not_found = 2;
constexpr int error_path_not_found = 3;
constexpr int error_access_denied = 5;
constexpr int error_sharing_violation = 32;

} // namespace

std::string port_location(const std::string& port_name)
{
    // "COM3" becomes "\\.\COM3", the form that Windows requires for ports above COM9.
    return port_name.rfind(device_namespace, 0) == 0 ? port_name : device_namespace + port_name;
}

PortOpenFailure port_open_failure(const std::string&, int error)
{
    PortOpenFailure failure;
    switch (error) {
    case error_file_not_found:
    case error_path_not_found:
        failure.cause = PortOpenCause::NoDevice;
        break;
    // A serial port opens for one program at a time: the system denies every other one.
    case error_access_denied:
    case error_sharing_violation:
        failure.cause = PortOpenCause::Busy;
        break;
    default:
        break;
    }
    return failure;
}

PortOpenFailure port_permission_failure(const std::string& location)
{
    // Access denied maps to Busy, so this unit does not give Permission as a cause.
    return port_open_failure(location, error_access_denied);
}

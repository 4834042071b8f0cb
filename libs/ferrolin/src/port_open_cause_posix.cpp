/*
 * Turns the errno value of a failed open into a cause and gathers details for two of them: the
 * owning group for a permission failure and the holding process for a busy device. The holder is
 * found by scanning /proc and comparing the files behind each process's descriptors with the
 * device. Where only a refusal is known, the account's own rights are checked first, and the
 * matching error code then goes through the same mapping.
 */
#include "port_open_cause.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char device_folder[] = "/dev/";
constexpr const char* path_prefixes[] = {"/", "./", "../"};
constexpr char process_folder[] = "/proc";
constexpr gid_t administrator_group = 0;

// The group that may read and write the device, unless it is the administrator's.
std::string owning_group(const std::string& location)
{
    struct stat device {};
    if (::stat(location.c_str(), &device) != 0 || device.st_gid == administrator_group)
        return {};
    // Both bits are needed: with mode 0640 the group may read but not write, so joining it would
    // not help and no group is named.
    if ((device.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    const group* entry = ::getgrgid(device.st_gid);
    return entry ? entry->gr_name : std::string();
}

bool same_file(const struct stat& a, const struct stat& b)
{
    // One character device can have several nodes, each with its own inode; the device number is
    // what they share.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A process whose fd folder cannot be opened, as is usual for another account's, counts as not
// holding the device.
bool holds(const std::string& process, const struct stat& device)
{
    const std::string fd_folder = std::string(process_folder) + "/" + process + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (!fds)
        return false;
    bool found = false;
    while (const dirent* fd = ::readdir(fds)) {
        struct stat file {};
        // stat follows the descriptor's link to the open file itself, which is what has to be
        // compared. The entries "." and ".." are skipped.
        if (fd->d_name[0] != '.' && ::stat((fd_folder + "/" + fd->d_name).c_str(), &file) == 0 &&
            same_file(file, device)) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Looks through the processes this account may see for one, other than this one, that has the
// device open.
void find_holder(const std::string& location, PortOpenFailure& failure)
{
    struct stat device {};
    DIR* processes = ::opendir(process_folder);
    // Either call may have failed, so the folder is closed only if it was opened.
    if (::stat(location.c_str(), &device) != 0 || !processes) {
        if (processes)
            ::closedir(processes);
        return;
    }
    const long self = ::getpid();
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long id = std::strtol(process->d_name, &end, 10);
        // Only a name that is a positive number throughout is a process: "1234" passes, while
        // "self" stops the conversion at its first letter. The costly scan of descriptors comes
        // last.
        if (*end != '\0' || id <= 0 || id == self || !holds(process->d_name, device))
            continue;
        std::ifstream name(std::string(process_folder) + "/" + process->d_name + "/comm");
        // If the process has ended by now, the name stays empty although the id below is still
        // set.
        std::getline(name, failure.holder);
        failure.holder_id = id;
        break;
    }
    ::closedir(processes);
}

} // namespace

std::string port_location(const std::string& port_name)
{
    // Only a prefix at the very start counts: "ttyUSB0" becomes "/dev/ttyUSB0" and "pts/3" becomes
    // "/dev/pts/3", while "./port" stays as it is.
    for (const char* prefix : path_prefixes) {
        if (port_name.rfind(prefix, 0) == 0)
            return port_name;
    }
    return device_folder + port_name;
}

PortOpenFailure port_open_failure(const std::string& location, int error)
{
    PortOpenFailure failure;
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        failure.cause = PortOpenCause::NoDevice;
        break;
    case EACCES:
    case EPERM:
        failure.cause = PortOpenCause::Permission;
        failure.group = owning_group(location);
        break;
    case EBUSY:
        failure.cause = PortOpenCause::Busy;
        find_holder(location, failure);
        break;
    default:
        break;
    }
    return failure;
}

PortOpenFailure port_permission_failure(const std::string& location)
{
    // The toolkit reports a device that another program locked or holds exclusively as a
    // permission error too; the account's own rights tell the two apart.
    if (::access(location.c_str(), R_OK | W_OK) != 0)
        return port_open_failure(location, errno);
    // The account has the rights, so EBUSY is passed in place of the refusal, which also starts
    // the search for the holder.
    return port_open_failure(location, EBUSY);
}

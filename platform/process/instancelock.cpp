#include "platform/process/instancelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const char kLockName[] = "kyd32.lock";

// A directory that is the user's own and writable by nobody else; links are not followed.
bool IsPrivateDir(const std::string& dir)
{
    struct stat st = {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

FileInstanceLock::FileInstanceLock(std::string root) : root_(std::move(root)) {}

FileInstanceLock::~FileInstanceLock()
{
    Release();
}

void FileInstanceLock::Release()
{
    for (const int fd : fds_)
        close(fd);
    fds_.clear();
    paths_.clear();
}

bool FileInstanceLock::HoldIn(const std::string& dir)
{
    const std::string path = dir + "/" + kLockName;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    fds_.push_back(fd);
    paths_.push_back(path);
    return true;
}

bool FileInstanceLock::TryAcquire()
{
    Release();
    const std::string uid = std::to_string(getuid());
    const std::string runtime = root_ + "/run/user/" + uid;
    const std::string own = root_ + "/tmp/kyd32-" + uid;
    if (IsPrivateDir(runtime) && !HoldIn(runtime)) {
        Release();
        return false;
    }
    if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateDir(own) && !HoldIn(own)) {
        // A refused copy holds nothing, or it would shut out the next start while its box is open.
        Release();
        return false;
    }
    return true;
}

} // namespace platform

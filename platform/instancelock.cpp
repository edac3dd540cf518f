/*
 * Holds one flock per user for as long as the object lives. TryAcquire opens the lock file in the
 * runtime directory or, failing that, in a private directory under the fallback parent. The
 * descriptor stays in fd_, so a further call only tries the lock again.
 */
#include "platform/instancelock.h"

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
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Any bit for the group or others disqualifies it: 0700 passes, 0750 does not.
    return st.st_uid == getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

FileInstanceLock::FileInstanceLock(std::string runtimeDir, std::string fallbackParent)
    : runtimeDir_(std::move(runtimeDir)), fallbackParent_(std::move(fallbackParent))
{
}

FileInstanceLock::~FileInstanceLock()
{
    if (fd_ >= 0)
        close(fd_);
}

int FileInstanceLock::OpenIn(const std::string& dir)
{
    const std::string path = dir + "/" + kLockName;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file judged is the file that gets
    // locked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    path_ = path;
    return fd;
}

bool FileInstanceLock::TryAcquire()
{
    if (fd_ < 0 && !runtimeDir_.empty() && access(runtimeDir_.c_str(), W_OK) == 0)
        fd_ = OpenIn(runtimeDir_);
    if (fd_ < 0) {
        // User 1000 with the default parent gets /tmp/kyd32-1000. One left from an earlier run is
        // fine (EEXIST), provided it passes IsPrivateDir.
        const std::string dir = fallbackParent_ + "/kyd32-" + std::to_string(getuid());
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return true; // nowhere to keep a lock: better to run than to refuse
        if (!IsPrivateDir(dir))
            return true;
        fd_ = OpenIn(dir);
        if (fd_ < 0)
            return true;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the start.
    return flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

} // namespace platform

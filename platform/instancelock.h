#pragma once
// One running instance per user: an exclusive lock on a file that the kernel drops when the
// process dies, so no stale lock survives a crash. No socket is listened on.
#include <string>

namespace platform {

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // True when this process now holds the lock; false while another instance holds it.
    virtual bool TryAcquire() = 0;
};

class FileInstanceLock : public IInstanceLock {
public:
    // runtimeDir is normally $XDG_RUNTIME_DIR; when it is empty or unusable, a private directory
    // of the user's under fallbackParent ($TMPDIR or /tmp) is used. Where no lock can be made
    // safely (a link planted at its path, a directory that is not the user's own), the program
    // runs without one rather than not at all.
    FileInstanceLock(std::string runtimeDir, std::string fallbackParent = "/tmp");
    ~FileInstanceLock() override;
    FileInstanceLock(const FileInstanceLock&) = delete;
    FileInstanceLock& operator=(const FileInstanceLock&) = delete;
    bool TryAcquire() override;
    const std::string& Path() const { return path_; }

private:
    int OpenIn(const std::string& dir);
    std::string runtimeDir_;
    std::string fallbackParent_;
    std::string path_;
    int fd_ = -1;
};

} // namespace platform

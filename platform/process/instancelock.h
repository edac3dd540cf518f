#pragma once
// One running instance per user: an exclusive lock on a file that the kernel drops when the
// process dies, so no stale lock survives a crash. No socket is listened on.
#include <string>
#include <vector>

namespace platform {

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // True when this process now holds the lock; false while another instance holds it.
    virtual bool TryAcquire() = 0;
};

class FileInstanceLock : public IInstanceLock {
public:
    // The places follow from the user id alone, never from the environment, so that copies
    // started from the desktop, a terminal or a scheduler all meet: <root>/run/user/<uid> when it
    // is the user's private folder, and <root>/tmp/kyd32-<uid>, made private when missing. The lock
    // is held in each usable place, so a copy that started before the runtime folder existed
    // still excludes a later one. root is "" but for tests. Where no lock can be made safely (a
    // link planted at its path, a folder that is not the user's own), the program runs without
    // one rather than not at all.
    explicit FileInstanceLock(std::string root = {});
    ~FileInstanceLock() override;
    FileInstanceLock(const FileInstanceLock&) = delete;
    FileInstanceLock& operator=(const FileInstanceLock&) = delete;
    bool TryAcquire() override;
    // The lock files held.
    const std::vector<std::string>& Paths() const { return paths_; }

private:
    // False when another instance holds the lock in dir; an unusable dir is passed over.
    bool HoldIn(const std::string& dir);
    void Release();
    std::string root_;
    std::vector<std::string> paths_;
    std::vector<int> fds_;
};

} // namespace platform

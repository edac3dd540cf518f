// The single-instance lock: where it lives, who may read it, and what it refuses to follow.
#include "platform/process/instancelock.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileInstanceLock;
namespace fs = std::filesystem;

namespace {

// Runs FileInstanceLock under a temporary root with the two places it may use: a folder of the
// user's own in tmp, and the runtime folder. The fixture works out the paths; the tests plant
// folders, links or foreign owners there, call TryAcquire and compare Paths with the places that
// should be held. TryAcquire is expected to succeed even when no place can be used, so Paths has
// to be looked at to know whether a lock is held.
mode_t ModeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A root for the lock's places with /tmp in it and, when asked, the user's runtime folder.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::create_directory(root + "/tmp")); }
    void MakeRuntimeFolder(mode_t mode = 0700)
    {
        fs::create_directories(root + "/run/user");
        ASSERT_EQ(mkdir(runtime.c_str(), mode), 0);
        // mkdir takes the umask off the mode: 0777 becomes 0755 under a umask of 022. chmod sets
        // exactly what the test asked for.
        ASSERT_EQ(chmod(runtime.c_str(), mode), 0);
    }

    // Members are initialised in this order and the paths build on one another, so dir has to stay
    // first, with root and uid ahead of runtime and own.
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string uid = std::to_string(getuid());
    const std::string runtime = root + "/run/user/" + uid;
    const std::string own = root + "/tmp/kyd32-" + uid;
};

} // namespace

TEST_F(InstanceLock, OneHolderAtATimeInEachUsablePlace)
{
    // The folder in tmp stays after the first pass, so the second one also covers a folder that
    // already exists. The locks themselves go with their objects at the end of each pass.
    for (const bool withRuntime : {false, true}) {
        SCOPED_TRACE(withRuntime);
        if (withRuntime)
            MakeRuntimeFolder();
        FileInstanceLock first(root);
        FileInstanceLock second(root);
        EXPECT_TRUE(first.TryAcquire());
        // Both objects live in one process, so this holds only if the lock belongs to the object
        // and not to the process as a whole.
        EXPECT_FALSE(second.TryAcquire());
        std::vector<std::string> expected{own + "/kyd32.lock"};
        // The runtime folder comes first in Paths, and the comparison below depends on the order.
        if (withRuntime)
            expected.insert(expected.begin(), runtime + "/kyd32.lock");
        EXPECT_EQ(first.Paths(), expected);
        EXPECT_TRUE(second.Paths().empty());
        EXPECT_EQ(ModeOf(own), 0700U);
        for (const std::string& path : expected)
            EXPECT_EQ(ModeOf(path), 0600U);
    }
}

TEST_F(InstanceLock, ReleasedWhenTheHolderGoes)
{
    {
        FileInstanceLock first(root);
        ASSERT_TRUE(first.TryAcquire());
    }
    FileInstanceLock next(root);
    EXPECT_TRUE(next.TryAcquire());
}

TEST_F(InstanceLock, ACopyFromBeforeTheRuntimeFolderExcludesLaterOnes)
{
    // In an optional, so that the lock can be released in the middle of the test by reset().
    std::optional<FileInstanceLock> early(std::in_place, root);
    ASSERT_TRUE(early->TryAcquire());
    MakeRuntimeFolder();
    FileInstanceLock refused(root);
    // The runtime folder is free at this point, but the early copy holds the place in tmp. One
    // place held by another copy is enough to refuse.
    EXPECT_FALSE(refused.TryAcquire());
    early.reset();
    // The refused copy, its box still open, kept no lock of its own.
    FileInstanceLock next(root);
    EXPECT_TRUE(next.TryAcquire());
}

TEST_F(InstanceLock, OneUsablePlaceIsEnough)
{
    MakeRuntimeFolder();
    // Made in advance by the test with the wrong mode; the lock has to pass it over and rely on
    // the runtime folder alone.
    ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0); // open to others: not used
    FileInstanceLock first(root);
    FileInstanceLock second(root);
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_EQ(first.Paths(), std::vector<std::string>{runtime + "/kyd32.lock"});
}

TEST_F(InstanceLock, PlantedLinksAndForeignFoldersAreNotUsed)
{
    const std::string target = root + "/target";
    // Owned by the user and closed to others, so that only its being reached through a link can
    // rule it out.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"link at the lock's path",
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
             ASSERT_EQ(symlink((target + "/kyd32.lock").c_str(), (own + "/kyd32.lock").c_str()), 0);
         }},
        {"folder is a link", [&] { ASSERT_EQ(symlink(target.c_str(), own.c_str()), 0); }},
        {"folder open to others",
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
             ASSERT_EQ(chmod(own.c_str(), 0777), 0);
         }},
        {"runtime folder open to others", [&] { MakeRuntimeFolder(0755); }},
        {"runtime folder is a link",
         [&] {
             fs::create_directories(root + "/run/user");
             ASSERT_EQ(symlink(target.c_str(), runtime.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes away a link itself and does not follow it, so target is still there for
        // the next case.
        fs::remove_all(own);
        fs::remove_all(root + "/run");
        c.plant();
        FileInstanceLock lock(root);
        EXPECT_TRUE(lock.TryAcquire()); // runs, without a lock where it is not safe
        // The list may be empty. In the cases that spoil the runtime folder the place in tmp is
        // still good and may be held; in the others nothing is left to hold.
        for (const std::string& path : lock.Paths())
            EXPECT_EQ(path, own + "/kyd32.lock");
        EXPECT_FALSE(fs::exists(target + "/kyd32.lock"));
        // Through a linked runtime folder this path would lead into target, which was checked just
        // above.
        if (!fs::is_symlink(runtime)) {
            EXPECT_FALSE(fs::exists(runtime + "/kyd32.lock"));
        }
    }
}

// Root can open files whatever their mode and owner, so a failed open would not keep the lock out
// of these places; the owner itself has to be looked at.
TEST_F(InstanceLock, PlacesOwnedByAnotherUserAreNotUsed)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const auto giveAway = [&](const std::string& path) {
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string foreign;               // the lock file that must not be used
        std::vector<std::string> expected; // the places held
    };
    const Case cases[] = {
        {"folder of another user",
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
             giveAway(own);
         },
         own + "/kyd32.lock",
         {}},
        {"runtime folder of another user",
         [&] {
             MakeRuntimeFolder();
             giveAway(runtime);
         },
         runtime + "/kyd32.lock",
         {own + "/kyd32.lock"}},
        {"lock file of another user",
         [&] {
             ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
             const std::string file = own + "/kyd32.lock";
             const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             close(fd);
             giveAway(file);
         },
         own + "/kyd32.lock",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(own);
        fs::remove_all(root + "/run");
        c.plant();
        // Noted before the lock runs: where only the folder is foreign the file must not appear,
        // and where the file was planted it must remain.
        const bool planted = fs::exists(c.foreign);
        FileInstanceLock lock(root);
        EXPECT_TRUE(lock.TryAcquire()); // runs, without a lock where it is not safe
        EXPECT_EQ(lock.Paths(), c.expected);
        EXPECT_EQ(fs::exists(c.foreign), planted);
        struct stat st = {};
        if (planted && stat(c.foreign.c_str(), &st) == 0) {
            // The planted file must also keep its owner, so it was neither taken over nor replaced
            // by a new one.
            EXPECT_EQ(st.st_uid, nobody->pw_uid);
        }
    }
}

// The single-instance lock: where it lives, who may read it, and what it refuses to follow.
#include "platform/instancelock.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileInstanceLock;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(InstanceLock, OneHolderAtATimeInTheRuntimeDirectory)
{
    QTemporaryDir runtime;
    FileInstanceLock first(runtime.path().toStdString());
    FileInstanceLock second(runtime.path().toStdString());
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_EQ(first.Path(), runtime.path().toStdString() + "/kyd32.lock");
    EXPECT_EQ(ModeOf(first.Path()), 0600U);
}

TEST(InstanceLock, ReleasedWhenTheHolderGoes)
{
    QTemporaryDir runtime;
    {
        FileInstanceLock first(runtime.path().toStdString());
        ASSERT_TRUE(first.TryAcquire());
    }
    FileInstanceLock next(runtime.path().toStdString());
    EXPECT_TRUE(next.TryAcquire());
}

TEST(InstanceLock, FallsBackToAPrivateDirectory)
{
    QTemporaryDir tmp;
    const std::string parent = tmp.path().toStdString();
    const std::string notADirectory = parent + "/file";
    std::fclose(std::fopen(notADirectory.c_str(), "w"));
    for (const std::string& runtime : {std::string(), notADirectory, parent + "/missing"}) {
        SCOPED_TRACE(runtime);
        FileInstanceLock first(runtime, parent);
        FileInstanceLock second(runtime, parent);
        EXPECT_TRUE(first.TryAcquire());
        EXPECT_FALSE(second.TryAcquire());
        const std::string dir = parent + "/kyd32-" + std::to_string(getuid());
        EXPECT_EQ(first.Path(), dir + "/kyd32.lock");
        EXPECT_EQ(ModeOf(dir), 0700U);
        EXPECT_EQ(ModeOf(first.Path()), 0600U);
    }
}

TEST(InstanceLock, PlantedLinksAndForeignDirectoriesAreNotUsed)
{
    QTemporaryDir tmp;
    const std::string parent = tmp.path().toStdString();
    const std::string dir = parent + "/kyd32-" + std::to_string(getuid());
    const std::string target = parent + "/target";

    // A link at the lock's path.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (dir + "/kyd32.lock").c_str()), 0);
    FileInstanceLock linked("", parent);
    EXPECT_TRUE(linked.TryAcquire()); // runs, without a lock
    EXPECT_TRUE(linked.Path().empty());
    EXPECT_FALSE(fs::exists(target));

    // The directory itself a link, or open to others.
    fs::remove_all(dir);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), dir.c_str()), 0);
    FileInstanceLock viaLink("", parent);
    EXPECT_TRUE(viaLink.TryAcquire());
    EXPECT_TRUE(viaLink.Path().empty());
    EXPECT_FALSE(fs::exists(target + "/kyd32.lock"));

    fs::remove(dir);
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    FileInstanceLock open("", parent);
    EXPECT_TRUE(open.TryAcquire());
    EXPECT_TRUE(open.Path().empty());
}

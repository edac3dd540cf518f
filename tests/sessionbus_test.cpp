// The session bus address used when none is set: the user's own socket, or one that fails at once.
#include "platform/process/sessionbus.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::SessionBusAddress;

namespace {

// A listening-capable socket file at path, as a bus daemon leaves it.
void MakeSocket(const QByteArray& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
}

} // namespace

TEST(SessionBusAddress, TheUsersSocketEscapedOrNothingThatListens)
{
    QTemporaryDir dir;
    const QByteArray root = dir.path().toUtf8();
    const QByteArray plain = root + "/plain";
    const QByteArray odd = root + "/a,b;c=d %";
    const QByteArray noSocket = root + "/file";
    for (const QByteArray& folder : {plain, odd, noSocket})
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder)));
    MakeSocket(plain + "/bus");
    MakeSocket(odd + "/bus");
    std::fclose(std::fopen((noSocket + "/bus").constData(), "w"));

    const struct {
        QByteArray runtimeDir;
        QByteArray address;
    } cases[] = {
        {"", "unix:path=/dev/null"},
        {root + "/missing", "unix:path=/dev/null"},
        {noSocket, "unix:path=/dev/null"},
        {plain, "unix:path=" + plain + "/bus"},
        // A folder's name cannot add a key or a second address.
        {odd, "unix:path=" + root + "/a%2cb%3bc%3dd%20%25/bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtimeDir.toStdString());
        EXPECT_EQ(SessionBusAddress(c.runtimeDir), c.address);
    }
}

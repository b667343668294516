#include "TempHome.h"
#include "platform/UnixSocketPath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// A socket deep in a folder whose path is longer than a socket address
// holds sits where its path says, private to this user, and is reached by
// that path; one within the limit the same way.
TEST(UnixSocketPath, ASocketOfAnyLengthIsMadeAndReachedWhereItsPathSays) {
    test::TempHome home;
    for (const std::size_t length : {std::size_t(60), std::size_t(107), std::size_t(108), std::size_t(300)}) {
        SCOPED_TRACE("path of " + std::to_string(length) + " bytes");
        const std::string base = (home.path() / "").string();
        const std::string name = "/instance.sock";
        // Folders of at most 50 letters each, as deep as the length needs.
        std::string folderPath = base + "d";
        while (folderPath.size() < length - name.size())
            folderPath += folderPath.size() % 50 == 0 ? '/' : 'd';
        if (folderPath.back() == '/')
            folderPath.back() = 'd';
        const fs::path folder = folderPath;
        const fs::path path = folder.string() + name;
        ASSERT_EQ(path.string().size(), length);
        fs::create_directories(folder);

        const int listener = UnixSocketPath::listen(path, 4);
        ASSERT_GE(listener, 0) << std::strerror(errno);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(UnixSocketPath::listen(path, 4), -1);
        EXPECT_EQ(errno, EADDRINUSE);

        const int client = UnixSocketPath::connect(path);
        ASSERT_GE(client, 0) << std::strerror(errno);
        const int served = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        ASSERT_EQ(::write(client, "raise\n", 6), 6);
        char got[6] = {};
        ASSERT_EQ(::read(served, got, sizeof got), 6);
        EXPECT_EQ(std::string(got, 6), "raise\n");

        ::close(served);
        ::close(client);
        ::close(listener);
        // A file nothing listens on any more.
        EXPECT_EQ(UnixSocketPath::connect(path), -1);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::unlink(path.c_str());
        EXPECT_EQ(UnixSocketPath::connect(path), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

// A folder that cannot be written refuses the socket with the system's
// reason.
TEST(UnixSocketPath, AFolderThatCannotBeWrittenSaysSo) {
    test::TempHome home;
    EXPECT_EQ(UnixSocketPath::listen(home.path() / "missing" / "instance.sock", 4), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(UnixSocketPath::listen(home.path() / std::string(100, 'm') / std::string(100, 'm') / "instance.sock", 4),
              -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
} // namespace zorvik

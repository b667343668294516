#include "platform/LibraryFunctions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace zorvik {
namespace {

// Every function asked for is found in a library that has them all, and
// each is the library's own.
TEST(LibraryFunctions, FindsEveryFunctionOfALibraryThatHasThemAll) {
    LibraryFunctions found("libc.so.6");
    std::size_t (*length)(const char*) = nullptr;
    pid_t (*processID)() = nullptr;
    found.find(length, "strlen");
    found.find(processID, "getpid");
    EXPECT_FALSE(found.failure()) << *found.failure();
    ASSERT_NE(length, nullptr);
    ASSERT_NE(processID, nullptr);
    EXPECT_EQ(length("seven!!"), 7u);
    EXPECT_EQ(processID(), ::getpid());
}

// All or nothing: a library that cannot be opened, or that lacks one of
// the functions, is a failure that says why; the first missing function is
// the one named, and a function found beside it is still found.
TEST(LibraryFunctions, AMissingLibraryOrFunctionFailsAndSaysWhich) {
    {
        LibraryFunctions found("libzorvik-absent.so.9");
        int (*fn)() = reinterpret_cast<int (*)()>(1);
        found.find(fn, "anything");
        EXPECT_EQ(fn, nullptr);
        ASSERT_TRUE(found.failure());
        EXPECT_NE(found.failure()->find("libzorvik-absent.so.9"), std::string::npos) << *found.failure();
    }
    {
        LibraryFunctions found("libc.so.6");
        std::size_t (*length)(const char*) = nullptr;
        int (*first)() = nullptr;
        int (*second)() = nullptr;
        found.find(first, "zorvik_no_such_function");
        found.find(length, "strlen");
        found.find(second, "zorvik_nor_this_one");
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(length, nullptr);
        ASSERT_TRUE(found.failure());
        EXPECT_EQ(*found.failure(), "no function zorvik_no_such_function in it");
    }
}

} // namespace
} // namespace zorvik

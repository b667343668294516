// A thread's own signal stack: on while the object lives, off after, and
// present on the threads the project starts.
#include "platform/AltSignalStack.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace zorvik {
namespace {

// With a null first argument sigaltstack changes nothing and reports the calling thread's stack.
stack_t current() {
    stack_t now{};
    ::sigaltstack(nullptr, &now);
    return now;
}

TEST(AltSignalStack, OnForItsLifeThenTheThreadHasWhatItHadBefore) {
    // Signal stacks belong to a thread, so a fresh one keeps the test runner's own untouched.
    std::thread([] {
        // None, or a sanitizer runtime's own.
        const stack_t before = current();
        {
            const AltSignalStack stack;
            ASSERT_TRUE(stack.active());
            const stack_t on = current();
            EXPECT_FALSE(on.ss_flags & SS_DISABLE);
            EXPECT_GE(on.ss_size, AltSignalStack::size());
        }
        const stack_t after = current();
        EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
        // The same address shows that the earlier stack was put back, not merely that some stack
        // is on.
        EXPECT_EQ(after.ss_sp, before.ss_sp);
    }).join();
}

TEST(AltSignalStack, AThreadWithoutOneGetsOneAndLosesItAfter) {
    std::thread([] {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Turned off first, so that the result does not depend on what a runtime installed.
        ASSERT_EQ(::sigaltstack(&off, nullptr), 0);
        {
            const AltSignalStack stack;
            EXPECT_FALSE(current().ss_flags & SS_DISABLE);
        }
        EXPECT_TRUE(current().ss_flags & SS_DISABLE);
    }).join();
}

TEST(AltSignalStack, ASerialQueueThreadHasOne) {
    SerialQueue queue("alt-stack-test");
    stack_t seen{};
    // The lambda runs on the queue's thread, so that thread's stack is the one read.
    queue.sync([&] { seen = current(); });
    EXPECT_FALSE(seen.ss_flags & SS_DISABLE);
    // A zeroed stack_t lacks SS_DISABLE as well, so it is the size that shows a stack was really
    // seen.
    EXPECT_GE(seen.ss_size, AltSignalStack::size());
}

} // namespace
} // namespace zorvik

#include "platform/EventSoundPlayer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <dlfcn.h>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace zorvik;

// The test machines have no sound server: every sound must simply not
// play, quickly, without a word to the user, and the player must stay
// usable.
TEST(EventSoundPlayer, WithoutASoundServerPlaysNothingAndSaysNothing) {
    static QStringList messages;
    messages.clear();
    auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    // Played on a thread of its own so that a player that hangs fails the
    // test here instead of stalling the suite; the ceiling is for a hang.
    auto played = std::make_shared<std::promise<void>>();
    std::future<void> finished = played->get_future();
    std::thread([played] {
        {
            EventSoundPlayer player;
            for (const char* event : {"bell", "message-new-instant", "no-such-event", ""})
                player.play(event);
            player.waitUntilIdle();
            player.play("bell");
            player.waitUntilIdle();
        }
        played->set_value();
    }).detach();
    const bool ended = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ended) << "the player hangs without a sound server";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The sound library is opened by the first sound, not at launch. Checked in
// a freshly started copy of this test program (the death test's threadsafe
// style runs one), where no earlier test has played anything.
TEST(EventSoundPlayer, SoundLibraryIsLoadedByTheFirstSoundOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto loaded = [] { return dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    EXPECT_EXIT(
        {
            if (loaded())
                _exit(1);
            EventSoundPlayer player;
            if (loaded())
                _exit(2);
            player.play("bell");
            player.waitUntilIdle();
            _exit(loaded() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << "1: loaded at start, 2: loaded by the player's creation, 3: never loaded";
}

#include "platform/EventSoundPlayer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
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

#include "platform/EventSoundPlayer.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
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
    const auto start = std::chrono::steady_clock::now();
    {
        EventSoundPlayer player;
        for (const char* event : {"bell", "message-new-instant", "no-such-event", ""})
            player.play(event);
        player.waitUntilIdle();
        player.play("bell");
        player.waitUntilIdle();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_LT(elapsed, std::chrono::seconds(60)) << "a hang, not a slow machine";
}

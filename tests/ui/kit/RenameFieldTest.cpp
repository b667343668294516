// The in-place rename shared by the sidebar's rows and group headers: what
// ends a rename, what is kept, and that nothing is said once it is over or
// its owner has gone.
#include "EventLoop.h"
#include "ui/kit/RenameField.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::test {
namespace {

// Over the owner's right half, one line of text tall, centred.
QRectF rightHalf(const QWidget& owner, double lineHeight) {
    return QRectF(owner.width() / 2.0, (owner.height() - lineHeight) / 2, owner.width() / 2.0, lineHeight);
}

struct RenameRig {
    QWidget owner;
    std::unique_ptr<RenameField> rename = std::make_unique<RenameField>(
        &owner, "Name", QFont(), [this](double lineHeight) { return rightHalf(owner, lineHeight); });
    std::vector<std::string> kept;
    int ended = 0;

    RenameRig() {
        owner.resize(200, 40);
        owner.show();
        QObject::connect(rename.get(), &RenameField::committed, [this](const std::string& t) { kept.push_back(t); });
        QObject::connect(rename.get(), &RenameField::ended, [this] { ++ended; });
    }
    void type(const QString& text) {
        rename->start("Present", Qt::red);
        rename->field()->setText(text);
    }
    void key(Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(rename->field(), &press);
    }
    void leave() {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(rename->field(), &out);
    }
};

TEST(RenameField, StartsWithThePresentNameInItsColour) {
    RenameRig r;
    EXPECT_EQ(r.rename->field(), nullptr);
    r.rename->start("Backend", Qt::red);
    ASSERT_NE(r.rename->field(), nullptr);
    EXPECT_TRUE(r.rename->editing());
    EXPECT_TRUE(r.rename->field()->isVisible());
    EXPECT_EQ(r.rename->field()->text(), "Backend");
    EXPECT_EQ(r.rename->field()->placeholderText(), "Name");
    EXPECT_EQ(r.rename->field()->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST(RenameField, ReturnOrLeavingKeepsTheTextOnceAndEscapeDropsIt) {
    RenameRig r;
    r.type("Kept by Return");
    r.key(Qt::Key_Return);
    r.leave(); // the field losing the keyboard as it hides keeps nothing more
    EXPECT_EQ(r.kept, std::vector<std::string>{"Kept by Return"});
    EXPECT_EQ(r.ended, 1);
    EXPECT_FALSE(r.rename->editing());
    EXPECT_FALSE(r.rename->field()->isVisible());

    r.type("Dropped");
    r.key(Qt::Key_Escape);
    r.leave();
    EXPECT_EQ(r.kept, std::vector<std::string>{"Kept by Return"});
    EXPECT_EQ(r.ended, 2);

    r.type("Kept by leaving");
    r.leave();
    EXPECT_EQ(r.kept, (std::vector<std::string>{"Kept by Return", "Kept by leaving"}));
    EXPECT_EQ(r.ended, 3);
}

// The field stands where the owner says once placed, and follows the owner's
// size while a rename is under way; a field no rename uses is left alone.
TEST(RenameField, StandsWhereTheOwnerSaysAndFollowsItsSize) {
    RenameRig r;
    r.rename->start("Backend", Qt::red);
    r.rename->place();
    QLineEdit* field = r.rename->field();
    const double line = QFontMetricsF(field->font()).height() + 2;
    EXPECT_EQ(field->geometry(), rightHalf(r.owner, line).toAlignedRect());

    r.owner.resize(300, 60);
    EXPECT_EQ(field->geometry(), rightHalf(r.owner, line).toAlignedRect());

    r.key(Qt::Key_Escape);
    const QRect left = field->geometry();
    r.owner.resize(400, 80);
    r.rename->place();
    EXPECT_EQ(field->geometry(), left);
}

// An owner holds its rename as a member, as the sidebar's rows and headers
// do; one that goes while its field has the keyboard ends the rename
// without keeping or saying anything.
struct RenamingOwner : QWidget {
    RenameField rename{this, "Name", QFont(), [this](double lineHeight) { return rightHalf(*this, lineHeight); }};
};

TEST(RenameField, ARenameUnderWayEndsSilentlyWhenItsOwnerGoes) {
    auto owner = std::make_unique<RenamingOwner>();
    owner->resize(200, 40);
    owner->show();
    QApplication::setActiveWindow(owner.get());
    int said = 0;
    QObject::connect(&owner->rename, &RenameField::committed, [&said] { ++said; });
    QObject::connect(&owner->rename, &RenameField::ended, [&said] { ++said; });
    owner->rename.start("Half typed", Qt::red);
    ASSERT_TRUE(spinUntil([&] { return owner->rename.field()->hasFocus(); }));
    owner.reset();
    EXPECT_EQ(said, 0);
}

} // namespace
} // namespace zorvik::test

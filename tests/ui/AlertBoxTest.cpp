#include "ui/AlertBox.h"

#include "EventLoop.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zorvik::test {
namespace {

StoreAlert closeAll() {
    StoreAlert a;
    a.message = "Close all 12 sessions?";
    a.informative = "Anything still running in them is terminated.";
    a.buttons = {"Close All", "Cancel"};
    a.destructive = true;
    return a;
}

// Over a shown window the question is a window-modal box of that window,
// wide enough for its title and its text; a picture of both is saved.
TEST(AlertBox, WindowModalOverTheWindowAndWideEnoughForItsText) {
    QWidget window;
    window.setWindowTitle("build \u2014 Zorvik");
    window.resize(900, 600);
    window.show();
    drainMainQueue();
    std::unique_ptr<QMessageBox> box(AlertBox::build(&window, closeAll()));
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), "Zorvik");
    box->show();
    drainMainQueue();
    const QFontMetrics fm(box->font());
    EXPECT_GE(box->width(), fm.horizontalAdvance(QString::fromStdString(closeAll().informative)));
    EXPECT_GE(box->width(), 380);
    // Return keeps the sessions: the safe choice is the default.
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");

    QImage shot = window.grab().toImage();
    QPainter p(&shot);
    const QImage boxShot = box->grab().toImage();
    p.drawImage((shot.width() - boxShot.width()) / 2, 40, boxShot);
    p.end();
    EXPECT_TRUE(shot.save(QString(ZORVIK_BINARY_DIR) + "/alert-over-window.png"));
}

// Return presses the safe button of a question that ends something, and
// the first button of any other; Return in the shown box answers so.
TEST(AlertBox, ReturnPressesTheSafeButtonOfADestructiveQuestion) {
    StoreAlert offer;
    offer.message = "Close the session when Claude exits?";
    offer.buttons = {"Turn On", "Not Now"};
    const struct {
        StoreAlert alert;
        int answer;
    } rows[] = {{closeAll(), 1}, {offer, 0}};
    for (const auto& row : rows) {
        QTimer::singleShot(50, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        EXPECT_EQ(AlertBox::ask(nullptr, row.alert), row.answer) << row.alert.message;
    }
}

// Without a shown window the box stands alone; the answer is the index of
// the button pressed.
TEST(AlertBox, AnswerIsTheButtonIndex) {
    for (const auto& [press, expected] : std::vector<std::pair<QString, int>>{{"Close All", 0}, {"Cancel", 1}}) {
        QTimer::singleShot(50, [press = press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == press)
                    b->click();
        });
        EXPECT_EQ(AlertBox::ask(nullptr, closeAll()), expected) << press.toStdString();
    }
}

} // namespace
} // namespace zorvik::test

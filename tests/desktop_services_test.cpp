// The desktop's own message box and question: they take only input made once they are shown.
#include "platform/QtDesktopServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>

static void PrintTo(YesNoAnswer a, std::ostream* os) {
  *os << (a == YesNoAnswer::Yes ? "Yes" : a == YesNoAnswer::No ? "No" : "Other");
}

namespace {

using Input = std::function<void(QMessageBox&)>;

QMessageBox* top_box() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

Input click(const QString& button) {
  return [button](QMessageBox& box) {
    for (QAbstractButton* b : box.buttons())
      if (b->text().remove('&') == button) QTest::mouseClick(b, Qt::LeftButton);
  };
}

// Stands for the window system's queue: a key waits there while the editor is busy, and is
// delivered to whatever window is on top once the editor dispatches again.
class QueuedKey : public QObject {
 public:
  explicit QueuedKey(int key) : key_(key) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::event(event);
    if (QWidget* top = QApplication::activeModalWidget()) QTest::keyClick(top, static_cast<Qt::Key>(key_));
    return true;
  }

 private:
  int key_;
};

// The user at the screen: at every tick with a box on top, gives it `input`, retrying until the
// box closes. Gives up after a minute, so input that never lands fails the test instead of
// hanging the suite.
class User : public QObject {
 public:
  explicit User(Input input) : input_(std::move(input)) {
    connect(&ticks_, &QTimer::timeout, this, [this] {
      QMessageBox* box = top_box();
      if (box) input_(*box);
    });
    ticks_.start(5);
    giveUp_.setSingleShot(true);
    connect(&giveUp_, &QTimer::timeout, this, [] {
      ADD_FAILURE() << "the box took none of the user's input in a minute";
      if (QMessageBox* box = top_box()) box->done(QMessageBox::Cancel);
    });
    giveUp_.start(60'000);
  }

 private:
  Input input_;
  QTimer ticks_;
  QTimer giveUp_;
};

}  // namespace

TEST(DesktopServices, AKeyQueuedBeforeTheQuestionShowsDoesNotAnswerIt) {
  for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_N), int(Qt::Key_Y)}) {
    SCOPED_TRACE(key);
    QtDesktopServices services;
    QueuedKey queued(key);
    QCoreApplication::postEvent(&queued, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    User user(click("Yes"));
    EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::Yes);
    QCoreApplication::sendPostedEvents(&queued);
  }
}

TEST(DesktopServices, AKeyQueuedBeforeAMessageShowsDoesNotCloseIt) {
  QtDesktopServices services;
  QueuedKey queued(Qt::Key_Return);
  QCoreApplication::postEvent(&queued, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  bool closedByTheClick = false;
  User user([&closedByTheClick](QMessageBox& box) {
    closedByTheClick = true;
    QTest::keyClick(&box, Qt::Key_Return);
  });
  services.show_message("Firmware Upgrade Complete, device will now restart");
  EXPECT_TRUE(closedByTheClick) << "the queued key closed the message before anyone saw it";
}

TEST(DesktopServices, AKeyHeldDownSinceBeforeTheQuestionDoesNotAnswerIt) {
  QtDesktopServices services;
  int tick = 0;
  // The key's repeats reach the question first; then the user clicks Yes.
  User user([&tick](QMessageBox& box) {
    if (++tick <= 3) {
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
      QCoreApplication::sendEvent(&box, &repeat);
      return;
    }
    click("Yes")(box);
  });
  EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::Yes);
}

TEST(DesktopServices, TheQuestionTakesTheAnswerGivenOnceItIsShown) {
  QtDesktopServices services;
  User user(click("No"));
  EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::No);
}

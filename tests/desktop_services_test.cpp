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

Input key(Qt::Key k) {
  return [k](QMessageBox& box) { QTest::keyClick(&box, k); };
}

Input click(const QString& button) {
  return [button](QMessageBox& box) {
    for (QAbstractButton* b : box.buttons())
      if (b->text().remove('&') == button) QTest::mouseClick(b, Qt::LeftButton);
  };
}

// Stands for the window system's queue: input made while the editor is busy waits there, and
// goes to whatever box is on top once the editor dispatches again.
class QueuedInput : public QObject {
 public:
  explicit QueuedInput(Input input) : input_(std::move(input)) {
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    if (QMessageBox* box = top_box()) input_(*box);
    return true;
  }

 private:
  Input input_;
};

// The user at the screen: at every tick with a box on top, gives it `input`, retrying until the
// box closes. A button still down from a key that got through is about to click itself, so the
// user waits for it, and that key's answer is the one seen. Gives up after a minute, so input
// that never lands fails the test instead of hanging the suite.
class User : public QObject {
 public:
  explicit User(Input input) : input_(std::move(input)) {
    QCoreApplication::instance()->installEventFilter(this);
    connect(&ticks_, &QTimer::timeout, this, [this] {
      QMessageBox* box = top_box();
      if (!box) return;
      for (QAbstractButton* b : box->buttons())
        if (b->isDown()) return;
      acted_ = true;
      input_(*box);
    });
    ticks_.start(5);
    giveUp_.setSingleShot(true);
    connect(&giveUp_, &QTimer::timeout, this, [] {
      ADD_FAILURE() << "the box took none of the user's input in a minute";
      if (QMessageBox* box = top_box()) box->done(QMessageBox::Cancel);
    });
    giveUp_.start(60'000);
  }
  ~User() override { QCoreApplication::instance()->removeEventFilter(this); }

  // A box closed before the user did anything to it: something else answered it unseen,
  // even if it was then shown again.
  bool aBoxClosedUnseen() const { return closedUnseen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !acted_ && qobject_cast<QMessageBox*>(watched)) closedUnseen_ = true;
    return false;
  }

 private:
  Input input_;
  QTimer ticks_;
  QTimer giveUp_;
  bool acted_ = false;
  bool closedUnseen_ = false;
};

}  // namespace

// Each user's answer differs from the one the queued input would give: Escape answers No,
// Return the default button (Yes, the first), N and Y their buttons a moment later.
TEST(DesktopServices, InputQueuedBeforeTheQuestionShowsDoesNotAnswerIt) {
  struct Case {
    const char* queued;
    Input input;
    const char* userClicks;
    YesNoAnswer answer;
  };
  const Case cases[] = {
      {"Escape", key(Qt::Key_Escape), "Yes", YesNoAnswer::Yes},
      {"Return", key(Qt::Key_Return), "No", YesNoAnswer::No},
      {"N", key(Qt::Key_N), "Yes", YesNoAnswer::Yes},
      {"Y", key(Qt::Key_Y), "No", YesNoAnswer::No},
      {"a click on No", click("No"), "Yes", YesNoAnswer::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    QtDesktopServices services;
    QueuedInput queued(c.input);
    User user(click(c.userClicks));
    EXPECT_EQ(services.ask_yes_no("Stop it?"), c.answer);
    EXPECT_FALSE(user.aBoxClosedUnseen());
  }
}

TEST(DesktopServices, AKeyQueuedBeforeAMessageShowsDoesNotCloseIt) {
  QtDesktopServices services;
  QueuedInput queued(key(Qt::Key_Return));
  User user(key(Qt::Key_Return));
  services.show_message("Firmware Upgrade Complete, device will now restart");
  EXPECT_FALSE(user.aBoxClosedUnseen()) << "the queued key closed the message before anyone saw it";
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

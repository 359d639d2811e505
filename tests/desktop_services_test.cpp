// The desktop's own message box and question: they take only input made once they are shown.
#include "platform/QtDesktopServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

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

// Clicks the button of that text on the box on top, as the user does once the box is seen;
// tries at every tick until a box takes the click.
void click_when_shown(QTimer& ticks, const QString& button) {
  QObject::connect(&ticks, &QTimer::timeout, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons())
      if (b->text().remove('&') == button) QTest::mouseClick(b, Qt::LeftButton);
  });
  ticks.start(5);
}

}  // namespace

TEST(DesktopServices, AKeyQueuedBeforeTheQuestionShowsDoesNotAnswerIt) {
  for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_N), int(Qt::Key_Y)}) {
    SCOPED_TRACE(key);
    QtDesktopServices services;
    QueuedKey queued(key);
    QCoreApplication::postEvent(&queued, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QTimer ticks;
    click_when_shown(ticks, "Yes");
    EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::Yes);
    ticks.stop();
    QCoreApplication::sendPostedEvents(&queued);
  }
}

TEST(DesktopServices, AKeyQueuedBeforeAMessageShowsDoesNotCloseIt) {
  QtDesktopServices services;
  QueuedKey queued(Qt::Key_Return);
  QCoreApplication::postEvent(&queued, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  bool closedByTheClick = false;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    if (QWidget* top = QApplication::activeModalWidget()) {
      closedByTheClick = true;
      QTest::keyClick(top, Qt::Key_Return);
    }
  });
  ticks.start(5);
  services.show_message("Firmware Upgrade Complete, device will now restart");
  EXPECT_TRUE(closedByTheClick) << "the queued key closed the message before anyone saw it";
}

TEST(DesktopServices, AKeyHeldDownSinceBeforeTheQuestionDoesNotAnswerIt) {
  QtDesktopServices services;
  QTimer ticks;
  int tick = 0;
  // The key's repeats reach the question first; then the user clicks Yes.
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (++tick <= 3) {
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
      QCoreApplication::sendEvent(box, &repeat);
      return;
    }
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  });
  ticks.start(5);
  EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::Yes);
}

TEST(DesktopServices, TheQuestionTakesTheAnswerGivenOnceItIsShown) {
  QtDesktopServices services;
  QTimer ticks;
  click_when_shown(ticks, "No");
  EXPECT_EQ(services.ask_yes_no("Stop it?"), YesNoAnswer::No);
}

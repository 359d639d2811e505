#include "windows/Form.h"

#include "platform/Guard.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// A hidden control must stay hidden when it changes parent; every other one is shown with it.
void move_to(QWidget* control, QWidget* parent, const QPoint& pos) {
  const bool hidden = control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
  control->setParent(parent);
  control->move(pos);
  if (!hidden) control->show();
}

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

void TForm::setFixedClientSize(int width, int height) {
  fixedSize_ = true;
  designedSize_ = QSize(width, height);
  setFixedSize(width, height);
  fitToScreen();
}

void TForm::setHeight(int height) {
  if (fixedSize_) {
    designedSize_.setHeight(height);
    setFixedSize(designedSize_);
    fitToScreen();
  } else {
    resize(width(), height);
  }
}

void TForm::Show() {
  show();
  FormShow();
  // The show event may have built controls that the scroll area must take.
  fitToScreen();
}

void TForm::Close() {
  FormClose();
  hide();
}

QWidget* TForm::ClientArea() const {
  return content_ ? content_.data() : const_cast<TForm*>(this);
}

QScrollArea* TForm::ScrollArea() const { return scrollArea_.data(); }

void TForm::closeEvent(QCloseEvent* event) {
  run_guarded([this] { FormClose(); });
  event->accept();
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitToScreen();
}

QSize TForm::roomOnScreen() const {
  const QScreen* s = screen();
  if (!s) return designedSize_;
  // Before the window system has framed the window its frame is not known yet: allow for a
  // title bar and a border.
  QSize frame = frameGeometry().size() - geometry().size();
  if (frame.isNull()) {
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    frame = QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border);
  }
  return s->availableGeometry().size() - frame;
}

int TForm::menuBarBottom() const {
  int bottom = 0;
  for (const QMenuBar* bar : findChildren<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
    bottom = std::max(bottom, bar->geometry().bottom() + 1);
  return bottom;
}

void TForm::fitToScreen() {
  if (!fixedSize_) return;
  const QSize room = roomOnScreen();
  if (designedSize_.width() <= room.width() && designedSize_.height() <= room.height()) {
    moveControlsBackFromScrollArea();
    setFixedSize(designedSize_);
    return;
  }
  moveControlsIntoScrollArea();
  // One scroll bar takes room across the other direction; give it that room where there is some.
  int width = std::min(designedSize_.width(), room.width());
  int height = std::min(designedSize_.height(), room.height());
  if (height < designedSize_.height())
    width = std::min(designedSize_.width() + scrollArea_->verticalScrollBar()->sizeHint().width(), room.width());
  if (width < designedSize_.width())
    height = std::min(designedSize_.height() + scrollArea_->horizontalScrollBar()->sizeHint().height(), room.height());
  setFixedSize(std::max(width, 1), std::max(height, 1));
  const int top = menuBarBottom();
  scrollArea_->setGeometry(0, top, this->width(), this->height() - top);
  content_->setFixedSize(designedSize_.width(), std::max(designedSize_.height() - top, 1));
}

void TForm::moveControlsIntoScrollArea() {
  // The menu bar stays in its place above the scrolling controls.
  const int top = menuBarBottom();
  if (!scrollArea_) {
    auto* area = new QScrollArea(this);
    area->setObjectName("scrollArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    auto* content = new QWidget();
    content->setObjectName("scrollContent");
    area->setWidget(content);
    area->show();
    scrollArea_ = area;
    content_ = content;
  }
  for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control == scrollArea_ || qobject_cast<QMenuBar*>(control) || control->isWindow()) continue;
    move_to(control, content_, control->pos() - QPoint(0, top));
  }
}

void TForm::moveControlsBackFromScrollArea() {
  if (!scrollArea_) return;
  const int top = menuBarBottom();
  if (content_) {
    for (QWidget* control : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      move_to(control, this, control->pos() + QPoint(0, top));
  }
  delete scrollArea_.data();
}

#include "windows/Form.h"

#include "platform/Guard.h"

#include <QCloseEvent>

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

void TForm::setFixedClientSize(int width, int height) {
  fixedSize_ = true;
  setFixedSize(width, height);
}

void TForm::setHeight(int height) {
  if (fixedSize_)
    setFixedSize(width(), height);
  else
    resize(width(), height);
}

void TForm::Show() {
  show();
  FormShow();
}

void TForm::Close() {
  FormClose();
  hide();
}

void TForm::closeEvent(QCloseEvent* event) {
  run_guarded([this] { FormClose(); });
  event->accept();
}

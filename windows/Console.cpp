/*
 * Builds the print console window and routes all logging through formPrint, which the constructor
 * sets. Every writer returns silently while no console exists. AutoScrollDown follows the check
 * box and decides whether a write also scrolls to the end.
 */
#include "windows/Console.h"

#include "platform/Guard.h"
#include "windows/Controls.h"

#include <QCheckBox>
#include <QPushButton>

bool AutoScrollDown = false;
TformPrint* formPrint = nullptr;

TformPrint::TformPrint(QWidget* parent) : TForm(parent) {
  setObjectName("formPrint");
  setCaption("Print Console");
  move(1075, 0);
  resize(490, 652);

  Memo1 = new TMemo(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(96, 8, 386, 636);

  btnClear = new QPushButton("Clear", this);
  btnClear->setObjectName("btnClear");
  btnClear->setGeometry(8, 8, 80, 48);

  CheckBox1 = new QCheckBox("scrollDOWN", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(8, 64, 89, 33);

  btnScrollTop = new QPushButton("UP", this);
  btnScrollTop->setObjectName("btnScrollTop");
  btnScrollTop->setGeometry(17, 418, 49, 54);

  connect_guarded(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect_guarded(CheckBox1, &QCheckBox::stateChanged, this, [this] { CheckBox1Change(); });
  connect_guarded(btnScrollTop, &QPushButton::clicked, this, [this] { btnScrollTopClick(); });

  // formPrint is set only after the controls exist, so no writer reaches a window that is only
  // half built.
  formPrint = this;
  FormCreate();
}

// Auto-scroll starts off, matching the unchecked box.
void TformPrint::FormCreate() { AutoScrollDown = false; }

void TformPrint::btnClearClick() { Memo1->Clear(); }

void TformPrint::CheckBox1Change() { AutoScrollDown = CheckBox1->isChecked(); }

void TformPrint::btnScrollTopClick() { Memo1->ScrollToTop(); }

void TformPrint::add_line(const QString& text) { Memo1->AddLine(text); }

void TformPrint::scroll_to_end() { Memo1->ScrollToEnd(); }

void print_to_console(const QString& text) {
  if (!formPrint) return;
  formPrint->add_line(text);
  if (AutoScrollDown) formPrint->scroll_to_end();
}

void print_hex_to_console(const QString& prefix, const QByteArray& bytes, qsizetype offset, qsizetype length) {
  if (!formPrint) return;
  // A negative length means the rest from the offset: 100 bytes at offset 10 log 90.
  formPrint->Memo1->AddHexLine(prefix, bytes, offset, length < 0 ? bytes.size() - offset : length);
  if (AutoScrollDown) formPrint->scroll_to_end();
}

void add_to_memo(const QString& text) {
  if (formPrint) formPrint->add_line(text);
}

// Reading the lines first turns any pending hex lines into text, which takes time for a whole
// logged file.
QStringList console_lines() { return formPrint ? formPrint->Memo1->Lines() : QStringList(); }

// The console window that holds the system's diagnostic log, and the log writer.
#pragma once

#include "windows/Form.h"

#include <QString>

class TMemo;
class QPushButton;
class QCheckBox;

extern bool AutoScrollDown;

class TformPrint : public TForm {
  Q_OBJECT
 public:
  explicit TformPrint(QWidget* parent = nullptr);

  TMemo* Memo1;
  QPushButton* btnClear;
  QCheckBox* CheckBox1;
  QPushButton* btnScrollTop;

  void FormCreate();
  void btnClearClick();
  void CheckBox1Change();
  void btnScrollTopClick();

  // Appends one line without touching the view's scroll position.
  void add_line(const QString& text);
  void scroll_to_end();
};

extern TformPrint* formPrint;

// Appends one line to the log; scrolls to its end while AutoScrollDown is on.
void print_to_console(const QString& text);
// Appends prefix followed by `length` bytes of `bytes` from `offset` as upper-case hex, as one
// line (all of bytes when length is -1), scrolling as print_to_console does. The bytes are
// shared with the log rather than turned into text at once: whole files are logged this way.
void print_hex_to_console(const QString& prefix, const QByteArray& bytes, qsizetype offset = 0, qsizetype length = -1);
// Adds a line straight to the memo's lines: never scrolls.
void add_to_memo(const QString& text);
// The log's lines, for readers that check what was written.
QStringList console_lines();

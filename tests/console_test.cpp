// The console window and the log writer's scroll rule.
#include "support/Fixtures.h"
#include "windows/Console.h"
#include "windows/Controls.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

namespace {

// Each test starts with the console shown and keeps its vertical scroll bar for the scroll checks.
class Console : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    formPrint->show();
    bar = formPrint->Memo1->verticalScrollBar();
  }
  void write_lines(int n) {
    for (int i = 0; i < n; ++i) print_to_console(QString::number(i));
    // Events are processed so the view lays out the new lines before the bar is read.
    QCoreApplication::processEvents();
  }
  QScrollBar* bar = nullptr;
};

}  // namespace

TEST_F(Console, WindowHoldsItsLogAndControls) {
  EXPECT_EQ(formPrint->Caption(), "Print Console");
  EXPECT_EQ(formPrint->size(), QSize(490, 652));
  EXPECT_EQ(formPrint->Memo1->geometry(), QRect(96, 8, 386, 636));
  EXPECT_TRUE(formPrint->Memo1->isReadOnly());
  EXPECT_EQ(formPrint->btnClear->text(), "Clear");
  EXPECT_EQ(formPrint->btnClear->geometry(), QRect(8, 8, 80, 48));
  EXPECT_EQ(formPrint->CheckBox1->text(), "scrollDOWN");
  EXPECT_EQ(formPrint->CheckBox1->geometry(), QRect(8, 64, 89, 33));
  EXPECT_FALSE(formPrint->CheckBox1->isChecked());
  EXPECT_EQ(formPrint->btnScrollTop->text(), "UP");
  EXPECT_EQ(formPrint->btnScrollTop->geometry(), QRect(17, 418, 49, 54));
  // AutoScrollDown starts false, matching the unticked box.
  EXPECT_FALSE(AutoScrollDown);
}

TEST_F(Console, EveryWriteAddsOneLineEmptyOnesIncluded) {
  print_to_console("");
  EXPECT_EQ(log(), QStringList{""});
  print_to_console("a");
  // add_to_memo also records its line in the log, an empty one included.
  add_to_memo("");
  EXPECT_EQ(log(), (QStringList{"", "a", ""}));
}

TEST_F(Console, ViewStaysUnlessScrollDownIsTicked) {
  write_lines(1000);
  EXPECT_EQ(bar->value(), 0);
  // Clicking the box turns AutoScrollDown on.
  QTest::mouseClick(formPrint->CheckBox1, Qt::LeftButton);
  ASSERT_TRUE(AutoScrollDown);
  add_to_memo("straight to the memo");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0) << "a line added straight to the memo never scrolls";
  print_to_console("last");
  QCoreApplication::processEvents();
  // print_to_console scrolls to the end once the box is ticked.
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Console, UpShowsTheFirstLineAndTheNextWriteReturnsToTheEnd) {
  QTest::mouseClick(formPrint->CheckBox1, Qt::LeftButton);
  write_lines(500);
  ASSERT_EQ(bar->value(), bar->maximum());
  // UP shows the first line without unticking the box, so the next write scrolls back down at
  // once, without waiting for events.
  QTest::mouseClick(formPrint->btnScrollTop, Qt::LeftButton);
  EXPECT_EQ(bar->value(), 0);
  print_to_console("next");
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Console, ClearEmptiesTheLog) {
  write_lines(3);
  QTest::mouseClick(formPrint->btnClear, Qt::LeftButton);
  EXPECT_TRUE(log().isEmpty());
  print_to_console("first");
  EXPECT_EQ(log(), QStringList{"first"});
}

TEST_F(Console, LinesWrittenWhileHiddenAppearWhenShown) {
  formPrint->hide();
  QTest::mouseClick(formPrint->CheckBox1, Qt::LeftButton);
  ASSERT_TRUE(AutoScrollDown);
  write_lines(400);
  // The CR LF splits the text into two log lines, so 400 + 2 = 402.
  print_to_console("two\r\nparts");
  EXPECT_EQ(log().size(), 402);
  EXPECT_EQ(log().last(), "parts");
  formPrint->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(formPrint->Memo1->document()->blockCount(), 402);
  EXPECT_EQ(bar->value(), bar->maximum()) << "the scroll asked for while hidden takes effect";
}

TEST_F(Console, ScrollToTheEndAlsoBringsTheViewBackToTheLeft) {
  print_to_console(QString(2000, 'w'));
  QCoreApplication::processEvents();
  QScrollBar* across = formPrint->Memo1->horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0) << "a long line makes the view scroll sideways";
  // The view is pushed to its right end before the short line is written.
  across->setValue(across->maximum());
  QTest::mouseClick(formPrint->CheckBox1, Qt::LeftButton);
  print_to_console("short");
  QCoreApplication::processEvents();
  // Scrolling to the end also returns the horizontal bar to 0.
  EXPECT_EQ(across->value(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(Console, HexLinesReadAsTheirTextInTheirPlace) {
  formPrint->hide();
  const QByteArray bytes = QByteArray::fromHex("00A1B2C3FF");
  print_to_console("before");
  // Start 1 and count 3 take bytes A1 B2 C3; with neither given the whole array is printed.
  print_hex_to_console("Audio data: ", bytes, 1, 3);
  print_hex_to_console(QString(), bytes);
  print_to_console("after");
  EXPECT_EQ(log().mid(log().size() - 4), (QStringList{"before", "Audio data: A1B2C3", "00A1B2C3FF", "after"}));
  print_hex_to_console("x", bytes, 4, 99);  // a span past the end is cut at the end
  formPrint->show();
  QCoreApplication::processEvents();
  // Only the span from byte 4 remains: FF.
  EXPECT_EQ(formPrint->Memo1->document()->lastBlock().text(), "xFF");
  EXPECT_EQ(formPrint->Memo1->document()->blockCount(), log().size());
  print_hex_to_console("y", bytes);
  QTest::mouseClick(formPrint->btnClear, Qt::LeftButton);
  // Clear empties hex lines as well.
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(Console, HexLinesOfEarlierBytesGiveWayToALineWithTheirSize) {
  const QByteArray first = QByteArray::fromHex("00A1B2C3FF");
  const QByteArray second = QByteArray::fromHex("0102");
  print_hex_to_console(QString(), first);
  print_to_console("between");
  print_hex_to_console("Audio data: ", first, 1, 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(formPrint->Memo1->document()->findBlockByNumber(0).text(), "00A1B2C3FF");
  // Hex of a new array replaces each earlier hex line with a note of how many bytes it showed, 5
  // for the whole first array and 3 for its span, while each prefix stays.
  print_hex_to_console("Audio data: ", second);
  const QStringList expected = {
      "[5 bytes as hex, no longer kept: the log keeps only the last file's bytes]", "between",
      "Audio data: [3 bytes as hex, no longer kept: the log keeps only the last file's bytes]", "Audio data: 0102"};
  EXPECT_EQ(log(), expected);
  QCoreApplication::processEvents();
  QStringList shown;
  for (QTextBlock b = formPrint->Memo1->document()->begin(); b.isValid(); b = b.next()) shown << b.text();
  EXPECT_EQ(shown, expected) << "the view shows the same lines";
  // Lines of the same bytes stay whole, also after the log has been read.
  print_hex_to_console("again: ", second, 1);
  EXPECT_EQ(log().mid(3), (QStringList{"Audio data: 0102", "again: 02"}));
  QTest::mouseClick(formPrint->btnClear, Qt::LeftButton);
  print_hex_to_console("after clear: ", first, 4);
  // After Clear, the first array prints as hex again.
  EXPECT_EQ(log(), QStringList{"after clear: FF"});
}

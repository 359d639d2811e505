// The parameter write, min/max, assignment and store-settings messages, byte for byte.
#include "link/D2XXUnit.h"
#include "platform/Guard.h"
#include "protocol/HexText.h"
#include "protocol/ParameterMessages.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Turns hex text into the expected bytes, for example "0318" becomes the two bytes 0x03 and 0x18.
QByteArray bytes(const char* hex) { return QByteArray::fromHex(hex); }

// Conversion stops at the max count of pairs, at the first non-hex character, or at a lone
// trailing digit. Lower case is accepted, and empty text gives zero bytes.
TEST(HexText, ConvertsPairsUpToTheFirstThatIsNotHex) {
  struct Case {
    QString text;
    std::size_t max;
    QByteArray expected;
  };
  const Case cases[] = {
      {"0100A400400000", 7, bytes("0100A400400000")},
      {"0318", 2, bytes("0318")},
      {"0102030405", 2, bytes("0102")},
      {"01G203", 7, bytes("01")},
      {"0102 3", 7, bytes("0102")},
      {"01020", 7, bytes("0102")},
      {"ffA0", 7, bytes("FFA0")},
      {"", 7, QByteArray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    std::uint8_t out[8];
    // Filling with 0xEE lets the check below catch any byte written past the returned count; out
    // has 8 slots and max is at most 7, so out[n] is always in range.
    std::fill(std::begin(out), std::end(out), 0xEE);
    const std::size_t n = hex_text_to_bytes(c.text, out, c.max);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(n)), c.expected);
    EXPECT_EQ(out[n], 0xEE);  // nothing written past the count
  }
}

TEST(HexText, FormatsFixedWidthUpperCase) {
  // Only the low digits are kept, zero-padded: 1023 * 8192 = 0x7FE000 gives "007FE000", and 0xABC
  // at width 2 gives "BC".
  EXPECT_EQ(hex_digits(1023u * 8192u, 8), "007FE000");
  EXPECT_EQ(hex_digits(24, 2), "18");
  EXPECT_EQ(hex_digits(0xABC, 2), "BC");
  EXPECT_EQ(hex_digits(0, 4), "0000");
}

// Halfway values round to the even neighbour: 511.5 gives 512, 510.5 gives 510 and 2.5 gives 2;
// other values go to the nearest integer.
TEST(RoundPotPosition, GoesToTheNearestAndHalfwayToEven) {
  const std::pair<double, int> cases[] = {{511.5, 512}, {510.5, 510}, {1023, 1023}, {0, 0},     {0.49, 0},
                                          {0.51, 1},    {2.5, 2},     {3.5, 4},     {1022.5, 1022}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundPotPosition(value), rounded) << value;
}

// The main window and an open device, with single controls placed by hand in the slots a
// message reads.
class ParameterMessagesTest : public OpenBridgeWindowTest {
 protected:
  void SetUp() override {
    OpenBridgeWindowTest::SetUp();
    // Cleared after the base setup, so call sequences and counts in each test hold only that
    // test's own calls.
    backend->calls.clear();
  }

  // Creates a 0..1023 track bar owned by the parameters window and puts it in slot i, the slot
  // SendPotValue(i) reads.
  TTrackBar* pot(std::uint32_t i) {
    auto* bar = new TTrackBar(formFXParameters);
    bar->setRange(0, 1023);
    PotTrackBars[i] = bar;
    return bar;
  }

  // Creates a combo box whose items are "0" to "options - 1" and records the option count beside
  // it; with options 0 the box is empty.
  QComboBox* multi(std::uint32_t i, int options) {
    auto* box = new QComboBox(formFXParameters);
    for (int k = 0; k < options; ++k) box->addItem(QString::number(k));
    MultiSwitchOptionCounts[i] = static_cast<std::uint32_t>(options);
    MultiSwitchBoxes[i] = box;
    return box;
  }

  // Sets the parameter count and gives every parameter a reverse box, ticking only the listed
  // ones.
  void reverse_boxes(std::uint32_t count, std::initializer_list<std::uint32_t> ticked) {
    NumParams = count;
    for (std::uint32_t i = 0; i < count; ++i) ReverseBoxes[i] = new QCheckBox(formFXParameters);
    for (std::uint32_t i : ticked) ReverseBoxes[i]->setChecked(true);
  }

  QByteArray last_write() const { return backend->writes.empty() ? QByteArray() : backend->writes.back(); }
  // On an empty console, value(-1) gives an empty string instead of failing.
  QString last_log() const { return console_lines().value(console_lines().size() - 1); }

};

// A pot message is 01, then the address, then the rounded position times 8192 as 8 hex digits. For
// example, 510.5 rounds to 510, and 510 * 8192 = 0x3FC000.
TEST_F(ParameterMessagesTest, APotWriteCarriesItsAddressAndRoundedPosition) {
  ParamAddresses[0] = "00A4";
  TTrackBar* bar = pot(0);
  const std::pair<double, const char*> cases[] = {{512, "0100A400400000"},   {511.5, "0100A400400000"},
                                                  {510.5, "0100A4003FC000"}, {1023, "0100A4007FE000"},
                                                  {0, "0100A400000000"}};
  for (const auto& [value, hex] : cases) {
    SCOPED_TRACE(value);
    // Signals are blocked so that setting the value does not send anything itself; only the
    // explicit call writes, giving 5 writes and no purge.
    bar->blockSignals(true);
    bar->setValue(value);
    bar->blockSignals(false);
    SendPotValue(0);
    EXPECT_EQ(last_write(), bytes(hex));
    EXPECT_EQ(last_log(), QString("data sent pot 0: ") + hex);
  }
  EXPECT_EQ(backend->count("Purge"), 0);
  EXPECT_EQ(backend->count("Write"), 5);
}

// On sends full scale, 1023 * 8192 = 0x7FE000; off sends zero.
TEST_F(ParameterMessagesTest, ASwitchWriteIsFullScaleOrZero) {
  ParamAddresses[3] = "00A4";
  auto* sw = new TSwitch(formFXParameters);
  SwitchControls[3] = sw;
  sw->setIsChecked(true);
  SendSwitchValue(3);
  EXPECT_EQ(last_write(), bytes("0100A4007FE000"));
  EXPECT_EQ(last_log(), "data sent switch 3: 0100A4007FE000");
  sw->setIsChecked(false);
  SendSwitchValue(3);
  EXPECT_EQ(last_write(), bytes("0100A400000000"));
  EXPECT_EQ(last_log(), "data sent switch 3: 0100A400000000");
}

// The expected values equal index * (1024 / options, integer division) * 8192. For example, 5
// options at index 4 gives 4 * 204 = 816, and 816 * 8192 = 0x660000.
TEST_F(ParameterMessagesTest, AMultiSwitchWriteIsItsOptionTimesTheStep) {
  ParamAddresses[5] = "1234";
  struct Case {
    int options, index;
    const char* value;
  };
  const Case cases[] = {{4, 0, "00000000"}, {4, 1, "00200000"}, {4, 2, "00400000"}, {4, 3, "00600000"},
                        {5, 1, "00198000"}, {5, 4, "00660000"}, {16, 15, "00780000"}};
  for (const Case& c : cases) {
    // The trace key is options * 100 + index, so 501 means 5 options at index 1.
    SCOPED_TRACE(c.options * 100 + c.index);
    QComboBox* box = multi(5, c.options);
    box->setCurrentIndex(c.index);
    SendMultiSwitchValue(5);
    EXPECT_EQ(last_write(), bytes((QString("011234") + c.value).toLatin1()));
    EXPECT_EQ(last_log(), QString("data sent multiswitch 5: 011234") + c.value);
    // The box is freed before the next case puts a new one in the same slot.
    delete box;
  }
}

// With zero options the call throws before composing: nothing is written, the 0x55 marker in
// TxBuffer stays, and no log line is added.
TEST_F(ParameterMessagesTest, AMultiSwitchWithoutOptionsStopsBeforeComposing) {
  multi(5, 0);
  TxBuffer[0] = 0x55;
  const auto logged = console_lines().size();
  EXPECT_THROW(SendMultiSwitchValue(5), EditorError);
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_EQ(TxBuffer[0], 0x55);
  EXPECT_EQ(console_lines().size(), logged);
}

// The message is 06, then the kind byte, the pot index byte and position * 8192; pot 23 becomes
// 0x17. The transmit buffer is purged before each write.
TEST_F(ParameterMessagesTest, MinMaxMessagesArePurgedThenWritten) {
  struct Case {
    std::uint32_t pot, position;
    QString kind;
    const char* message;
    const char* valstr;
  };
  const Case cases[] = {{2, 1023, "01", "060102007FE000", "valstr: 007FE000"},
                        {0, 0, "00", "06000000000000", "valstr: 00000000"},
                        {23, 512, "00", "06001700400000", "valstr: 00400000"}};
  for (const Case& c : cases) {
    backend->calls.clear();
    SendMinMax(c.pot, c.position, c.kind);
    EXPECT_EQ(last_write(), bytes(c.message));
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"Purge", "Write"}));
    EXPECT_EQ(backend->purges.back(), FT_PURGE_TX);
    EXPECT_EQ(last_log(), c.valstr);
  }
}

// The message is 03 followed by the parameter count as one byte, for example 24 becomes 0x18; a
// 100 ms pause follows the write.
TEST_F(ParameterMessagesTest, StoreSettingsSendsTheParameterCount) {
  for (const auto& [count, message] : {std::pair{9u, "0309"}, std::pair{24u, "0318"}}) {
    NumParams = count;
    backend->calls.clear();
    ui().pauses.clear();
    // The button is enabled by hand because it starts disabled.
    formMain->btnStoreSettingsOnPedal->setEnabled(true);
    formMain->btnStoreSettingsOnPedal->click();
    EXPECT_EQ(last_write(), bytes(message));
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"Purge", "Write"}));
    EXPECT_EQ(ui().pauses, std::vector<int>{100});
    EXPECT_EQ(last_log(), QString("Store settings message (HEX): ") + message);
  }
}

// The 192-byte block puts control c of parameter p below 16 at c * 16 + p and the reverse flags at
// 112 + p; parameters 16..23 go at 128 + c * 8 + (p - 16). Parameter 20's flag would be at 132,
// which the second run fills with control 0's zero.
TEST_F(ParameterMessagesTest, TheSecondAssignmentRunOverwritesTheLastReverseFlags) {
  reverse_boxes(24, {3, 20});
  for (std::uint32_t p = 0; p < 24; ++p) Assignments[2][p] = 1;
  Assignments[6][23] = 1;
  Assignments[1][0] = 0x101;  // only the low 8 bits travel
  formMain->btnAssign->setEnabled(true);
  formMain->btnAssign->click();

  const QByteArray m = last_write();
  // 193 bytes: the 0x04 type byte and then the 192-byte block.
  ASSERT_EQ(m.size(), 193);
  EXPECT_EQ(m[0], 0x04);
  const QByteArray block = m.mid(1);
  for (int i = 0; i < 192; ++i) {
    int expected = 0;
    if (i >= 32 && i < 48) expected = 1;                // "II", parameters 0 .. 15
    if (i == 16) expected = 1;                          // "EXP", parameter 0, low bits
    if (i == 115) expected = 1;                         // parameter 3 reversed
    if (i >= 144 && i < 152) expected = 1;              // "II", parameters 16 .. 23
    if (i == 128 + 8 * 6 + 7) expected = 1;             // "SW", parameter 23
    EXPECT_EQ(static_cast<int>(block[i]), expected) << "byte " << i;
  }
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"Purge", "Write"}));
  EXPECT_EQ(ui().pauses, std::vector<int>{100});
  // The button is enabled again once the assignment has been sent.
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
}

// With 13 parameters only flags 112..124 are used and 125..127 stay zero; control 0 of parameters
// 16..23 fills bytes 128..135.
TEST_F(ParameterMessagesTest, ThirteenParametersLeaveTheOtherFlagBytesZero) {
  reverse_boxes(13, {0, 12});
  for (std::uint32_t p = 16; p < 24; ++p) Assignments[0][p] = 1;
  BuildAssignmentBlock();
  for (int i = 112; i < 125; ++i) EXPECT_EQ(AssignmentBlock[i], (i == 112 || i == 124) ? 1 : 0) << i;
  for (int i = 125; i < 128; ++i) EXPECT_EQ(AssignmentBlock[i], 0) << i;
  for (int i = 128; i < 136; ++i) EXPECT_EQ(AssignmentBlock[i], 1) << i;
  for (int i = 136; i < 192; ++i) EXPECT_EQ(AssignmentBlock[i], 0) << i;
}

// Each run is logged control by control, and parameter lines follow the first run up to the
// parameter count; the "start" line marks where the comparison begins.
TEST_F(ParameterMessagesTest, TheAssignmentBlockIsLoggedRunByRun) {
  reverse_boxes(2, {1});
  Assignments[3][15] = 1;
  Assignments[0][16] = 1;
  formPrint->add_line("start");
  BuildAssignmentBlock();
  const QStringList controls = {"I", "EXP", "II", "III", "SWT", "SWR", "SW"};
  QStringList expected = {"ASSIGNMENTS SENT from 0 to 15:"};
  for (int c = 0; c < 7; ++c) {
    expected << "CONTROL NUM " + controls[c] + ":";
    for (int p = 0; p < 16; ++p) expected << QStringLiteral("p%1: %2").arg(p).arg(c == 3 && p == 15 ? 1 : 0);
  }
  expected << "param 0..." << "param 1 REVERSED" << "ASSIGNMENTS SENT from 16 to 23:";
  for (int c = 0; c < 7; ++c) {
    expected << "CONTROL NUM " + controls[c] + ":";
    for (int p = 16; p < 24; ++p) expected << QStringLiteral("p%1: %2").arg(p).arg(c == 0 && p == 16 ? 1 : 0);
  }
  const QStringList log = console_lines();
  EXPECT_EQ(log.mid(log.indexOf("start") + 1), expected);
}

// The refused write shows one message naming FT_Write, yet the pause still happens and the button
// comes back enabled.
TEST_F(ParameterMessagesTest, AssignStillPausesAndReenablesWhenTheWriteFails) {
  reverse_boxes(3, {});
  // A write the driver refuses; an I/O error would lose the link instead.
  backend->nextStatus["Write"].push_back(FT_FAILED_TO_WRITE_DEVICE);
  formMain->btnAssign->setEnabled(true);
  formMain->btnAssign->click();
  EXPECT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("FT_Write"));
  EXPECT_EQ(ui().pauses, std::vector<int>{100});
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
}

TEST_F(ParameterMessagesTest, AssignIsDisabledThroughItsPause) {
  reverse_boxes(3, {});
  std::vector<std::pair<int, bool>> pauses;
  // Records, at each pause, the pause length and whether Assign was enabled at that moment.
  ui().onPause = [&](int ms) { pauses.emplace_back(ms, formMain->btnAssign->isEnabled()); };
  formMain->btnAssign->setEnabled(true);
  formMain->btnAssign->click();
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(pauses, (std::vector<std::pair<int, bool>>{{100, false}}));
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
}

// With auto-scroll on and the view moved to the top, a switch's log line leaves the view where it
// is, while a pot's log line scrolls to the bottom.
TEST_F(ParameterMessagesTest, ASwitchWriteLogsWithoutScrolling) {
  formPrint->show();
  formPrint->CheckBox1->setChecked(true);
  ASSERT_TRUE(AutoScrollDown);
  // Three hundred lines make the log tall enough for the scroll bar to have a non-zero maximum.
  for (int i = 0; i < 300; ++i) print_to_console(QString::number(i));
  QScrollBar* bar = formPrint->Memo1->verticalScrollBar();
  formPrint->btnScrollTop->click();
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_EQ(bar->value(), 0);

  ParamAddresses[3] = "00A4";
  SwitchControls[3] = new TSwitch(formFXParameters);
  SendSwitchValue(3);
  // Pending events are processed so that any queued scrolling happens before the scroll position
  // is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(last_log(), "data sent switch 3: 0100A400000000");
  EXPECT_EQ(bar->value(), 0) << "the view stays where the user left it";

  ParamAddresses[0] = "00A0";
  pot(0);
  SendPotValue(0);  // a pot's write goes through the scrolling log writer
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace

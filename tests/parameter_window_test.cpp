// The parameter window: what a show builds, what a close tears down, the handlers of
// its controls, the enabling rule and the minimum, maximum and assignment edits.
#include "SmallScreen.h"
#include "link/D2XXUnit.h"
#include "protocol/Catalogue.h"
#include "protocol/ControlsDescription.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "windows/CategoryLists.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>

namespace {

// Turns hex text into the raw bytes of a write, so an expected write reads like the hex the
// console logs. QByteArray::fromHex skips any character that is not a hex digit.
QByteArray bytes(const char* hex) { return QByteArray::fromHex(hex); }

// Fixture for the parameter window tests. The recorded writes on backend, console_lines() and ui()
// come from OpenBridgeWindowTest, and the helpers below only add ways to reach the window.
class ParameterWindowTest : public OpenBridgeWindowTest {
 protected:

  // Builds the rows of a controls description as a show does, without the catalogue.
  void build(const QStringList& description, bool active = true) {
    // This is set before building because the builder reads it. The sliders, switches,
    // multi-switches, assignment boxes and reverse boxes start enabled only when it is true, as
    // the enabling test checks for both values.
    ActiveEffectSelected = active;
    build_parameter_window(description);
  }

  // Chooses an effect in the main window's lists, as the user does.
  static void choose(int category, const QString& effect) {
    QListWidget* cats = formMain->lstCategory;
    // This is a real mouse click on the category row, so the selection reaches the effect list
    // through the same signals a user's click fires.
    QTest::mouseClick(cats->viewport(), Qt::LeftButton, {}, cats->visualItemRect(cats->item(category)).center());
    QListWidget* list = formMain->lstEffects;
    const auto found = list->findItems(effect, Qt::MatchExactly);
    // The test stops here when the effect is not listed, because a click at a missing item's
    // rectangle would select nothing and the later steps would fail far from the cause.
    ASSERT_FALSE(found.isEmpty()) << effect.toStdString();
    // The list scrolls first because visualItemRect of an item outside the viewport lies outside
    // it, and the click would land on nothing.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
  }

  // Returns a copy of the writes recorded so far, so each comparison sees a fixed snapshot.
  std::vector<QByteArray> writes() const { return backend->writes; }
};

// The first line gives the counts of pots, switches and multi-switches in that order, here three,
// two and one. Rows 0 to 2 are sliders, rows 3 and 4 are switches written as name:off:on, and row
// 5 is a multi-switch written as name;option;option.
const QStringList ThreeTwoOne = {"321", "Gain", "Tone", "Level", "Bright:Off:On", "Mode:Mono:Stereo",
                                 "Voice;A;B;C;D"};

TEST_F(ParameterWindowTest, RowsSitAtTheirPlaces) {
  build(ThreeTwoOne);
  // Rows start at y 10 and step by 25, so row i sits at 10 + 25 × i.
  const int rows[] = {10, 35, 60, 85, 110, 135};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PotTrackBars[i]->geometry(), QRect(160, rows[i], 100, 20));
    EXPECT_EQ(ParamLabels[i]->geometry(), QRect(10, rows[i], 150, 20));
    EXPECT_EQ(MinButtons[i]->geometry(), QRect(385, rows[i], 40, 20));
    EXPECT_EQ(MaxButtons[i]->geometry(), QRect(430, rows[i], 40, 20));
    EXPECT_EQ(ClearButtons[i]->geometry(), QRect(475, rows[i], 20, 20));
  }
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(SwitchControls[i]->geometry(), QRect(190, rows[i], 40, 20));
    EXPECT_EQ(ParamLabels[i]->geometry(), QRect(10, rows[i], 150, 20));
    // The state label, from x 120 to 220, overlaps the switch at x 190 to 230. The click-through
    // test depends on that overlap.
    EXPECT_EQ(SwitchStateLabels[i]->geometry(), QRect(120, rows[i], 100, 20));
  }
  // A multi-switch row puts its box at x 160 and narrows its label to 100, so the label ends where
  // the box begins.
  EXPECT_EQ(MultiSwitchBoxes[5]->geometry(), QRect(160, 135, 100, 20));
  EXPECT_EQ(ParamLabels[5]->pos(), QPoint(10, 135));
  EXPECT_EQ(ParamLabels[5]->width(), 100);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(AssignBoxes[i]->geometry(), QRect(300, rows[i], 50, 20));
    EXPECT_EQ(ReverseBoxes[i]->geometry(), QRect(360, rows[i], 20, 20));
  }
  // Only the rows up to NumParams are built, and the slots past the sixth stay null.
  for (int i = 6; i < NumSlots; ++i) EXPECT_TRUE(AssignBoxes[i].isNull());
  // Switch rows get no min, max or clear buttons.
  EXPECT_TRUE(MinButtons[3].isNull());
  // The separator spans 24.5 units per parameter: 6 × 24.5 = 147.
  EXPECT_EQ(SeparatorLine->geometry(), QRect(280, 10, 1, 147));
  EXPECT_EQ(SeparatorLine->frameShape(), QFrame::VLine);
}

// In Qt a parent's children are listed in the order they were created, and a later sibling is
// drawn above an earlier one. This list therefore fixes both the creation order and the stacking.
TEST_F(ParameterWindowTest, ControlsAreCreatedInDrawingOrder) {
  build(ThreeTwoOne);
  QList<QObject*> expected;
  for (int i = 0; i < 3; ++i) expected << PotTrackBars[i] << ParamLabels[i];
  for (int i = 3; i < 5; ++i) expected << SwitchControls[i] << ParamLabels[i] << SwitchStateLabels[i];
  expected << MultiSwitchBoxes[5] << ParamLabels[5];
  for (int i = 0; i < 6; ++i) expected << AssignBoxes[i];
  expected << SeparatorLine;
  for (int i = 0; i < 6; ++i) expected << ReverseBoxes[i];
  for (int i = 0; i < 3; ++i) expected << MinButtons[i] << MaxButtons[i] << ClearButtons[i];
  // The direct child widgets are counted first, so an extra or missing control shows as a size
  // mismatch before the order is compared.
  EXPECT_EQ(formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), expected.size());
  QList<QObject*> actual;
  for (QObject* child : formFXParameters->children())
    if (child->isWidgetType()) actual << child;
  EXPECT_EQ(actual, expected);
}

TEST_F(ParameterWindowTest, ControlsCarryTheirTextsHintsAndItems) {
  // The counts are two pots, no switches and one multi-switch. A pot's line keeps its colon and
  // semicolon as plain text, because only switch and multi-switch lines are split.
  build({"201", "Drive: hot;cold", "Tone", "Voice;A;B;C;D"});
  EXPECT_EQ(ParamLabels[0]->text(), "Drive: hot;cold");
  EXPECT_EQ(ParamLabels[0]->toolTip(), "Drive: hot;cold");
  // A fresh slider sits at 0 within 0 to 1023, the same range the min and max values use.
  EXPECT_EQ(PotTrackBars[0]->Value(), 0.0);
  EXPECT_EQ(PotTrackBars[0]->Min(), 0.0);
  EXPECT_EQ(PotTrackBars[0]->Max(), 1023.0);
  // Unlike a pot's label, the multi-switch label gets no tooltip, but it wraps long names.
  EXPECT_TRUE(ParamLabels[2]->toolTip().isEmpty());
  EXPECT_TRUE(ParamLabels[2]->wordWrap());
  for (int i = 0; i < 3; ++i) {
    // Every row gets the same eight assignment choices. Index 7, "NA", is the choice that clears
    // an assignment.
    ASSERT_EQ(AssignBoxes[i]->count(), 8);
    const QStringList choices = {"I", "EXP", "II", "III", "SWT", "SWR", "SW", "NA"};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(AssignBoxes[i]->itemText(c), choices[c]);
    // No choice is selected until a value is set, so currentIndex is -1 rather than 0.
    EXPECT_EQ(AssignBoxes[i]->currentIndex(), -1);
    EXPECT_FALSE(ReverseBoxes[i]->isChecked());
    EXPECT_TRUE(ReverseBoxes[i]->text().isEmpty());
    EXPECT_EQ(ReverseBoxes[i]->toolTip(), "toggle the Reverse function for the current parameter");
  }
  // Only the two pot rows have min, max and clear buttons, and "-" marks a limit that is not set.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(MinButtons[i]->text(), "-");
    EXPECT_EQ(MinButtons[i]->toolTip(), "set min value for this parameter");
    EXPECT_EQ(MaxButtons[i]->text(), "-");
    EXPECT_EQ(MaxButtons[i]->toolTip(), "set max value for this parameter");
    EXPECT_EQ(ClearButtons[i]->text(), "C");
    EXPECT_EQ(ClearButtons[i]->toolTip(), "clear min and max");
  }
  EXPECT_EQ(MultiSwitchBoxes[2]->currentIndex(), -1);
}

// A switch line splits at its first two colons. With one colon the on text repeats the off text.
// With no colon all three texts are the whole line. Anything after the second colon, colons
// included, stays in the on text.
TEST_F(ParameterWindowTest, SwitchLinesSplitIntoNameOffAndOnTexts) {
  struct Case {
    QString line, name, off, on;
  };
  const Case cases[] = {{"A:B:C", "A", "B", "C"},       {"A:B", "A", "B", "B"}, {"Plain", "Plain", "Plain", "Plain"},
                        {"", "", "", ""},               {"A:B:C:D", "A", "B", "C:D"}};
  // "150" means one pot, five switches and no multi-switch, so the five cases fill rows 1 to 5.
  QStringList description = {"150"};
  description << "Pot";
  for (const Case& c : cases) description << c.line;
  build(description);
  const QStringList log = console_lines();
  for (int k = 0; k < 5; ++k) {
    // Offset by one because row 0 is the pot.
    const auto i = static_cast<std::size_t>(k + 1);
    SCOPED_TRACE(cases[k].line.toStdString());
    EXPECT_EQ(ParamLabels[i]->text(), cases[k].name);
    EXPECT_TRUE(ParamLabels[i]->toolTip().isEmpty());
    EXPECT_EQ(SwitchTexts[SwitchOffIndex][i], cases[k].off);
    EXPECT_EQ(SwitchTexts[SwitchOnIndex][i], cases[k].on);
    // The state label starts on the off text because a new switch is unchecked.
    EXPECT_EQ(SwitchStateLabels[i]->text(), cases[k].off);
    EXPECT_FALSE(SwitchControls[i]->IsChecked());
  }
  // The builder logs the off text and then the on text of each switch, so five switches give ten
  // lines.
  const QStringList expectedLog = {"B", "C", "B", "B", "Plain", "Plain", "", "", "B", "C:D"};
  // Only the tail is compared, because building logs other lines before these.
  ASSERT_GE(log.size(), expectedLog.size());
  EXPECT_EQ(log.mid(log.size() - expectedLog.size()), expectedLog);
}

TEST_F(ParameterWindowTest, MultiSwitchLinesSplitIntoNameAndOptions) {
  struct Case {
    QString line, name;
    QStringList items;
    QStringList log;
  };
  // A multi-switch line splits at semicolons: the first part is the name and the rest are options.
  // An empty part becomes an empty option, and a line with no semicolon gives a name and no
  // options.
  const Case cases[] = {{"A;B;C", "A", {"B", "C"}, {"B;C", "B", "C"}},
                        {"A;;C", "A", {"", "C"}, {";C", "", "C"}},
                        {"No options", "No options", {}, {"No options"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    // The window is closed and the console cleared before each build, so every case starts with no
    // controls and its log holds only that build's lines.
    formFXParameters->Close();
    formPrint->Memo1->Clear();
    build({"101", "Pot", c.line});
    EXPECT_EQ(ParamLabels[1]->text(), c.name);
    // The option count kept in the model must match the items in the box. For "No options" both
    // are zero.
    EXPECT_EQ(MultiSwitchOptionCounts[1], static_cast<std::uint32_t>(c.items.size()));
    QStringList items;
    for (int k = 0; k < MultiSwitchBoxes[1]->count(); ++k) items << MultiSwitchBoxes[1]->itemText(k);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(MultiSwitchBoxes[1]->currentIndex(), -1);
    // The log holds the text after the name and then each option. Without a semicolon, that text
    // is the whole line.
    EXPECT_EQ(console_lines(), c.log);
  }
}

TEST_F(ParameterWindowTest, ValueControlsFollowTheActiveEffectButtonsStartDisabled) {
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active);
    formFXParameters->Close();
    build(ThreeTwoOne, active);
    for (int i = 0; i < 3; ++i) {
      // Sliders follow the active flag, but the min, max and clear buttons stay disabled for both
      // values of the flag.
      EXPECT_EQ(PotTrackBars[i]->isEnabled(), active);
      EXPECT_FALSE(MinButtons[i]->isEnabled());
      EXPECT_FALSE(MaxButtons[i]->isEnabled());
      EXPECT_FALSE(ClearButtons[i]->isEnabled());
    }
    for (int i = 3; i < 5; ++i) {
      EXPECT_EQ(SwitchControls[i]->isEnabled(), active);
      // State labels, parameter labels and the separator stay enabled whatever the flag.
      EXPECT_TRUE(SwitchStateLabels[i]->isEnabled());
    }
    EXPECT_EQ(MultiSwitchBoxes[5]->isEnabled(), active);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(AssignBoxes[i]->isEnabled(), active);
      EXPECT_EQ(ReverseBoxes[i]->isEnabled(), active);
      EXPECT_TRUE(ParamLabels[i]->isEnabled());
    }
    EXPECT_TRUE(SeparatorLine->isEnabled());
  }
}

TEST_F(ParameterWindowTest, ClosingLeavesNoControlAndLocksRequestAndAssign) {
  for (const bool byUser : {false, true}) {
    SCOPED_TRACE(byUser);
    build(ThreeTwoOne);
    // The three main-window buttons are enabled first, so the test can see which of them a close
    // disables.
    formMain->btnRequest->setEnabled(true);
    formMain->btnAssign->setEnabled(true);
    formMain->btnStoreSettingsOnPedal->setEnabled(true);
    // close() is QWidget's close, the path a user's close takes, while Close() is the window's own
    // method. Both must tear down the same way.
    if (byUser)
      formFXParameters->close();
    else
      formFXParameters->Close();
    EXPECT_FALSE(formFXParameters->Visible());
    // Every child widget is destroyed, and the guarded pointers turning null show that no stale
    // pointer is left for later setters.
    EXPECT_TRUE(formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    for (int i = 0; i < NumSlots; ++i) {
      EXPECT_TRUE(PotTrackBars[i].isNull() && SwitchControls[i].isNull() && MultiSwitchBoxes[i].isNull());
      EXPECT_TRUE(ParamLabels[i].isNull() && SwitchStateLabels[i].isNull() && AssignBoxes[i].isNull());
      EXPECT_TRUE(ReverseBoxes[i].isNull() && MinButtons[i].isNull() && MaxButtons[i].isNull());
      EXPECT_TRUE(ClearButtons[i].isNull());
    }
    EXPECT_TRUE(SeparatorLine.isNull());
    EXPECT_FALSE(formMain->btnRequest->isEnabled());
    EXPECT_FALSE(formMain->btnAssign->isEnabled());
    // The store button is left as it was.
    EXPECT_TRUE(formMain->btnStoreSettingsOnPedal->isEnabled());
    // Closing removes the controls but leaves the model's parameter count untouched.
    EXPECT_EQ(NumParams, 6u);
  }
}

TEST_F(ParameterWindowTest, TheLargestEffectFillsEverySlot) {
  choose(2, "Guitar Synth");
  ASSERT_EQ(NumParams, 24u);
  EXPECT_EQ(formFXParameters->Caption(), "Guitar Synth");
  // The window height is (24 + 2) × 25 + 10 = 660, that is, two rows more than the parameters plus
  // the top margin.
  EXPECT_EQ(formFXParameters->Height(), 660);
  // Row 9 is at 10 + 9 × 25 = 235, and the last row, 23, is at 585.
  EXPECT_EQ(PotTrackBars[9]->y(), 235);
  EXPECT_EQ(SwitchControls[10]->y(), 260);
  EXPECT_EQ(MultiSwitchBoxes[22]->y(), 560);
  EXPECT_EQ(AssignBoxes[23]->y(), 585);
  // 24 × 24.5 = 588.
  EXPECT_EQ(SeparatorLine->height(), 588);
  EXPECT_EQ(MultiSwitchOptionCounts[22], 16u);
  EXPECT_EQ(MultiSwitchOptionCounts[23], 12u);
  // A switch's label starts on its off text, while its on text is kept in SwitchTexts.
  EXPECT_EQ(SwitchStateLabels[21]->text(), "Single Coil");
  EXPECT_EQ(SwitchTexts[SwitchOnIndex][21], "Humbucker (Hot Output)");
}

TEST_F(ParameterWindowTest, ADescriptionShortOfLinesStillOpens) {
  SelectedEffectName = "Tape Echo";
  // Unlike build(), Show() loads the description for SelectedEffectName itself.
  formFXParameters->Show();
  ASSERT_EQ(NumParams, 9u);
  EXPECT_EQ(ParamLabels[6]->text(), "Boost:Off:On");
  EXPECT_EQ(ParamLabels[7]->text(), "Voice");
  ASSERT_TRUE(SwitchControls[8]);
  // A row whose line is missing from the description still gets its controls, with empty name and
  // state texts.
  EXPECT_TRUE(ParamLabels[8]->text().isEmpty());
  EXPECT_TRUE(SwitchStateLabels[8]->text().isEmpty());
  EXPECT_EQ(SeparatorLine->height(), 221);  // 9 x 24.5, to the nearest unit
}

TEST_F(ParameterWindowTest, EachSliderStepSendsOneWrite) {
  build(ThreeTwoOne);
  // Focus is needed so that the key clicks reach the slider.
  PotTrackBars[1]->setFocus();
  QTest::keyClick(PotTrackBars[1], Qt::Key_Right);
  QTest::keyClick(PotTrackBars[1], Qt::Key_Right);
  QTest::keyClick(PotTrackBars[1], Qt::Key_Left);
  // Each write is a 01 command byte, the row's two-byte address (00A1 here) and then the position
  // times 8192 in four bytes. Position 1 gives 00002000 and position 2 gives 00004000.
  const std::vector<QByteArray> expected = {bytes("0100A100002000"), bytes("0100A100004000"),
                                            bytes("0100A100002000")};
  EXPECT_EQ(writes(), expected);
  // Slider writes go out without a purge.
  EXPECT_EQ(backend->count("Purge"), 0);
  EXPECT_TRUE(console_lines().contains("data sent pot 1: 0100A100004000"));

  // Setting the position the slider already has sends nothing. The new position 512 sends 512 ×
  // 8192 = 0x400000.
  SetPotPosition(1, 1.0);
  EXPECT_EQ(writes().size(), 3u);
  SetPotPosition(1, 512.0);
  ASSERT_EQ(writes().size(), 4u);
  EXPECT_EQ(writes().back(), bytes("0100A100400000"));
}

TEST_F(ParameterWindowTest, TheStateLabelLetsClicksThroughToItsSwitch) {
  build(ThreeTwoOne);
  // The click goes to the window's native handle, so the window must be exposed first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(formFXParameters));
  const QPoint overlap(200, 95);  // inside both the state label and the switch of row 3
  ASSERT_TRUE(SwitchStateLabels[3]->geometry().contains(overlap));
  ASSERT_TRUE(SwitchControls[3]->geometry().contains(overlap));
  // The window is clicked at the overlap point. The switch toggles, which shows that the label
  // drawn on top passes the click through.
  QTest::mouseClick(formFXParameters->windowHandle(), Qt::LeftButton, {}, overlap);
  EXPECT_TRUE(SwitchControls[3]->IsChecked());
  EXPECT_EQ(SwitchStateLabels[3]->text(), "On");
  EXPECT_EQ(writes().size(), 1u);
}

TEST_F(ParameterWindowTest, ALongMultiSwitchNameWrapsDownwards) {
  build({"101", "Pot", "A very long multi switch name that wraps;One;Two"});
  // The label keeps width 100 and stays at the row's top; only its height grows to hold the
  // wrapped lines.
  EXPECT_EQ(ParamLabels[1]->width(), 100);
  EXPECT_EQ(ParamLabels[1]->y(), 35);
  EXPECT_GT(ParamLabels[1]->height(), 20);
}

TEST_F(ParameterWindowTest, InLiveRequestModeSlidersAndSwitchesSendNothing) {
  build(ThreeTwoOne);
  LiveRequestMode = true;
  QTest::keyClick(PotTrackBars[0], Qt::Key_Right);
  QTest::mouseClick(SwitchControls[3], Qt::LeftButton);
  // In live request mode the slider and switch handlers send nothing, and the state label keeps
  // its off text.
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(SwitchStateLabels[3]->text(), "Off");

  // The multi-switch still sends. In these tests option k of n is written as k × 1024 / n times
  // 8192, so option 2 of 4 gives 512 × 8192 = 0x400000.
  MultiSwitchBoxes[5]->setCurrentIndex(2);
  EXPECT_EQ(writes(), std::vector<QByteArray>{bytes("0100A500400000")});
}

TEST_F(ParameterWindowTest, ASwitchClickSendsTheNewStateAndShowsItsText) {
  build(ThreeTwoOne);
  QTest::mouseClick(SwitchControls[4], Qt::LeftButton);
  EXPECT_TRUE(SwitchControls[4]->IsChecked());
  EXPECT_EQ(SwitchStateLabels[4]->text(), "Stereo");
  QTest::mouseClick(SwitchControls[4], Qt::LeftButton);
  EXPECT_EQ(SwitchStateLabels[4]->text(), "Mono");
  // On is sent as 1023 × 8192 = 0x7FE000, and off as zero.
  const std::vector<QByteArray> expected = {bytes("0100A4007FE000"), bytes("0100A400000000")};
  EXPECT_EQ(writes(), expected);
  EXPECT_EQ(console_lines().filter("data sent switch 4: ").size(), 2);

  // Setting a switch from code sends nothing and leaves the state label alone.
  // UpdateSwitchStateLabel has to be called to bring the text in line.
  SetSwitchState(4, true);
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(SwitchStateLabels[4]->text(), "Mono");
  formFXParameters->UpdateSwitchStateLabel(4);
  EXPECT_EQ(SwitchStateLabels[4]->text(), "Stereo");
}

TEST_F(ParameterWindowTest, ButtonClicksReachMinMaxActionForTheirPot) {
  build(ThreeTwoOne);
  // Marking pot 2 assigned and running the enabling rule again is what enables its min, max and
  // clear buttons.
  ParamAssigned[2] = 1;
  formFXParameters->EnableDisableControls(true);
  PotTrackBars[2]->setValue(1023);
  // The slider's own write is dropped, so only the button's writes are compared.
  backend->writes.clear();
  QTest::mouseClick(MaxButtons[2], Qt::LeftButton);
  // A limit write is 06, then 00 for min or 01 for max, then the parameter index, then the value
  // times 8192. Value 1023 at index 2 gives 060102007FE000.
  EXPECT_EQ(writes(), std::vector<QByteArray>{bytes("060102007FE000")});
  EXPECT_EQ(MaxButtons[2]->text(), "100%");

  backend->writes.clear();
  QTest::mouseClick(ClearButtons[2], Qt::LeftButton);
  // Clear resets both limits by writing min 0 and then max 1023, and puts "-" back on both
  // buttons.
  const std::vector<QByteArray> cleared = {bytes("06000200000000"), bytes("060102007FE000")};
  EXPECT_EQ(writes(), cleared);
  EXPECT_EQ(MinButtons[2]->text(), "-");
  EXPECT_EQ(MaxButtons[2]->text(), "-");
  EXPECT_EQ(MinValues[2], 0u);
  EXPECT_EQ(MaxValues[2], 1023u);

  // Pot 1 is unassigned, so its disabled button ignores the click.
  QTest::mouseClick(MinButtons[1], Qt::LeftButton);  // not assigned: disabled
  EXPECT_EQ(writes().size(), 2u);
}

TEST_F(ParameterWindowTest, MinAndMaxSetsAreRefusedAcrossEachOther) {
  build(ThreeTwoOne);
  struct Step {
    const char* kind;
    double slider;
    bool accepted;
  };
  struct Case {
    const char* name;
    std::uint32_t min, max;
    std::vector<Step> steps;
  };
  // Equal limits are allowed: min 1023 against max 1023 passes, and so does max 600 against min
  // 600. Only a max below the min or a min above the max is refused.
  const Case cases[] = {
      {"reset maximum takes any minimum", 0, 1023, {{"00", 1023, true}}},
      {"max below the minimum", 600, 1023, {{"01", 500, false}, {"01", 600, true}}},
      {"min above the maximum, then a max", 100, 700, {{"00", 800, false}, {"01", 750, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MinValues[0] = c.min;
    MaxValues[0] = c.max;
    // Marker texts show whether a refused set touched the buttons.
    SetMinButton(0, "min", false);
    SetMaxButton(0, "max", false);
    for (const Step& s : c.steps) {
      PotTrackBars[0]->setValue(s.slider);
      backend->writes.clear();
      // Writes and messages are cleared per step, so each step is judged on its own.
      ui().messages.clear();
      const std::uint32_t minBefore = MinValues[0], maxBefore = MaxValues[0];
      MinMaxAction(0, s.kind);
      const bool isMin = QString(s.kind) == "00";
      if (s.accepted) {
        EXPECT_TRUE(ui().messages.isEmpty());
        ASSERT_EQ(writes().size(), 1u);
        // Byte 1 of the write names the limit: 0 for min, 1 for max.
        EXPECT_EQ(writes()[0][1], isMin ? 0 : 1);
        EXPECT_EQ(isMin ? MinValues[0] : MaxValues[0], static_cast<std::uint32_t>(s.slider));
      } else {
        EXPECT_EQ(ui().messages, QStringList{"Cannot set a MIN value higher than a MAX value"});
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(MinValues[0], minBefore);
        EXPECT_EQ(MaxValues[0], maxBefore);
        EXPECT_EQ(MinButtons[0]->text(), "min");
        EXPECT_EQ(MaxButtons[0]->text(), "max");
      }
    }
  }
}

TEST_F(ParameterWindowTest, ASetShowsItsPercentageAndRoundsTheSlider) {
  build(ThreeTwoOne);
  // In these cases 0 and 10 show 1%, 11 shows 2%, 511 shows 50%, 512 shows 51% and 1023 shows
  // 100%. A fractional position is rounded before it is stored, with ties going to the even
  // number: 10.5 becomes 10 (1%) and 511.5 becomes 512 (51%).
  const std::pair<double, const char*> cases[] = {{0, "1%"},      {10, "1%"},     {11, "2%"},  {511, "50%"},
                                                  {512, "51%"},   {1023, "100%"}, {10.5, "1%"}, {511.5, "51%"}};
  for (const auto& [slider, text] : cases) {
    SCOPED_TRACE(slider);
    // The limits are reset each time, so the max set, which comes first, is never refused against
    // a min left over from the previous case.
    MinValues[0] = 0;
    MaxValues[0] = 1023;
    PotTrackBars[0]->setValue(slider);
    MinMaxAction(0, "01");
    EXPECT_EQ(MaxButtons[0]->text(), text);
    // Min is set at the same position as max, which the rule for equal limits allows.
    MinMaxAction(0, "00");
    EXPECT_EQ(MinButtons[0]->text(), text);
    EXPECT_EQ(MinValues[0], MaxValues[0]);
  }
  // The last case stored 511.5 as 512, while the slider itself keeps 511.5.
  EXPECT_EQ(MinValues[0], 512u);
  EXPECT_EQ(PotTrackBars[0]->Value(), 511.5);
}

TEST_F(ParameterWindowTest, AnAssignmentChoiceRewritesOnlyThatParameter) {
  build(ThreeTwoOne);
  // Another parameter's assignment is set beforehand and must survive the edit to parameter 3.
  Assignments[1][2] = 1;
  ParamAssigned[2] = 1;
  AssignBoxes[3]->setCurrentIndex(1);  // "EXP"
  // Choosing "EXP", row 1 of Assignments, sets that control's entry for parameter 3 and clears
  // every other control's entry in the same column.
  for (int c = 0; c < NumControls; ++c) EXPECT_EQ(Assignments[c][3], c == 1 ? 1u : 0u);
  EXPECT_EQ(ParamAssigned[3], 1);
  EXPECT_EQ(Assignments[1][2], 1u);

  AssignBoxes[3]->setCurrentIndex(7);  // "NA"
  // "NA" clears the whole column and drops ParamAssigned to 0.
  for (int c = 0; c < NumControls; ++c) EXPECT_EQ(Assignments[c][3], 0u);
  EXPECT_EQ(ParamAssigned[3], 0);

  AssignBoxes[3]->setCurrentIndex(4);
  // Clearing the selection to -1 empties the column but leaves ParamAssigned at 1. None of these
  // choices sends anything to the pedal.
  AssignBoxes[3]->setCurrentIndex(-1);
  for (int c = 0; c < NumControls; ++c) EXPECT_EQ(Assignments[c][3], 0u);
  EXPECT_EQ(ParamAssigned[3], 1);
  EXPECT_TRUE(writes().empty());
}

TEST_F(ParameterWindowTest, EnablingLeavesThePotButtonsToTheirAssignment) {
  build(ThreeTwoOne, false);
  ParamAssigned[0] = 1;
  ParamAssigned[1] = 0;
  ParamAssigned[2] = 0;
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    formFXParameters->EnableDisableControls(flag);
    // Every direct child is checked. Pot 0's buttons are enabled whatever the flag, because pot 0
    // is assigned. The unassigned pots' buttons stay disabled whatever the flag. Every other
    // widget, labels and separator included, takes the flag.
    for (QWidget* w : formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      const bool potZeroButton = w == MinButtons[0] || w == MaxButtons[0] || w == ClearButtons[0];
      const bool otherButton = w == MinButtons[1] || w == MaxButtons[1] || w == ClearButtons[1] ||
                               w == MinButtons[2] || w == MaxButtons[2] || w == ClearButtons[2];
      EXPECT_EQ(w->isEnabled(), potZeroButton || (flag && !otherButton)) << w->metaObject()->className();
    }
  }
}

TEST_F(ParameterWindowTest, OperationsOnMissingControlsDoNothing) {
  build(ThreeTwoOne);
  // After Close every guarded pointer is null, so each setter below must do nothing and each
  // getter must return its default.
  formFXParameters->Close();
  SetPotPosition(0, 5);
  SetSwitchState(3, true);
  SetMultiSwitchOption(5, 1);
  SetAssignIndex(0, 2);
  SetReverseFlag(0, true);
  SetMinButton(0, "5%", true);
  SetMaxButton(0, "5%", true);
  formFXParameters->UpdateSwitchStateLabel(3);
  formFXParameters->EnableDisableControls(true);
  // The defaults are 0.0 for a position, false for a switch or reverse flag, and -1 for an option
  // or assignment index. Slot 40, beyond every row, also gives 0.0.
  EXPECT_EQ(GetPotPosition(0), 0.0);
  EXPECT_FALSE(GetSwitchState(3));
  EXPECT_EQ(GetMultiSwitchOption(5), -1);
  EXPECT_EQ(GetAssignIndex(0), -1);
  EXPECT_FALSE(GetReverseFlag(0));
  EXPECT_EQ(GetPotPosition(40), 0.0);
  EXPECT_TRUE(writes().empty());
  // SetAssignIndex on a missing box leaves Assignments untouched.
  EXPECT_EQ(Assignments[2][0], 0u);
}

TEST_F(ParameterWindowTest, SettingFromCodeRunsChangeHandlersOnlyOnChange) {
  build(ThreeTwoOne);
  SetMultiSwitchOption(5, 3);
  // The second identical set is not a change, so the handler and its write run only once.
  SetMultiSwitchOption(5, 3);
  SetMultiSwitchOption(5, 4);  // beyond the options: left as it is
  EXPECT_EQ(GetMultiSwitchOption(5), 3);
  SetAssignIndex(2, 5);
  SetAssignIndex(2, 5);
  // SetAssignIndex runs the assignment handler: index 5 sets Assignments[5][2].
  EXPECT_EQ(Assignments[5][2], 1u);
  SetReverseFlag(2, true);
  EXPECT_TRUE(GetReverseFlag(2));
  SetMaxButton(1, "50%", true);
  EXPECT_EQ(MaxButtons[1]->text(), "50%");
  EXPECT_TRUE(MaxButtons[1]->isEnabled());
  // Only the multi-switch change writes: option 3 of 4 as 768 × 8192 = 0x600000. The assignment,
  // reverse and button text changes send nothing.
  EXPECT_EQ(writes(), std::vector<QByteArray>{bytes("0100A500600000")});
}

// The whole run of a session's edits, down to the bytes the pedal is sent.
TEST_F(ParameterWindowTest, ASessionOfEditsWritesExactlyTheseBytes) {
  // The pedal's effect is named the same as the chosen one, which makes the choice the active
  // effect and enables its controls.
  PedalEffectName = "Guitar Synth";
  choose(2, "Guitar Synth");
  ASSERT_TRUE(ActiveEffectSelected);
  ASSERT_EQ(NumParams, 24u);
  // The addresses come from the catalogue, so the expected writes are built from them rather than
  // written out.
  const QString pot0 = ParamAddresses[0], sw10 = ParamAddresses[10], multi22 = ParamAddresses[22];
  // The choice itself may write and purge, so both lists are cleared to leave only this session's
  // traffic.
  backend->writes.clear();
  backend->purges.clear();

  QTest::keyClick(PotTrackBars[0], Qt::Key_PageUp);  // ten units
  QTest::mouseClick(SwitchControls[10], Qt::LeftButton);
  // Option 15 of 16 is written as 960 × 8192 = 0x780000.
  MultiSwitchBoxes[22]->setCurrentIndex(15);
  AssignBoxes[0]->setCurrentIndex(1);
  ReverseBoxes[3]->setChecked(true);
  // The enabling rule runs again so that pot 0, now assigned to EXP, gets its min, max and clear
  // buttons.
  formFXParameters->EnableDisableControls(true);
  QTest::mouseClick(MinButtons[0], Qt::LeftButton);
  PotTrackBars[0]->setValue(1023);
  QTest::mouseClick(MaxButtons[0], Qt::LeftButton);
  QTest::mouseClick(ClearButtons[0], Qt::LeftButton);
  // Clicks on disabled buttons are ignored, so the main window's buttons are enabled first.
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  QTest::mouseClick(formMain->btnAssign, Qt::LeftButton);
  QTest::mouseClick(formMain->btnStoreSettingsOnPedal, Qt::LeftButton);

  // The assignment block is a 0x04 command byte followed by 192 bytes of zeros and ones: 16 per
  // control, with the reverse flags starting at offset 113.
  QByteArray assign(193, '\0');
  assign[0] = 0x04;
  assign[1 + 16 * 1 + 0] = 1;  // "EXP" drives parameter 0
  assign[1 + 112 + 3] = 1;     // parameter 3 reversed
  // The store command, last in the list, is 03 followed by the parameter count, 24 = 0x18.
  const std::vector<QByteArray> expected = {
      bytes(("01" + pot0 + "00014000").toLatin1()),
      bytes(("01" + sw10 + "007FE000").toLatin1()),
      bytes(("01" + multi22 + "00780000").toLatin1()),
      bytes("06000000014000"),
      bytes(("01" + pot0 + "007FE000").toLatin1()),
      bytes("060100007FE000"),
      bytes("06000000000000"),
      bytes("060100007FE000"),
      assign,
      bytes("0318"),
  };
  EXPECT_EQ(writes(), expected);
  // Six transmit purges and two 100 ms pauses go with the ten writes. The test checks their
  // numbers, not which writes they follow.
  EXPECT_EQ(backend->purges, std::vector<ULONG>(6, FT_PURGE_TX));
  EXPECT_EQ(ui().pauses, (std::vector<int>{100, 100}));
  // The assign button is enabled again after the block is sent.
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
  EXPECT_EQ(MinButtons[0]->text(), "-");
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(ParameterWindowTest, TheShowEventLoadsTheEffectThenBuildsInDrawingOrder) {
  // Show() reads SelectedEffectName and ActiveEffectSelected itself.
  SelectedEffectName = "Harmonizer";
  ActiveEffectSelected = true;
  // Log lines written before the show are skipped.
  const qsizetype logStart = console_lines().size();
  formFXParameters->Show();
  ASSERT_EQ(NumPots, 5u);
  ASSERT_EQ(NumSwitches, 2u);
  ASSERT_EQ(NumParams, 8u);

  QList<QObject*> expected;
  for (std::uint32_t i = 0; i < 5; ++i) expected << PotTrackBars[i] << ParamLabels[i];
  for (std::uint32_t i = 5; i < 7; ++i) expected << SwitchControls[i] << ParamLabels[i] << SwitchStateLabels[i];
  expected << MultiSwitchBoxes[7] << ParamLabels[7];
  for (std::uint32_t i = 0; i < 8; ++i) expected << AssignBoxes[i];
  expected << SeparatorLine;
  for (std::uint32_t i = 0; i < 8; ++i) expected << ReverseBoxes[i];
  for (std::uint32_t i = 0; i < 5; ++i) expected << MinButtons[i] << MaxButtons[i] << ClearButtons[i];
  // A null entry would mean a slot the show did not build, which would make the comparison
  // meaningless.
  ASSERT_FALSE(expected.contains(nullptr));
  QList<QObject*> actual;
  for (QObject* child : formFXParameters->children())
    if (child->isWidgetType()) actual << child;
  EXPECT_EQ(actual, expected);

  // The description and the image are read first; the builders' lines follow the addresses.
  const QStringList log = console_lines().mid(logStart);
  // The counts line comes before the resource line, so the description is read before the image.
  const qsizetype counts = log.indexOf("num of pots: 5");
  const qsizetype image = log.indexOf("resource name: " + effect_resource_name("Harmonizer"));
  qsizetype lastAddress = -1;
  for (qsizetype k = 0; k < log.size(); ++k)
    if (log[k].startsWith("parameter address: ")) lastAddress = k;
  ASSERT_GE(counts, 0);
  EXPECT_GT(image, counts);
  // The last address line sits 26 lines after the resource line, and every line after it comes
  // from the builders.
  EXPECT_EQ(lastAddress, image + 3 + 23);
  // The two switches' texts, then the multi-switch's option line and its options.
  const QStringList built = {"Buffered", "True", "Vintage", "Modern", "Sine;Triangle;Square;Saw",
                             "Sine",     "Triangle", "Square", "Saw"};
  EXPECT_EQ(log.mid(lastAddress + 1), built);
}

TEST_F(ParameterWindowTest, EachShowStartsFromFreshControlsWhileTheModelKeepsItsValues) {
  PedalEffectName = "Guitar Synth";
  choose(2, "Guitar Synth");
  ASSERT_EQ(NumParams, 24u);
  // What a reply and the user's edits leave behind.
  SetPotPosition(0, 500);
  SetSwitchState(10, true);
  formFXParameters->UpdateSwitchStateLabel(10);
  SetMultiSwitchOption(22, 3);
  AssignBoxes[0]->setCurrentIndex(1);  // "EXP"
  SetReverseFlag(1, true);
  SetMinButton(0, "40%", true);
  SetMaxButton(0, "60%", true);
  MinValues[0] = 400;
  MaxValues[0] = 600;
  ReplyBytes = {1, 2, 3};
  ParamValues = {500};

  // These model values must survive every close and show below.
  const auto modelKept = [] {
    EXPECT_EQ(Assignments[1][0], 1u);
    EXPECT_EQ(ParamAssigned[0], 1);
    EXPECT_EQ(MinValues[0], 400u);
    EXPECT_EQ(MaxValues[0], 600u);
    EXPECT_EQ(ReplyBytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(ParamValues, std::vector<std::int32_t>{500});
  };
  formFXParameters->close();  // the user's close
  EXPECT_TRUE(formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
  modelKept();

  // Shown again for the same effect, then for another one (the visible window is closed first).
  const std::map<QString, QStringList> switchesOff = {
      {"Guitar Synth",
       {"Instrument", "Free", "Off", "Buffered", "Off", "Low", "Diode", "Mono", "Normal", "Off", "Off", "Single Coil"}},
      {"Harmonizer", {"Buffered", "Vintage"}}};
  for (const QString effect : {"Guitar Synth", "Harmonizer"}) {
    SCOPED_TRACE(effect.toStdString());
    choose(2, effect);
    ASSERT_EQ(SelectedEffectName, effect);
    for (std::uint32_t i = 0; i < NumPots; ++i) {
      EXPECT_EQ(PotTrackBars[i]->Value(), 0.0) << i;
      EXPECT_EQ(MinButtons[i]->text(), "-") << i;
      EXPECT_EQ(MaxButtons[i]->text(), "-") << i;
      EXPECT_FALSE(MinButtons[i]->isEnabled()) << i;
      EXPECT_FALSE(MaxButtons[i]->isEnabled()) << i;
    }
    for (std::uint32_t i = NumPots; i < NumPots + NumSwitches; ++i) {
      EXPECT_FALSE(SwitchControls[i]->IsChecked()) << i;
      // QList::value returns an empty string past the end, so a missing entry fails the comparison
      // instead of crashing.
      EXPECT_EQ(SwitchStateLabels[i]->text(), switchesOff.at(effect).value(static_cast<qsizetype>(i - NumPots))) << i;
    }
    for (std::uint32_t i = NumPots + NumSwitches; i < NumParams; ++i) EXPECT_EQ(MultiSwitchBoxes[i]->currentIndex(), -1);
    for (std::uint32_t i = 0; i < NumParams; ++i) {
      EXPECT_EQ(AssignBoxes[i]->currentIndex(), -1) << i;
      EXPECT_FALSE(ReverseBoxes[i]->isChecked()) << i;
    }
    modelKept();
  }
}

TEST_F(ParameterWindowTest, RowsScrollWhenTheWindowIsTallerThanTheScreen) {
  // The test needs a 640 × 480 screen, so when it is not already on one it runs itself again there
  // and returns.
  if (!on_small_screen()) {
    run_on_small_screen("ParameterWindowTest.RowsScrollWhenTheWindowIsTallerThanTheScreen", 640, 480);
    return;
  }
  const QRect screen = formFXParameters->screen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(640, 480));
  // PedalEffectName is changed for this test and put back at its end.
  const QString pedalEffectBefore = PedalEffectName;
  PedalEffectName = "Guitar Synth";
  choose(2, "Guitar Synth");
  ASSERT_EQ(NumParams, 24u);
  QScrollArea* area = formFXParameters->ScrollArea();
  ASSERT_NE(area, nullptr);
  // The window's frame fits the screen even though its designed height of 660 is taller. The rows
  // move into a scroll area whose client area keeps the designed size of 499 × 660.
  EXPECT_LE(formFXParameters->frameGeometry().height(), screen.height());
  EXPECT_EQ(formFXParameters->minimumSize(), formFXParameters->maximumSize()) << "still not resizable";
  EXPECT_EQ(formFXParameters->Height(), 660) << "the designed height";
  EXPECT_EQ(formFXParameters->ClientArea()->size(), QSize(499, 660));
  EXPECT_EQ(AssignBoxes[23]->parentWidget(), formFXParameters->ClientArea());
  EXPECT_EQ(AssignBoxes[23]->geometry(), QRect(300, 585, 50, 20));
  EXPECT_EQ(SeparatorLine->geometry(), QRect(280, 10, 1, 588));

  // Scrolled to the end, the last row comes into view and takes clicks.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  // Scrolled to the bottom, the last row's lower edge lies inside the window.
  const int lastRowBottom = ReverseBoxes[23]->mapTo(formFXParameters, QPoint(0, ReverseBoxes[23]->height())).y();
  EXPECT_LE(lastRowBottom, formFXParameters->height());
  ASSERT_TRUE(ReverseBoxes[23]->isEnabled());
  QTest::mouseClick(ReverseBoxes[23], Qt::LeftButton, {}, ReverseBoxes[23]->rect().center());
  EXPECT_TRUE(ReverseBoxes[23]->isChecked());

  // The enabling rule reaches the rows inside the scroll area.
  for (auto& assigned : ParamAssigned) assigned = 0;
  formFXParameters->EnableDisableControls(false);
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());
  formFXParameters->EnableDisableControls(true);
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
  EXPECT_TRUE(MultiSwitchBoxes[23]->isEnabled());
  EXPECT_FALSE(MinButtons[0]->isEnabled());

  formFXParameters->Close();
  EXPECT_TRUE(formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
  EXPECT_TRUE(AssignBoxes[23].isNull());

  // An effect whose window fits is shown exactly as designed, without a scroll area.
  choose(2, "Harmonizer");
  // Harmonizer has eight parameters, so the height is (8 + 2) × RowHeight + BaseY.
  const int height = static_cast<int>(NumParams + 2) * RowHeight + BaseY;
  // The rest of the test only holds if this window, with room for its frame, fits the screen.
  ASSERT_LE(height + 60, screen.height());
  EXPECT_EQ(formFXParameters->ScrollArea(), nullptr);
  // When the window fits there is no scroll area, and the rows are children of the window itself.
  EXPECT_EQ(formFXParameters->size(), QSize(499, height));
  EXPECT_EQ(ParamLabels[0]->parentWidget(), formFXParameters);
  EXPECT_EQ(ParamLabels[0]->geometry(), QRect(10, 10, 150, 20));
  PedalEffectName = pedalEffectBefore;
}

}  // namespace

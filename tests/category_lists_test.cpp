// The main window's category and effect lists: filling, choosing an effect, arrow keys.
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "windows/CategoryLists.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

class CategoryListsTest : public WindowTest {
 protected:
  // The scripted backend is installed before start_program so the program starts against it, and
  // the form is shown so that clicks on item rectangles reach the list viewports and isVisible
  // checks mean something.
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    start_program();
    formMain->show();
  }

  // The list is scrolled to the item first because visualItemRect of an item out of view lies
  // outside the viewport and the click would miss it. ASSERT_NE inside a void helper returns only
  // from the helper, so the calling test carries on after a failed lookup.
  static void click_line(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }

  static void click_effect(const QString& name) {
    // Only an exact, whole-text match counts, and the first match is clicked; the failure message
    // names the effect that was not found.
    const auto found = formMain->lstEffects->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    click_line(formMain->lstEffects, formMain->lstEffects->row(found.first()));
  }

  // Snapshot of the effect list's texts in row order, for comparison with ResourceLines.
  static QStringList effect_lines() {
    QStringList lines;
    for (int i = 0; i < formMain->lstEffects->count(); ++i) lines << formMain->lstEffects->item(i)->text();
    return lines;
  }
};

// Listed in row order: row i of lstCategory is expected to read Categories[i], and the tests pick
// categories by these row numbers.
const QStringList Categories = {"Gain",    "Modulation",       "Synthesis", "Filter",
                                 "Dynamic", "Impulse Response", "Other"};

// The exact text the Impulse Response category shows, with CR LF between its lines and none after
// the last.
const QString HowToLoadIR =
    "How to load an impulse response:\r\n"
    "1) Select an IR load algorithm in Impulse Response category\r\n"
    "2) Go to File and click Load IR, choose the desired WAV file\r\n"
    "3) Click UPLOAD SELECTED EFFECT button\r\n"
    "Works best with 48kHz sampling rate at a bitrate of 24 or 32 bit";

TEST_F(CategoryListsTest, StartListsTheSevenCategoriesAndResetsMinMax) {
  // Slots 0 and 23 are checked as the first and last of the maximums reset at start.
  EXPECT_EQ(MaxValues[0], 1023u);
  EXPECT_EQ(MaxValues[23], 1023u);
  ASSERT_EQ(formMain->lstCategory->count(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(formMain->lstCategory->item(i)->text(), Categories[i]);
    // CategoryItems must hold the very item pointers of the list, not copies of their texts.
    EXPECT_EQ(formMain->lstCategory->item(i), CategoryItems[i]);
  }
}

TEST_F(CategoryListsTest, ACategoryClickReplacesTheEffectListWithItsResourceLines) {
  click_line(formMain->lstCategory, 0);
  // load_resource_text refills ResourceLines from the named resource, so the list is compared with
  // what the resource holds: 13 lines for gain here, 2 for dynamic below.
  load_resource_text("gain");
  const QStringList gain = ResourceLines;
  ASSERT_EQ(gain.size(), 13);
  EXPECT_EQ(effect_lines(), gain);
  EXPECT_EQ(CurrentCategory, "Gain");

  click_line(formMain->lstCategory, 4);
  load_resource_text("dynamic");
  EXPECT_EQ(effect_lines(), ResourceLines);
  EXPECT_EQ(effect_lines().size(), 2);
  EXPECT_EQ(CurrentCategory, "Dynamic");
  // Neither Gain nor Dynamic shows any message, unlike Impulse Response.
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(CategoryListsTest, EachCategoryItemRunsItsOwnList) {
  // Resource names in the same row order as Categories, so row i is expected to fill the list from
  // resources[i].
  const QStringList resources = {"gain", "modulation", "synthesis", "filter", "dynamic", "impulse_response", "other"};
  for (int i = 0; i < 7; ++i) {
    click_line(formMain->lstCategory, i);
    load_resource_text(resources[i]);
    EXPECT_EQ(effect_lines(), ResourceLines) << resources[i].toStdString();
    EXPECT_EQ(CurrentCategory, Categories[i]);
  }
}

TEST_F(CategoryListsTest, ImpulseResponseShowsTheHowToAfterFillingTheList) {
  int linesWhenShown = -1;
  // The hook records how many effect lines exist at the moment the message appears, proving the
  // list of 4 lines is filled before the how-to is shown.
  ui().onMessage = [&](const QString&) { linesWhenShown = formMain->lstEffects->count(); };
  click_line(formMain->lstCategory, 5);
  ASSERT_EQ(ui().messages, QStringList{HowToLoadIR});
  EXPECT_EQ(linesWhenShown, 4);
  EXPECT_FALSE(formMain->menuLoadIR->isEnabled());  // only an effect click changes it
}

TEST_F(CategoryListsTest, LoadIRFollowsTheCategoryOfTheEffectClickedLast) {
  // The menu follows the category of the last clicked effect, not the category list: switching to
  // Gain keeps it enabled until Overdrive is clicked.
  click_line(formMain->lstCategory, 5);
  click_effect("Acoustic Body");
  EXPECT_TRUE(formMain->menuLoadIR->isEnabled());
  click_line(formMain->lstCategory, 0);
  EXPECT_TRUE(formMain->menuLoadIR->isEnabled());
  click_effect("Overdrive");
  EXPECT_FALSE(formMain->menuLoadIR->isEnabled());
}

TEST_F(CategoryListsTest, AnEffectThatIsNotThePedalsShowsItsWindowLocked) {
  // These buttons are enabled first so the test can see the click disable them; PedalEffectName is
  // not Overdrive here.
  formMain->btnRequest->setEnabled(true);
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  click_line(formMain->lstCategory, 0);
  click_effect("Overdrive");

  EXPECT_EQ(SelectedEffectName, "Overdrive");
  EXPECT_FALSE(ActiveEffectSelected);
  EXPECT_FALSE(formMain->btnRequest->isEnabled());
  EXPECT_FALSE(formMain->btnAssign->isEnabled());
  EXPECT_FALSE(formMain->btnStoreSettingsOnPedal->isEnabled());
  EXPECT_TRUE(formMain->btnGetFXInfo->isEnabled());
  // btnGetFXInfo ends enabled but hidden.
  EXPECT_FALSE(formMain->btnGetFXInfo->isVisible());

  ASSERT_TRUE(formFXParameters->Visible());
  EXPECT_EQ(formFXParameters->Caption(), "Overdrive");
  EXPECT_EQ(NumParams, 3u);
  // For this three-parameter effect the window is expected to be 135 pixels high, placed against
  // the main window's right edge at the same top.
  EXPECT_EQ(formFXParameters->Height(), 5 * 25 + 10);
  EXPECT_EQ(formFXParameters->Left(), formMain->Left() + formMain->Width());
  EXPECT_EQ(formFXParameters->Top(), formMain->Top());
  ASSERT_TRUE(PotTrackBars[0]);
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());

  const QStringList log = console_lines();
  // The console logs the chosen row as "efx index :<row>", and the effect's name must be the very
  // next line.
  const auto index = log.indexOf(QStringLiteral("efx index :%1").arg(formMain->lstEffects->currentRow()));
  ASSERT_GE(index, 0);
  EXPECT_EQ(log[index + 1], "selected effect name: Overdrive");
}

TEST_F(CategoryListsTest, ThePedalsEffectClickedWithTheWindowOpenEndsWithRequestOnly) {
  PedalEffectName = "Overdrive";
  click_line(formMain->lstCategory, 0);
  click_effect("Overdrive");
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  // A guarded pointer to the first window's track bar shows below whether the second click
  // destroyed it.
  const QPointer<TTrackBar> before = PotTrackBars[0];

  // A second click on the pedal's own effect while its window is open rebuilds the window: the old
  // track bar is gone and the new one is enabled.
  click_effect("Overdrive");

  EXPECT_TRUE(ActiveEffectSelected);
  EXPECT_TRUE(formMain->btnRequest->isEnabled());
  EXPECT_FALSE(formMain->btnAssign->isEnabled());  // the close of the old window
  EXPECT_TRUE(formMain->btnStoreSettingsOnPedal->isEnabled());
  EXPECT_TRUE(before.isNull());
  ASSERT_TRUE(PotTrackBars[0]);
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
}

TEST_F(CategoryListsTest, ArrowKeysMoveTwoLinesWhereTwoExist) {
  click_line(formMain->lstCategory, 0);
  ASSERT_EQ(formMain->lstEffects->count(), 13);
  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  // Down moves two rows and Up two rows, each stopping at the list's ends: 11 goes only to 12, 12
  // stays, 1 goes to 0, 0 stays.
  const Case cases[] = {{5, Qt::Key_Down, 7},  {11, Qt::Key_Down, 12}, {12, Qt::Key_Down, 12},
                        {1, Qt::Key_Up, 0},    {0, Qt::Key_Up, 0},     {6, Qt::Key_Up, 4}};
  for (const Case& c : cases) {
    formMain->lstEffects->setCurrentRow(c.from);
    QTest::keyClick(formMain->lstEffects, c.key);
    EXPECT_EQ(formMain->lstEffects->currentRow(), c.to) << "from " << c.from;
  }
  const QStringList log = console_lines();
  // Every press is logged, even one that cannot move: three of each key in the cases.
  EXPECT_EQ(log.count("arrow down pressed"), 3);
  EXPECT_EQ(log.count("arrow up pressed"), 3);
}

TEST_F(CategoryListsTest, AnArrowKeyNeverRebuildsTheWindow) {
  click_line(formMain->lstCategory, 0);
  click_effect("Overdrive");
  // If an arrow key rebuilt the window, this guarded track bar would become null.
  const QPointer<TTrackBar> bar = PotTrackBars[0];
  QTest::keyClick(formMain->lstEffects, Qt::Key_Down);
  QTest::keyClick(formMain->lstEffects, Qt::Key_Up);
  EXPECT_FALSE(bar.isNull());
  EXPECT_EQ(SelectedEffectName, "Overdrive");
  EXPECT_EQ(formFXParameters->Caption(), "Overdrive");
}

TEST_F(CategoryListsTest, SelectEffectInListsFindsTheFirstOccurrence) {
  click_line(formMain->lstCategory, 0);
  // The extra Fuzz appended to the list is not where the selection is expected to land; row 1 is
  // the first of the two Fuzz entries in ResourceLines.
  formMain->lstEffects->addItem("Fuzz");
  ResourceLines = {"Blues Drive", "Fuzz", "Overdrive", "Fuzz"};
  PedalEffectName = "Fuzz";
  // Category row 3 is selected from the argument, and the call reports success.
  EXPECT_TRUE(select_effect_in_lists(3));
  EXPECT_EQ(formMain->lstCategory->currentRow(), 3);
  EXPECT_EQ(formMain->lstEffects->currentRow(), 1);
}

TEST_F(CategoryListsTest, SelectEffectInListsLeavesBothListsWhenNotFound) {
  click_line(formMain->lstCategory, 0);
  formMain->lstEffects->setCurrentRow(4);
  PedalEffectName = "Fuzz";
  // Matching is case-sensitive, so "fuzz" fails, and an empty list fails; in both cases the
  // earlier rows 0 and 4 stay selected.
  for (const QStringList& lines : {QStringList{"Blues Drive", "fuzz"}, QStringList{}}) {
    ResourceLines = lines;
    EXPECT_FALSE(select_effect_in_lists(2));
    EXPECT_EQ(formMain->lstCategory->currentRow(), 0);
    EXPECT_EQ(formMain->lstEffects->currentRow(), 4);
  }
}

TEST_F(CategoryListsTest, ResetMinMaxArrayLeavesButtonsAndFlags) {
  click_line(formMain->lstCategory, 0);
  click_effect("Overdrive");
  // Values changed beforehand so the reset can be seen, along with state the reset must not touch.
  MinValues[0] = 300;
  MaxValues[23] = 5;
  ParamAssigned[0] = 1;
  SetMinButton(0, "30%", true);
  formMain->reset_min_max_array();
  // Every slot goes back to a minimum of 0 and a maximum of 1023, while the assignment flag and
  // the minimum button's text keep their values.
  for (int i = 0; i < NumSlots; ++i) {
    EXPECT_EQ(MinValues[i], 0u);
    EXPECT_EQ(MaxValues[i], 1023u);
  }
  EXPECT_EQ(ParamAssigned[0], 1);
  EXPECT_EQ(MinButtons[0]->text(), "30%");
}

}  // namespace

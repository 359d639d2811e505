// The main window's hidden and inert items: live request switch and menu item, the
// test button, the information button and window, Support and Timer1.
#include "support/Fixtures.h"
#include "windows/FXInfo.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace {

class HiddenItems : public WindowTest {
 protected:
  // Starts the program on the scripted backend and shows the main window, then clears
  // LiveRequestMode and records the log's length, so each test starts with the mode off and sees
  // only its own log lines.
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    start_program();
    formMain->show();
    LiveRequestMode = false;
    log_start = log().size();
  }
  // Lines written since SetUp; log_start is taken after start_program, so the program's start-up
  // lines are left out.
  QStringList new_log() const { return log().mid(log_start); }
  qsizetype log_start = 0;
};

}  // namespace

TEST_F(HiddenItems, OnlyTheEmptyLabelAndSupportCanBeSeen) {
  // The box and the three buttons stay hidden even though their window is shown, so isVisible
  // reports false for each.
  for (QWidget* w : {static_cast<QWidget*>(formMain->chkLiveRequest), static_cast<QWidget*>(formMain->btnTest),
                     static_cast<QWidget*>(formMain->btnGetFXInfo), static_cast<QWidget*>(formMain->btnUploadFile)})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_TRUE(formMain->lblShowNewVersion->isVisible());
  EXPECT_TRUE(formMain->lblShowNewVersion->text().isEmpty());
  QStringList shown;
  // Hidden help actions are skipped, and the two that remain shown are collected in menu order.
  for (QAction* a : formMain->menuHelp->actions())
    if (a->isVisible()) shown << a->objectName();
  EXPECT_EQ(shown, (QStringList{"menuSupport", "menuAppVersion"}));
  EXPECT_FALSE(formMain->menuLiveEnable->isVisible());
  EXPECT_FALSE(formMain->Timer1->isActive());
}

TEST_F(HiddenItems, AliveParametersFlipsItsMarkAndTheModeFollows) {
  // Ticking the box sets LiveRequestMode, so the mode is put back to false. The loop then shows
  // that each trigger of the hidden action, starting from unchecked, flips its mark, the mode and
  // the box's enabled state together.
  formMain->chkLiveRequest->setChecked(true);
  LiveRequestMode = false;
  for (const bool on : {true, false, true}) {
    formMain->menuLiveEnable->trigger();
    EXPECT_EQ(formMain->menuLiveEnable->isChecked(), on);
    EXPECT_EQ(LiveRequestMode, on);
    EXPECT_EQ(formMain->chkLiveRequest->isEnabled(), on);
    EXPECT_TRUE(formMain->chkLiveRequest->isChecked()) << "the tick is not touched";
  }
  EXPECT_TRUE(new_log().isEmpty());
}

TEST_F(HiddenItems, LiveRequestBoxSetsTheMode) {
  formMain->chkLiveRequest->setChecked(true);
  EXPECT_TRUE(LiveRequestMode);
  formMain->chkLiveRequest->setChecked(false);
  EXPECT_FALSE(LiveRequestMode);
}

TEST_F(HiddenItems, TestButtonWritesTwoLogLines) {
  formMain->btnTest->click();
  // The button only logs; the expected lines show the same value written once as eight hex digits
  // and once as two.
  EXPECT_EQ(new_log(), (QStringList{"0000000A", "0A"}));
}

TEST_F(HiddenItems, SupportAndTimer1DoNothing) {
  formMain->menuSupport->trigger();
  // Timer1Timer is called directly because Timer1 is never started.
  formMain->Timer1Timer();
  EXPECT_TRUE(new_log().isEmpty());
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_FALSE(LiveRequestMode);
}

TEST_F(HiddenItems, InformationButtonOpensAnEmptyPageBesideTheParameterWindow) {
  formFXParameters->move(437, 31);
  formFXParameters->show();
  // The caption comes from SelectedEffectName. The window is placed with its left edge at the
  // parameter window's right edge and its top at the parameter window's top, here 31.
  SelectedEffectName = "Chorus";
  formMain->btnGetFXInfo->setEnabled(true);
  formMain->btnGetFXInfo->click();
  ASSERT_TRUE(formFXInfo->isVisible());
  EXPECT_EQ(formFXInfo->Caption(), "Chorus");
  EXPECT_EQ(formFXInfo->pos(), QPoint(formFXParameters->Left() + formFXParameters->Width(), 31));
  // The page is an empty local address, so the browser shows no text.
  EXPECT_EQ(formFXInfo->WebBrowser1->source(), QUrl("file://"));
  EXPECT_TRUE(formFXInfo->WebBrowser1->toPlainText().isEmpty());

  // A second click while the window is still open moves it to the parameter window's new place and
  // takes the new effect name.
  formFXParameters->move(500, 60);
  SelectedEffectName = "Phaser";
  formMain->btnGetFXInfo->click();
  EXPECT_TRUE(formFXInfo->isVisible());
  EXPECT_EQ(formFXInfo->Caption(), "Phaser");
  EXPECT_EQ(formFXInfo->pos(), QPoint(formFXParameters->Left() + formFXParameters->Width(), 60));
}

TEST_F(HiddenItems, HiddenMenuItemsKeepTheirEnabledStateWhileHidden) {
  const struct {
    QAction* item;
    const char* text;
    bool enabled;
  } items[] = {
      {formMain->menuLoadConfiguration, "Load Configuration", true},
      {formMain->menuSaveConfiguration, "Save Configuration", true},
      {formMain->menuLiveEnable, "Alive Parameters!", true},
      {formMain->menuQuickStart, "Quick Start", true},
      {formMain->menuNewAppVersion, "New version available:", false},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.item, nullptr);
    EXPECT_EQ(c.item->text(), c.text);
    EXPECT_FALSE(c.item->isVisible());
    // Qt reports every invisible action as disabled; shown, an action gives back its own state.
    c.item->setVisible(true);
    EXPECT_EQ(c.item->isEnabled(), c.enabled);
    c.item->setVisible(false);
  }
}

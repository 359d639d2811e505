// The firmware upgrade as the user drives it: the mode, Connect's sync, the upgrade window and
// its progress bar, against the in-process simulated bootloader.
#include "d2xx/SimulatedBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {
using namespace std::chrono_literals;

class FirmwareWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    d2xx_set_backend(make_simulated_backend(true, [this] { return now; }));
    ui().onDispatch = [this] {
      now += 20ms;
      if (duringWait) duringWait();
    };
    DataByteCountdownSteps = 10;
    FirmwareName.clear();
    start_program();
    formMain->show();
  }
  void TearDown() override {
    duringWait = nullptr;
    ui().onMessage = nullptr;
    WindowTest::TearDown();
  }
  SimulatedPedal& pedal() { return *simulated_pedal(); }
  const Stm32Bootloader& chip() { return pedal().bootloader(); }
  QByteArray received() {
    now += 1s;
    GetFTDeviceQueueStatus();
    QByteArray b;
    for (const SimulatedPedal::ReceivedByte& r : pedal().received()) b += static_cast<char>(r.value);
    return b;
  }
  // Upgrade Mode, Scan, Connect, Start Firmware Upgrade, as the user goes.
  void reach_the_upgrade_window() {
    formMain->menuFirmwareUpgradeMode->trigger();
    formMain->menuScan->trigger();
    formMain->menuConnect->trigger();
    ASSERT_EQ(ui().messages, (QStringList{"R-Ivo found, click Connect", "Connection to bootloader succeeded"}));
    ASSERT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
    ui().messages.clear();
    pedal().set_recording(true);
    formMain->menuStartFirmwareUpgrade->trigger();
    ASSERT_TRUE(formFirmwareUpgrade->isVisible());
  }
  void click_upgrade() {
    QTest::mouseClick(formFirmwareUpgrade->btnUpgradeFirmware, Qt::LeftButton);
  }
  static QByteArray image_bytes(const QString& name) {
    FirmwareName = name;
    LoadFirmwareImage();
    return QByteArray::fromHex(FirmwareHex.toLatin1());
  }

  SimulatedBackend::TimePoint now{100s};
  std::function<void()> duringWait;
};

TEST_F(FirmwareWindow, HoldsItsControlsAsDesigned) {
  TformFirmwareUpgrade* w = formFirmwareUpgrade;
  EXPECT_EQ(w->Caption(), "Firmware Upgrade");
  EXPECT_EQ(w->size(), QSize(158, 143));
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->cmbFirmwareChoose->geometry(), QRect(8, 8, 142, 32));
  EXPECT_EQ(w->cmbFirmwareChoose->count(), 2);
  EXPECT_EQ(w->cmbFirmwareChoose->itemText(TformFirmwareUpgrade::itmFirmware4), "Firmware_4");
  EXPECT_EQ(w->cmbFirmwareChoose->itemText(TformFirmwareUpgrade::itmFirmware5), "Firmware_5");
  EXPECT_EQ(w->cmbFirmwareChoose->currentIndex(), -1) << "no image chosen at start";
  EXPECT_EQ(w->btnUpgradeFirmware->geometry(), QRect(8, 48, 142, 33));
  EXPECT_EQ(w->btnUpgradeFirmware->text(), "Upgrade Firmware");
  EXPECT_TRUE(w->btnUpgradeFirmware->isEnabled());
  EXPECT_EQ(w->ProgressBar1->geometry(), QRect(8, 94, 142, 35));
  EXPECT_EQ(w->ProgressBar1->orientation(), Qt::Horizontal);
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isCheckable());
  EXPECT_FALSE(formMain->menuFirmwareUpgradeMode->isChecked());
}

TEST_F(FirmwareWindow, UpgradeModeItemAndCheckBoxEachSetTheModeAlone) {
  formMain->menuFirmwareUpgradeMode->trigger();
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked());
  EXPECT_TRUE(FirmwareUpgradeMode);
  formMain->menuFirmwareUpgradeMode->trigger();
  EXPECT_FALSE(formMain->menuFirmwareUpgradeMode->isChecked());
  EXPECT_FALSE(FirmwareUpgradeMode);
  formMain->menuFirmwareUpgradeModeClick();
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked()) << "the handler sets the mark itself";
  EXPECT_TRUE(FirmwareUpgradeMode);

  formMain->chkFirmwareUpgradeMode->setChecked(true);
  formMain->chkFirmwareUpgradeMode->setChecked(false);
  EXPECT_FALSE(FirmwareUpgradeMode);
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked()) << "the two do not update each other";
}

TEST_F(FirmwareWindow, BothWaysShowTheWindowBesideTheMainWindow) {
  for (auto show : {&TformMain::menuStartFirmwareUpgradeClick, &TformMain::btnStartFirmwareUpgradeClick}) {
    formMain->move(60, 70);
    (formMain->*show)();
    EXPECT_TRUE(formFirmwareUpgrade->isVisible());
    EXPECT_EQ(formFirmwareUpgrade->Left(), formMain->Left() + formMain->Width());
    EXPECT_EQ(formFirmwareUpgrade->Top(), formMain->Top());
    EXPECT_FALSE(formFirmwareUpgrade->isModal());
  }
}

TEST_F(FirmwareWindow, ChoosingAnImageNamesItAndLogsIt) {
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware5);
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  EXPECT_EQ(FirmwareName, "Firmware_4");
  EXPECT_EQ(log().mid(log().size() - 2), (QStringList{"Firmware_5", "Firmware_4"}));
}

TEST_F(FirmwareWindow, UpgradesThePedalWithTheProgressBarFollowingTheChunks) {
  pedal().bootloader().load_flash(stm32::FlashStart, QByteArray(64 * 1024, '\x00'));
  const QByteArray image = image_bytes("Firmware_4");
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);

  std::vector<int> values;
  QObject::connect(formFirmwareUpgrade->ProgressBar1, &QProgressBar::valueChanged, [&values](int v) { values.push_back(v); });
  int timerTicks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&timerTicks] { ++timerTicks; });
  ticker.start(0);
  int waits = 0;
  bool heldThroughout = true;
  bool secondStartTried = false;
  duringWait = [&] {
    ++waits;
    heldThroughout = heldThroughout && exchange_running() && writes_held() &&
                     !formFirmwareUpgrade->btnUpgradeFirmware->isEnabled() &&
                     !formFirmwareUpgrade->cmbFirmwareChoose->isEnabled();
    if (!secondStartTried && formFirmwareUpgrade->ProgressBar1->value() == 1) {
      secondStartTried = true;
      // Inside one of the upgrade's own waits, as a handler the user started would run.
      formFirmwareUpgrade->btnUpgradeFirmwareClick();
      formFirmwareUpgrade->btnUpgradeFirmware->click();
      formMain->menuFirmwareUpgradeMode->trigger();
    }
  };
  const qsizetype withoutGo = 4 + 95 * 9 + image.size();
  qsizetype sentAtMessage = -1;
  int valueAtMessage = -1;
  ui().onMessage = [&](const QString&) {
    sentAtMessage = received().size();
    valueAtMessage = formFirmwareUpgrade->ProgressBar1->value();
  };
  click_upgrade();
  ticker.stop();

  EXPECT_EQ(ui().messages, QStringList{UpgradeCompleteText});
  EXPECT_EQ(sentAtMessage, withoutGo) << "the go command waits for the message to be closed";
  EXPECT_EQ(valueAtMessage, 94);
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->maximum(), 95);
  std::vector<int> expected(95);
  for (int i = 0; i < 95; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(values, expected) << "set before each chunk, so the bar ends one step short of full";
  EXPECT_GT(waits, 0);
  EXPECT_TRUE(heldThroughout) << "every other exchange is held off while the upgrade runs";
  EXPECT_TRUE(secondStartTried);
  EXPECT_GT(timerTicks, 0) << "events were handled during the waits";
  EXPECT_TRUE(FirmwareUpgradeMode) << "the mode does not change under a running upgrade";
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked());

  EXPECT_FALSE(exchange_running());
  EXPECT_FALSE(writes_held());
  EXPECT_FALSE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled()) << "one upgrade per run";
  EXPECT_TRUE(formFirmwareUpgrade->cmbFirmwareChoose->isEnabled());
  const QByteArray sent = received();
  EXPECT_EQ(sent.size(), withoutGo + 7) << "the refused second start sent nothing";
  EXPECT_TRUE(sent.endsWith(QByteArray("\x21\xDE\x08\x00\x00\x00\x08", 7)));
  EXPECT_TRUE(chip().flash().left(image.size()) == image);
  EXPECT_TRUE(chip().flash().mid(image.size()) == QByteArray(static_cast<qsizetype>(stm32::FlashSize) - image.size(), '\xFF'));
  EXPECT_TRUE(chip().started());
  EXPECT_EQ(pedal().mode(), SimulatedPedal::Mode::Effect);

  // The completion pause stands between the last chunk and the message.
  const auto at = std::find(ui().pauses.begin(), ui().pauses.end(), 2000);
  ASSERT_NE(at, ui().pauses.end());
  EXPECT_EQ(std::count(ui().pauses.begin(), ui().pauses.end(), 2000), 1);
  EXPECT_EQ(std::vector<int>(at + 1, ui().pauses.end()), (std::vector<int>{1, 1, 100, 1, 1, 1, 1, 1, 100}));

  // Shown again later, the window keeps what the upgrade left; Start stays available.
  formFirmwareUpgrade->Close();
  formMain->menuFirmwareUpgradeMode->trigger();
  EXPECT_FALSE(FirmwareUpgradeMode);
  EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
  formMain->menuStartFirmwareUpgrade->trigger();
  EXPECT_FALSE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), 94);
}

TEST_F(FirmwareWindow, UpgradeWithoutAChosenImageShowsTheErrorAndSendsNothing) {
  reach_the_upgrade_window();
  const int before = formFirmwareUpgrade->ProgressBar1->value();
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{"Resource \"\" not found"});
  EXPECT_TRUE(received().isEmpty());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_TRUE(formFirmwareUpgrade->cmbFirmwareChoose->isEnabled());
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), before);
  EXPECT_FALSE(exchange_running());
  EXPECT_FALSE(writes_held());
}

TEST_F(FirmwareWindow, AnUpgradeTheBootloaderRefusedIsNotCalledComplete) {
  pedal().bootloader() = Stm32Bootloader(Stm32Bootloader::EraseCommand::ExtendedErase);
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware5);
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{UpgradeFailedText});
  EXPECT_TRUE(log().contains("NOT ACK"));
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->maximum(), 107);
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), 106);
  EXPECT_TRUE(received().endsWith(QByteArray("\x21\xDE\x08\x00\x00\x00\x08", 7))) << "the sequence still runs out";
  EXPECT_FALSE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
}

TEST_F(FirmwareWindow, AnUpgradeIsRefusedWhileAnotherExchangeRuns) {
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  {
    ExchangeScope other;
    formFirmwareUpgrade->btnUpgradeFirmwareClick();
  }
  EXPECT_TRUE(received().isEmpty());
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
}

}  // namespace

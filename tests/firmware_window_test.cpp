// The firmware upgrade as the user drives it: the mode, Connect's sync, the upgrade window and
// its progress bar, against the in-process simulated bootloader.
#include "d2xx/SimulatedBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "support/Fixtures.h"
#include "support/ScriptedBootloader.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Shown once the last chunk is written; the Go command is sent only after this message is closed.
const QString CompleteText = "Firmware Upgrade Complete, device will now restart";

// The image as the build's resources hold it.
QByteArray image_bytes(const QString& resource) {
  // The ":/" prefix reads from the Qt resources built into the program.
  QFile f(":/firmware/" + resource);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the program against the simulated pedal and its bootloader on a clock the test controls;
// tests then drive the menus and the upgrade window as a user would.
class FirmwareWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The simulated backend reads its time from `now`, so time passes only when the test moves it.
    d2xx_set_backend(make_simulated_backend(true, [this] { return now; }));
    // Each event dispatch advances the clock 20 ms and runs the test's hook, letting a test act
    // from inside one of the program's waits.
    ui().onDispatch = [this] {
      now += 20ms;
      if (duringWait) duringWait();
    };
    DataByteCountdownSteps = 10;
    // No image is named, matching the empty choice the window starts with.
    FirmwareName.clear();
    start_program();
    formMain->show();
  }
  void TearDown() override {
    // Hooks are cleared before the base teardown, since they may capture test-body locals by
    // reference that no longer exist.
    duringWait = nullptr;
    ui().onMessage = nullptr;
    WindowTest::TearDown();
  }
  SimulatedPedal& pedal() { return *simulated_pedal(); }
  // The bootloader inside the simulated pedal, read for its flash and whether it was started.
  const Stm32Bootloader& chip() { return pedal().bootloader(); }
  QByteArray received() {
    // Returns the bytes the pedal recorded, one char per byte, after a second of simulated time
    // and a queue-status poll.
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
    // Recording starts only here, so received() counts the upgrade's bytes and not the Scan and
    // Connect traffic.
    pedal().set_recording(true);
    formMain->menuStartFirmwareUpgrade->trigger();
    ASSERT_TRUE(formFirmwareUpgrade->isVisible());
  }
  void click_upgrade() {
    QTest::mouseClick(formFirmwareUpgrade->btnUpgradeFirmware, Qt::LeftButton);
  }

  // Starts at 100 s; only onDispatch and received() move it.
  SimulatedBackend::TimePoint now{100s};
  // Set by a test to act inside the program's waits; cleared in TearDown.
  std::function<void()> duringWait;
};

TEST_F(FirmwareWindow, HoldsItsControlsAtTheirPlaces) {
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

  // After true and then false the mode is off, while the menu still shows the check mark the
  // handler call above set.
  formMain->chkFirmwareUpgradeMode->setChecked(true);
  formMain->chkFirmwareUpgradeMode->setChecked(false);
  EXPECT_FALSE(FirmwareUpgradeMode);
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked()) << "the two do not update each other";
}

TEST_F(FirmwareWindow, BothWaysShowTheWindowBesideTheMainWindow) {
  // Pointers to both member handlers, called in turn through ->*, each time on a main window moved
  // to 60, 70.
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
  // Firmware_5 first, then Firmware_4: the last choice must win and each choice must be logged in
  // order.
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware5);
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  EXPECT_EQ(FirmwareName, "Firmware_4");
  EXPECT_EQ(log().mid(log().size() - 2), (QStringList{"Firmware_5", "Firmware_4"}));
}

TEST_F(FirmwareWindow, UpgradesThePedalWithTheProgressBarFollowingTheChunks) {
  // Flash loaded with zeros, so the 0xFF found past the image afterwards shows the erase reached
  // it.
  pedal().bootloader().load_flash(stm32::FlashStart, QByteArray(64 * 1024, '\x00'));
  const QByteArray image = image_bytes("firmware_4");
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);

  std::vector<int> values;
  // Records each value the progress bar takes, in order.
  QObject::connect(formFirmwareUpgrade->ProgressBar1, &QProgressBar::valueChanged, [&values](int v) { values.push_back(v); });
  int timerTicks = 0;
  // A zero-interval timer counts how often the event loop ran while the upgrade waited.
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&timerTicks] { ++timerTicks; });
  ticker.start(0);
  int waits = 0;
  bool heldThroughout = true;
  bool secondStartTried = false;
  // Runs on each dispatch and checks, at each wait, that the exchange and write holds are on and
  // the listed controls are disabled.
  duringWait = [&] {
    ++waits;
    heldThroughout = heldThroughout && exchange_running() && writes_held() &&
                     !formFirmwareUpgrade->btnUpgradeFirmware->isEnabled() &&
                     !formFirmwareUpgrade->cmbFirmwareChoose->isEnabled() &&
                     !formMain->menuScan->isEnabled() && !formMain->menuConnect->isEnabled() &&
                     !formMain->menuDisconnect->isEnabled() && !formMain->menuFirmwareUpgradeMode->isEnabled();
    // Value 1 means chunk 1 is under way; there a second start and a mode change are tried once,
    // three ways.
    if (!secondStartTried && formFirmwareUpgrade->ProgressBar1->value() == 1) {
      secondStartTried = true;
      // Inside one of the upgrade's own waits, as a handler the user started would run.
      formFirmwareUpgrade->btnUpgradeFirmwareClick();
      formFirmwareUpgrade->btnUpgradeFirmware->click();
      formMain->menuFirmwareUpgradeMode->trigger();
    }
  };
  // Four erase bytes, nine framing bytes for each of the 95 chunks (write command 2, address 5,
  // count 1, checksum 1) and the 24296 image bytes: 25155 before Go.
  const qsizetype withoutGo = 4 + 95 * 9 + image.size();
  qsizetype sentAtMessage = -1;
  int valueAtMessage = -1;
  int pauseBeforeMessage = -1;
  // Captures what had been sent, where the bar stood and the last pause at the moment the
  // completion message appears.
  ui().onMessage = [&](const QString&) {
    sentAtMessage = received().size();
    valueAtMessage = formFirmwareUpgrade->ProgressBar1->value();
    pauseBeforeMessage = ui().pauses.empty() ? -1 : ui().pauses.back();
  };
  click_upgrade();
  ticker.stop();

  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  EXPECT_EQ(sentAtMessage, withoutGo) << "the go command waits for the message to be closed";
  EXPECT_EQ(pauseBeforeMessage, 2000) << "the completion pause comes right before the message";
  EXPECT_EQ(valueAtMessage, 95) << "full when the upgrade is called complete";
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->maximum(), 95);
  // 0 to 94, each set before that chunk, then 95 once the last one is done: 96 values.
  std::vector<int> expected(96);
  for (int i = 0; i <= 95; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(values, expected) << "set before each chunk, then full";
  EXPECT_GT(waits, 0);
  EXPECT_TRUE(heldThroughout) << "every other exchange is held off while the upgrade runs";
  EXPECT_TRUE(secondStartTried);
  EXPECT_GT(timerTicks, 0) << "events were handled during the waits";
  EXPECT_TRUE(FirmwareUpgradeMode) << "the mode does not change under a running upgrade";
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isChecked());

  // After the run every hold is released and the items are back as they were while connected.
  EXPECT_FALSE(exchange_running());
  EXPECT_FALSE(writes_held());
  EXPECT_FALSE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled()) << "one upgrade per run";
  EXPECT_TRUE(formFirmwareUpgrade->cmbFirmwareChoose->isEnabled());
  EXPECT_TRUE(formMain->menuDisconnect->isEnabled());
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isEnabled());
  EXPECT_FALSE(formMain->menuScan->isEnabled()) << "still connected";
  EXPECT_FALSE(formMain->menuConnect->isEnabled());
  const QByteArray sent = received();
  // Seven bytes more than at the message, the Go command and its address block, so the refused
  // starts added nothing.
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
  // Everything after the completion pause is checked in number and order.
  EXPECT_EQ(std::vector<int>(at + 1, ui().pauses.end()), (std::vector<int>{1, 1, 100, 1, 1, 1, 1, 1, 100}));

  // Shown again later, the window keeps what the upgrade left; Start stays available.
  formFirmwareUpgrade->Close();
  formMain->menuFirmwareUpgradeMode->trigger();
  EXPECT_FALSE(FirmwareUpgradeMode);
  EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
  formMain->menuStartFirmwareUpgrade->trigger();
  // After a completed upgrade the button stays disabled even when the window is shown again.
  EXPECT_FALSE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), 95);
}

TEST_F(FirmwareWindow, UpgradeWithoutAChosenImageShowsTheErrorAndSendsNothing) {
  reach_the_upgrade_window();
  const int before = formFirmwareUpgrade->ProgressBar1->value();
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{"Choose the firmware image first: Firmware_4 or Firmware_5."});
  EXPECT_TRUE(received().isEmpty());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_TRUE(formFirmwareUpgrade->cmbFirmwareChoose->isEnabled());
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), before);
  EXPECT_FALSE(exchange_running());
  EXPECT_FALSE(writes_held());
}

TEST_F(FirmwareWindow, AnUpgradeTheBootloaderRefusedStopsThereAndCanBeRunAgain) {
  // A bootloader built for the extended erase command, so the erase command the editor sends, 0x43
  // with its complement 0xBC, is refused.
  pedal().bootloader() = Stm32Bootloader(Stm32Bootloader::EraseCommand::ExtendedErase);
  reach_the_upgrade_window();
  const int before = formFirmwareUpgrade->ProgressBar1->value();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware5);
  click_upgrade();
  EXPECT_EQ(ui().messages,
            QStringList{"Firmware Upgrade Failed at the erase command: the bootloader refused it.\n"
                        "Nothing more was sent and the firmware was not started: the pedal stays in its bootloader. "
                        "Click Upgrade Firmware to run the upgrade again."});
  EXPECT_TRUE(log().contains("NOT ACK"));
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), before) << "the write never began";
  EXPECT_TRUE(received() == QByteArray("\x43\xBC", 2)) << "nothing after the refused command";
  EXPECT_FALSE(chip().started());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled()) << "the upgrade can be run again";
  EXPECT_TRUE(formFirmwareUpgrade->cmbFirmwareChoose->isEnabled());
  EXPECT_FALSE(exchange_running());
}

TEST_F(FirmwareWindow, AnUpgradeStoppedInsideACommandRunsWholeAtTheNextClick) {
  const QByteArray image = image_bytes("firmware_4");
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  // Closed in the wait for the first write command's ACK: the bootloader then waits for an address.
  ui().answers = {YesNoAnswer::Yes};
  // Closes the upgrade window at the first wait after the write command is logged; the queued Yes
  // answers the stop question.
  duringWait = [this] {
    if (upgrade_running() && formFirmwareUpgrade->isVisible() && log().contains("SEND WRITE COMMAND"))
      formFirmwareUpgrade->close();
  };
  click_upgrade();
  duringWait = nullptr;
  // The close asked one question, which Yes answered.
  ASSERT_EQ(ui().questions.size(), 1);
  ASSERT_FALSE(formFirmwareUpgrade->isVisible());
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  // The four erase bytes and the two of chunk 0's write command.
  ASSERT_EQ(received().size(), 4 + 2) << "stopped after the write command's ACK";

  // The next click must first bring the bootloader back from its open address and then run the
  // whole upgrade.
  formMain->menuStartFirmwareUpgrade->trigger();
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  EXPECT_TRUE(chip().flash().left(image.size()) == image);
  EXPECT_TRUE(chip().started());
  EXPECT_EQ(pedal().mode(), SimulatedPedal::Mode::Effect);
}

// How an earlier run, another tool or the editor's own Connect left the bootloader, and the
// Connects it takes to reach it again.
struct EarlierState {
  // Names the case in test output and, reduced to its letters, in the test name.
  const char* what;
  QByteArray taken;  // bytes the bootloader took before this editor's first Connect
  QStringList connects;  // what each Connect says, a Disconnect between two
  int resyncBytes;       // what the Connect that brought it back sent after the sync byte
};

QByteArray open_data_block() {
  // Synced, a Write Memory acknowledged with its address, then the count 0xFF and ten of the
  // 256 data bytes: 247 more complete the block.
  QByteArray b("\x7F\x31\xCE\x08\x00\x00\x00\x08\xFF", 9);
  // Ten data bytes, 0x30 to 0x39.
  for (int i = 0; i < 10; ++i) b += static_cast<char>(0x30 + i);
  return b;
}

const QString Succeeded = "Connection to bootloader succeeded";
const QString Failed = "Connection to bootloader failed";

// Each case feeds `taken` to the bootloader before any Connect, then expects the listed Connect
// messages and one log line with resyncBytes; with nothing taken, the editor's own first Connect
// leaves the bootloader synced for the second.
const EarlierState earlierStates[] = {
    // The sync byte is taken as a command, the first resync byte refused as its complement,
    // the second draws nothing and the third is refused.
    {"synced before the editor started", "\x7F", {Succeeded}, 3},
    // The sync byte and 245 resync bytes complete the data, the next is the failing checksum.
    {"left inside a write's data block", open_data_block(), {Succeeded}, 246 + 2},
    {"synced by the editor's own Connect", "", {Succeeded, Succeeded}, 3},
    // The sync completes a command with a wrong complement: refused, and the bootloader then
    // waits for a command.
    {"holding a command byte", QByteArray("\x7F\x00", 2), {Failed, Succeeded}, 3},
};

// Lets gtest print a parameter by its description rather than by its raw bytes.
void PrintTo(const EarlierState& state, std::ostream* os) { *os << state.what; }

// Runs the FirmwareWindow fixture once for each EarlierState.
class ReachingTheBootloaderAgain : public FirmwareWindow, public ::testing::WithParamInterface<EarlierState> {};

TEST_P(ReachingTheBootloaderAgain, ConnectSucceedsAndTheFirstClickUpgrades) {
  const EarlierState& state = GetParam();
  // Shorter sync and resync timings; each dispatch still moves the clock 20 ms.
  SyncDeadlineMs = 50;
  ResyncWaitMs = 10;
  ResyncQuietMs = 30;
  // The bytes go straight into the bootloader, not over the line, before Scan and Connect.
  for (char byte : state.taken) pedal().bootloader().receive(static_cast<std::uint8_t>(byte));
  formMain->menuFirmwareUpgradeMode->trigger();
  formMain->menuScan->trigger();
  ui().messages.clear();
  for (qsizetype i = 0; i < state.connects.size(); ++i) {
    if (i > 0) formMain->menuDisconnect->trigger();
    formMain->menuConnect->trigger();
    EXPECT_EQ(ui().messages, QStringList{state.connects[i]}) << "Connect " << i + 1;
    ui().messages.clear();
  }
  ASSERT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
  EXPECT_EQ(log().filter(QStringLiteral("the bootloader was synced before: it waits for a command after %1 resync bytes")
                             .arg(state.resyncBytes))
                .size(),
            1)
      << "the Connect that brought it back says so";

  formMain->menuStartFirmwareUpgrade->trigger();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  const QByteArray image = image_bytes("firmware_4");
  EXPECT_TRUE(chip().flash().left(image.size()) == image);
  EXPECT_TRUE(chip().started());
}

INSTANTIATE_TEST_SUITE_P(EarlierStates, ReachingTheBootloaderAgain, ::testing::ValuesIn(earlierStates),
                         [](const auto& info) {
                           // gtest names take no spaces or apostrophes, so only letters remain:
                           // "left inside a write's data block" becomes
                           // "leftinsideawritesdatablock".
                           QString name = QString::fromLatin1(info.param.what);
                           name.remove(QRegularExpression("[^A-Za-z]"));
                           return name.toStdString();
                         });

TEST_F(FirmwareWindow, AStrayByteHeldBeforeTheEraseCostsOneRefusalNotEveryClick) {
  reach_the_upgrade_window();
  // Noise the bootloader took as the start of a command: the erase command completes it wrongly.
  pedal().bootloader().receive(0x55);
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  click_upgrade();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Firmware Upgrade Failed at the erase command: the bootloader refused it."));
  ui().messages.clear();
  ResyncWaitMs = 10;
  ResyncQuietMs = 30;
  // The same click, with only the resync timings shortened, now completes.
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  const QByteArray image = image_bytes("firmware_4");
  EXPECT_TRUE(chip().flash().left(image.size()) == image);
  EXPECT_TRUE(chip().started());
}

TEST_F(FirmwareWindow, AnUpgradeIsRefusedWhileAnotherExchangeRuns) {
  reach_the_upgrade_window();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  {
    // While this scope is open another exchange counts as running, for the handler call inside the
    // block only.
    ExchangeScope other;
    formFirmwareUpgrade->btnUpgradeFirmwareClick();
  }
  // The refusal is silent: no byte, no message, and the button stays enabled.
  EXPECT_TRUE(received().isEmpty());
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
}

// The upgrade window over a scripted bootloader, connected in upgrade mode through the menus.
class ScriptedUpgrade : public WindowTest {
 protected:
  using Step = ScriptedBootloader::Step;
  using Answer = ScriptedBootloader::Answer;

  void SetUp() override {
    WindowTest::SetUp();
    // The scripted bootloader keeps a trace of calls and the bytes on the line, and answers by the
    // rules each test sets.
    chip = &install_scripted_bootloader();
    DataByteCountdownSteps = 10;
    FirmwareName.clear();
    start_program();
    formMain->show();
    // Unlike FirmwareWindow, a dispatch moves no clock; it only runs the hook.
    ui().onDispatch = [this] {
      if (duringWait) duringWait();
    };
    formMain->menuFirmwareUpgradeMode->trigger();
    formMain->menuScan->trigger();
    formMain->menuConnect->trigger();
    ASSERT_EQ(ui().messages, (QStringList{"R-Ivo found, click Connect", "Connection to bootloader succeeded"}));
    // W7F is the sync byte's write and X the purge, which must come right before it; the index
    // must be above zero so the entry before it can be read.
    const qsizetype sync = chip->trace.indexOf("W7F");
    ASSERT_GT(sync, 0);
    EXPECT_EQ(chip->trace[sync - 1], "X") << "the receive queue is purged before the sync";
    ui().messages.clear();
    // Cleared so `line` holds only the upgrade's bytes.
    chip->line.clear();
    formMain->menuStartFirmwareUpgrade->trigger();
    formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  }
  void TearDown() override {
    duringWait = nullptr;
    WindowTest::TearDown();
  }
  void click_upgrade() { QTest::mouseClick(formFirmwareUpgrade->btnUpgradeFirmware, Qt::LeftButton); }
  // The bar is set to a chunk's index before that chunk is sent, so this gives the 0-based chunk
  // under way.
  int chunk_under_way() const { return formFirmwareUpgrade->ProgressBar1->value(); }
  // Runs once, in the first reply wait of the given chunk.
  void once_in_chunk(int chunk, std::function<void()> act) {
    // `done` lives in the mutable lambda, so later dispatches, in this chunk or later ones, do
    // nothing.
    duringWait = [this, chunk, act, done = false]() mutable {
      if (done || !upgrade_running() || chunk_under_way() != chunk) return;
      done = true;
      act();
    };
  }

  // Both windows shown, the upgrade button enabled again, nothing recorded yet; the questions
  // to come get `answers`.
  void ready_for_another_run(std::deque<YesNoAnswer> answers) {
    // Shown again, since a Yes in the previous pass may have closed it.
    formMain->show();
    formMain->menuStartFirmwareUpgrade->trigger();
    // Enabled by hand, since a completed upgrade leaves it disabled.
    formFirmwareUpgrade->btnUpgradeFirmware->setEnabled(true);
    chip->line.clear();
    ui().messages.clear();
    ui().questions.clear();
    ui().answers = std::move(answers);
  }

  // Closes the window in the first wait of chunk 2, answering No, then Yes: No keeps the
  // window and the upgrade, Yes stops the upgrade after that wait, with no Go.
  void expect_a_close_mid_upgrade_to_ask(TForm* window, const QString& question) {
    for (const YesNoAnswer answer : {YesNoAnswer::No, YesNoAnswer::Yes}) {
      SCOPED_TRACE(answer == YesNoAnswer::Yes ? "Yes" : "No");
      ready_for_another_run({answer});
      bool shownAfterClose = false;
      once_in_chunk(2, [&] {
        window->close();
        // Read right after close returns, to see whether No kept the window open.
        shownAfterClose = window->isVisible();
      });
      click_upgrade();

      EXPECT_EQ(ui().questions, QStringList{question});
      if (answer == YesNoAnswer::No) {
        EXPECT_TRUE(shownAfterClose) << "No keeps everything running, the progress in sight";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(ui().messages, QStringList{CompleteText});
        EXPECT_EQ(chip->line.size(), FullUpgrade);
      } else {
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(ui().messages.isEmpty()) << "the user's own stop needs no message";
        // Stopped in the first wait of chunk 2: after its write command, before its address.
        EXPECT_EQ(chip->line.size(), 4 + 2 * 265 + 2);
        EXPECT_EQ(chip->line.count(QByteArray("\x21\xDE", 2)), 0) << "no Go";
        EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled()) << "ready to run again";
      }
      EXPECT_FALSE(upgrade_running());
    }
    ui().questions.clear();
    window->show();
    window->close();
    EXPECT_TRUE(ui().questions.isEmpty()) << "no question without an upgrade";
    EXPECT_FALSE(window->isVisible());
  }

  // Firmware_4 on the line: the erase, 94 chunks of 256 bytes and one of 232, each with its
  // command, address block, count and checksum, then Go.
  static constexpr qsizetype FullUpgrade = 4 + 95 * 9 + 24296 + 7;
  ScriptedBootloader* chip = nullptr;
  std::function<void()> duringWait;
};

TEST_F(ScriptedUpgrade, ARefusedChunkEndsTheUpgradeWithNoGoAndItCanRunAgain) {
  // Refuses the data of chunk index 40, the 41st, whose flash address is 0x08000000 + 40 × 256 =
  // 0x08002800.
  chip->rules = {{Step::Data, 40, Answer::Nack}};
  click_upgrade();

  EXPECT_EQ(ui().messages,
            QStringList{"Firmware Upgrade Failed at the data of chunk 41 of 95 (flash address 08002800): the "
                        "bootloader refused it.\nNothing more was sent and the firmware was not started: the pedal "
                        "stays in its bootloader. Click Upgrade Firmware to run the upgrade again."});
  // Erase plus chunks 0 to 40 in full: 4 + 41 × 265 = 10869.
  EXPECT_EQ(chip->line.size(), 4 + 41 * 265) << "nothing after the refused chunk's checksum";
  EXPECT_TRUE(chip->answered.back() == (ScriptedBootloader::Point{Step::Data, 40}));
  EXPECT_EQ(chip->line.count(QByteArray("\x21\xDE", 2)), 0) << "no Go";
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->maximum(), 95);
  // The bar still shows index 40, set before the refused chunk.
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), 40) << "where it stopped";
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_FALSE(exchange_running());
  EXPECT_TRUE(formMain->menuDisconnect->isEnabled());

  // The pedal stayed in its bootloader: the same click runs the upgrade again, after the four
  // resync bytes that confirm it waits for a command.
  chip->rules.clear();
  chip->line.clear();
  ui().messages.clear();
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  EXPECT_EQ(chip->line.size(), 4 + FullUpgrade);
  EXPECT_TRUE(chip->line.endsWith(QByteArray("\x21\xDE\x08\x00\x00\x00\x08", 7)));
}

TEST_F(ScriptedUpgrade, NoiseInPlaceOfTheWriteCommandsAckStopsTheUpgradeAndOneClickRunsItAgain) {
  AckDeadlineMs = 30;
  // The bootloader took the command and waits for its address; the editor saw noise.
  chip->rules = {{Step::WriteCommand, 0, Answer::Garbled}};
  click_upgrade();
  ASSERT_EQ(ui().messages,
            QStringList{"Firmware Upgrade Failed at the write command of chunk 1 of 95 (flash address 08000000): the "
                        "bootloader answered \"55\" instead of the ACK.\nNothing more was sent and the firmware was "
                        "not started: the pedal stays in its bootloader. Click Upgrade Firmware to run the upgrade "
                        "again."});
  // The four erase bytes and the write command's two.
  ASSERT_EQ(chip->line.size(), 6);

  chip->rules.clear();
  chip->line.clear();
  ui().messages.clear();
  click_upgrade();
  EXPECT_EQ(ui().messages, QStringList{CompleteText});
  EXPECT_EQ(chip->line.size(), FullUpgrade + 5 + 2)
      << "the open address takes five bytes, two more confirm the boundary, then the upgrade runs whole";
  EXPECT_TRUE(chip->line.endsWith(QByteArray("\x21\xDE\x08\x00\x00\x00\x08", 7)));
}

TEST_F(ScriptedUpgrade, AFaultAtGoSaysTheStartWasNotConfirmed) {
  AckDeadlineMs = 30;
  // The Go's address block gets no answer.
  chip->rules = {{Step::GoAddress, -1, Answer::Silence}};
  click_upgrade();
  EXPECT_EQ(ui().messages,
            (QStringList{CompleteText,
                         "The pedal did not confirm that the new firmware started: at the go address, the bootloader "
                         "did not answer.\nThe new firmware was written in full. If the pedal does not restart, click "
                         "Upgrade Firmware to run the upgrade again."}));
  // Every byte was sent, Go included; only the start goes unconfirmed.
  EXPECT_EQ(chip->line.size(), FullUpgrade);
}

TEST_F(ScriptedUpgrade, ConnectionItemsAndTheModeAreHeldWhileTheUpgradeRuns) {
  QStringList heldItems;
  // In chunk 3 each connection item and the mode are triggered through their actions and through
  // their handlers; each must do nothing.
  once_in_chunk(3, [&] {
    for (QAction* a : {formMain->menuScan, formMain->menuConnect, formMain->menuDisconnect,
                       formMain->menuFirmwareUpgradeMode}) {
      // Records which items were disabled at that moment, by object name.
      if (!a->isEnabled()) heldItems << a->objectName();
      a->trigger();
    }
    formMain->menuDisconnectClick();
    formMain->menuScanClick();
    formMain->menuConnectClick();
    formMain->menuFirmwareUpgradeModeClick();
  });
  // Pauses and messages go into the chip's trace, so their order among the line operations can be
  // read.
  ui().onPause = [this](int ms) { chip->trace << QStringLiteral("P%1").arg(ms); };
  ui().onMessage = [this](const QString&) { chip->trace << "M"; };
  chip->trace.clear();
  click_upgrade();
  ui().onPause = nullptr;
  ui().onMessage = nullptr;

  EXPECT_EQ(heldItems, (QStringList{"menuScan", "menuConnect", "menuDisconnect", "menuFirmwareUpgradeMode"}));
  EXPECT_EQ(ui().messages, QStringList{CompleteText}) << "one message, nothing from the refused handlers";
  // The refused Disconnect never closed the link.
  EXPECT_EQ(chip->count("Close"), 0);
  EXPECT_TRUE(link_open());
  EXPECT_TRUE(FirmwareUpgradeMode);
  EXPECT_EQ(chip->line.size(), FullUpgrade);
  // The last chunk's checksum and reply, the 2000 ms pause, the message, then Go.
  const qsizetype message = chip->trace.indexOf("M");
  ASSERT_GT(message, 3);
  // Around the message: P1, a purge (X), the 2000 ms pause, M, another purge, then W21, the Go
  // command's first byte.
  EXPECT_EQ(chip->trace.mid(message - 3, 5), (QStringList{"P1", "X", "P2000", "M", "X"}));
  EXPECT_EQ(chip->trace.mid(message + 2, 1), QStringList{"W21"});

  EXPECT_TRUE(formMain->menuDisconnect->isEnabled());
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isEnabled());
  EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
  EXPECT_FALSE(formMain->menuScan->isEnabled()) << "connected as before";
  EXPECT_FALSE(formMain->menuConnect->isEnabled());
}

TEST_F(ScriptedUpgrade, ALinkLostMidUpgradeEndsItWithOneMessageAndTheDisconnectedState) {
  chip->onAnswered = [this](const ScriptedBootloader::Point& at) {
    // Once chunk 3's address is answered, the scripted chip gives FT_IO_ERROR for Write, so the
    // next byte, chunk 3's count, fails.
    if (at == ScriptedBootloader::Point{Step::Address, 3}) chip->alwaysStatus["Write"] = FT_IO_ERROR;
  };
  click_upgrade();

  ASSERT_EQ(ui().messages.size(), 1) << ui().messages.join(" | ").toStdString();
  EXPECT_TRUE(ui().messages[0].startsWith("FT_Write - General IO error...")) << ui().messages[0].toStdString();
  // One Write call more than those that got through: the failing one, and nothing after it.
  EXPECT_EQ(chip->count("Write"), static_cast<int>(chip->writes.size()) + 1) << "no write after the failing one";
  // Chunks 0 to 2 in full, then chunk 3's write command and address: 4 + 795 + 7 = 806.
  EXPECT_EQ(chip->line.size(), 4 + 3 * 265 + 7);
  EXPECT_EQ(ui().pauses.back(), 20) << "the failing byte was the last: the address reply's pause came before it";
  // The lost link leaves the same state a Disconnect does, with the bar stopped at 3.
  EXPECT_FALSE(link_open());
  EXPECT_TRUE(formMain->menuScan->isEnabled());
  EXPECT_TRUE(formMain->menuConnect->isEnabled());
  EXPECT_FALSE(formMain->menuDisconnect->isEnabled());
  EXPECT_FALSE(formMain->lblDeviceName->text().contains("connected"));
  EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled()) << "available after a lost link as after Disconnect";
  EXPECT_TRUE(formMain->menuFirmwareUpgradeMode->isEnabled());
  EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
  EXPECT_EQ(formFirmwareUpgrade->ProgressBar1->value(), 3);
  EXPECT_FALSE(exchange_running());
}

TEST_F(ScriptedUpgrade, AnUpgradeAfterDisconnectAsksForTheConnectionFirst) {
  formMain->menuDisconnect->trigger();
  ASSERT_FALSE(link_open());
  // Upgrade Mode is still on, as after a lost link: only the Connect is missing.
  for (const bool mode : {true, false}) {
    SCOPED_TRACE(mode ? "Upgrade Mode on" : "Upgrade Mode off");
    // The second pass turns the mode off to get the other message.
    if (!mode) formMain->menuFirmwareUpgradeMode->trigger();
    ASSERT_EQ(FirmwareUpgradeMode, mode);
    ui().messages.clear();
    click_upgrade();
    EXPECT_EQ(ui().messages,
              QStringList{mode ? "The pedal's bootloader is not connected. Connect again (Connection > Scan, then "
                                 "Connect), and start the upgrade again."
                               : "The pedal's bootloader is not connected. Switch Firmware Upgrade > Upgrade Mode "
                                 "on, then Connection > Connect, and start the upgrade again."});
    EXPECT_TRUE(chip->line.isEmpty());
    EXPECT_TRUE(formFirmwareUpgrade->btnUpgradeFirmware->isEnabled());
    EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled());
  }
}

TEST_F(ScriptedUpgrade, ClosingTheMainWindowMidUpgradeAsksFirst) {
  expect_a_close_mid_upgrade_to_ask(formMain,
                                    "A firmware upgrade is running. Stop it and close the editor?\n"
                                    "The pedal then stays in its bootloader until an upgrade completes.");
}

TEST_F(ScriptedUpgrade, ClosingTheUpgradeWindowMidUpgradeAsksFirst) {
  expect_a_close_mid_upgrade_to_ask(formFirmwareUpgrade,
                                    "A firmware upgrade is running. Stop it and close this window?\n"
                                    "The pedal then stays in its bootloader until an upgrade completes.");
}

TEST_F(ScriptedUpgrade, ClosingTheEditorMidUpgradeAsksOnceForEveryWindow) {
  // Closing the main window quits, which closes every window, only inside the event loop.
  for (const YesNoAnswer answer : {YesNoAnswer::No, YesNoAnswer::Yes}) {
    SCOPED_TRACE(answer == YesNoAnswer::Yes ? "Yes" : "No");
    // A second question would be answered No: the refusal that left a window alone.
    ready_for_another_run({answer, YesNoAnswer::No});
    // Asks to close the main window inside chunk 2's wait.
    once_in_chunk(2, [] { formMain->close(); });
    // The click runs inside the event loop that exec starts, and exec returns once the click has
    // returned.
    QTimer::singleShot(0, [this] {
      click_upgrade();
      QCoreApplication::exit(0);
    });
    QApplication::exec();

    // Only one question, though closing the editor closes both windows.
    EXPECT_EQ(ui().questions, QStringList{StopUpgradeQuestion});
    EXPECT_FALSE(upgrade_running());
    if (answer == YesNoAnswer::No) {
      EXPECT_TRUE(formMain->isVisible());
      EXPECT_TRUE(formFirmwareUpgrade->isVisible());
      EXPECT_EQ(ui().messages, QStringList{CompleteText});
      EXPECT_EQ(chip->line.size(), FullUpgrade);
    } else {
      EXPECT_FALSE(formMain->isVisible());
      EXPECT_FALSE(formFirmwareUpgrade->isVisible()) << "no window is left without the editor";
      EXPECT_TRUE(ui().messages.isEmpty());
      // The same 536 bytes as a stop from the upgrade window.
      EXPECT_EQ(chip->line.size(), 4 + 2 * 265 + 2) << "stopped after the reply it awaited";
    }
  }
}

}  // namespace

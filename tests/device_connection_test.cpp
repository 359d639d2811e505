// Scan, Connect and Disconnect through the main window's menu, over the scripted driver.
#include "d2xx/SerialPortBackend.h"
#include "firmware/BootloaderClient.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "support/TimedLine.h"
#include "windows/Console.h"
#include "windows/Controls.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <map>

namespace {

class DeviceConnection : public WindowTest {
 protected:
  // A fresh scripted driver is installed before each test, and start() gives it its device list
  // before the program starts.
  void SetUp() override {
    WindowTest::SetUp();
    backend = &install_scripted_backend();
  }
  void start(std::vector<ScriptedBackend::Device> devices) {
    backend->devices = std::move(devices);
    start_program();
  }
  void scan() { formMain->menuScan->trigger(); }
  void connect() { formMain->menuConnect->trigger(); }
  void disconnect() { formMain->menuDisconnect->trigger(); }
  QString device_label() const { return formMain->lblDeviceName->text(); }
  // Packs two characters per 16-bit word, the first in the high byte, padding an odd last
  // character with 0. For example "TARKO$" at 81 gives word 81 "TA", 82 "RK" and 83 "O$".
  void set_eeprom_text(std::uint32_t word, const QByteArray& text) {
    for (qsizetype i = 0; i < text.size(); i += 2) {
      const auto hi = static_cast<std::uint8_t>(text[i]);
      const auto lo = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
      backend->eeprom[word + static_cast<std::uint32_t>(i / 2)] = static_cast<std::uint16_t>(hi << 8 | lo);
    }
  }
  ScriptedBackend* backend = nullptr;
};

// Both devices carry the same description, which the window shows as "R-Ivo".
const ScriptedBackend::Device kPedalA1{"A1", "FT230X Basic UART"};
const ScriptedBackend::Device kPedalB2{"B2", "FT230X Basic UART"};

}  // namespace

TEST_F(DeviceConnection, ScanWithNoBridgeSaysSoOnce) {
  start({});
  scan();
  EXPECT_EQ(ui().messages, QStringList{"No device found"});
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: ");
  EXPECT_EQ(device_label(), "No device found");
  EXPECT_EQ(log(), QStringList{"FT device count: 0"});
}

TEST_F(DeviceConnection, TwoBridgesAreListedAndTheLastOneIsOpened) {
  start({kPedalA1, kPedalB2});
  // The serial label joins every found serial, already at start and again after a scan.
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: A1B2") << "at start";
  scan();
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: A1B2");
  EXPECT_EQ(device_label(), "R-Ivo");
  // The scan announces each device, so two devices give two identical messages.
  EXPECT_EQ(ui().messages, (QStringList{"R-Ivo found, click Connect", "R-Ivo found, click Connect"}));
  EXPECT_EQ(log(), (QStringList{"FT device count: 2", "FT_Device_String: A1", "FT_Device_String: B2"}));
  connect();
  // Connect opens the second device's handle, and its serial B2 is the one logged.
  EXPECT_EQ(backend->open, std::set<FT_HANDLE>{ScriptedBackend::handle_for(1)});
  EXPECT_EQ(log().filter("serial number: "), QStringList{"serial number: B2"});
  EXPECT_EQ(device_label(), "R-Ivo connected");
  disconnect();
  // Disconnect leaves "R-Ivo " with its trailing blank.
  EXPECT_EQ(device_label(), "R-Ivo ");
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: A1B2");
}

TEST_F(DeviceConnection, OtherBridgeIsAnnouncedByItsDescription) {
  // A description other than the one above is shown exactly as the driver gives it.
  start({{"Z9", "USB Serial Converter"}});
  scan();
  EXPECT_EQ(device_label(), "USB Serial Converter");
  EXPECT_EQ(ui().messages, QStringList{"USB Serial Converter found, click Connect"});
}

TEST_F(DeviceConnection, LabelTextsThroughConnectAndDisconnect) {
  start({kPedalA1});
  // Disconnect leaves the blank; a reconnect does not add another.
  const QStringList expected = {"R-Ivo connected", "R-Ivo ", "R-Ivo connected", "R-Ivo "};
  QStringList seen;
  for (int i = 0; i < 2; ++i) {
    connect();
    seen << device_label();
    disconnect();
    seen << device_label();
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(ui().messages.isEmpty());
}

TEST_F(DeviceConnection, ConnectAppliesTheLineSettingsAndSwitchesTheControls) {
  start({kPedalA1});
  connect();
  EXPECT_EQ(backend->baudRates, std::vector<ULONG>{115200});
  // Connect sets 115200 baud and data characteristics 8, 0 and 0, each set exactly once.
  EXPECT_EQ(backend->dataCharacteristics, (std::vector<std::vector<int>>{{8, 0, 0}}));
  EXPECT_TRUE(formMain->btnUpload->isEnabled());
  EXPECT_TRUE(formMain->btnOpenEffect->isEnabled());
  EXPECT_FALSE(formMain->chkFirmwareUpgradeMode->isEnabled());
  EXPECT_FALSE(formMain->menuScan->isEnabled());
  EXPECT_FALSE(formMain->menuConnect->isEnabled());
  EXPECT_TRUE(formMain->menuDisconnect->isEnabled());
  EXPECT_TRUE(log().contains("FT_HANDLE: 0x0000000000001000"));
  EXPECT_TRUE(log().contains("baud rate = 115200"));
  EXPECT_TRUE(backend->writes.empty()) << "nothing is sent outside firmware-upgrade mode";

  // These three buttons are switched on by hand, so that Disconnect visibly switching them off can
  // be checked.
  formMain->btnRequest->setEnabled(true);
  formMain->btnAssign->setEnabled(true);
  formMain->btnStoreSettingsOnPedal->setEnabled(true);
  disconnect();
  EXPECT_TRUE(backend->open.empty());
  for (QPushButton* b : {formMain->btnUpload, formMain->btnOpenEffect, formMain->btnRequest, formMain->btnAssign,
                         formMain->btnStoreSettingsOnPedal})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(formMain->menuScan->isEnabled());
  EXPECT_TRUE(formMain->menuConnect->isEnabled());
  EXPECT_FALSE(formMain->menuDisconnect->isEnabled());
  EXPECT_FALSE(formMain->chkFirmwareUpgradeMode->isEnabled()) << "Disconnect leaves the check box";
}

TEST_F(DeviceConnection, FailedOpenEndsConnectDisconnectedWithTheOpensOneReport) {
  start({});
  connect();
  // With no device present the open fails, its one report is shown, and the controls stay in their
  // disconnected state.
  EXPECT_EQ(ui().messages, QStringList{"Open_USB_Device_By_Serial_Number - Device not found..."});
  EXPECT_EQ(device_label(), "Device Name: ");
  EXPECT_FALSE(formMain->btnUpload->isEnabled());
  EXPECT_FALSE(formMain->btnOpenEffect->isEnabled());
  EXPECT_FALSE(formMain->menuDisconnect->isEnabled());
  EXPECT_TRUE(formMain->menuScan->isEnabled());
  EXPECT_TRUE(formMain->menuConnect->isEnabled());
  EXPECT_TRUE(backend->baudRates.empty()) << "nothing talks to a bridge that did not open";
}

TEST_F(DeviceConnection, FailedCloseChangesNothing) {
  start({kPedalA1});
  connect();
  ui().messages.clear();
  // Only the next Close fails. The window keeps its connected state because the handle was not
  // closed.
  backend->nextStatus["Close"] = {FT_IO_ERROR};
  disconnect();
  EXPECT_EQ(ui().messages, QStringList{"FT_Close - General IO error..."});
  EXPECT_EQ(device_label(), "R-Ivo connected");
  EXPECT_FALSE(formMain->menuConnect->isEnabled());
  EXPECT_TRUE(formMain->btnUpload->isEnabled());
}

TEST_F(DeviceConnection, BootloaderSyncOutcomes) {
  const struct {
    QByteArray reply;
    bool queueFails;
    QString message;
    bool startEnabled;
    // The count is one sync write alone, or one plus ResyncByteLimit when the reply was neither
    // 0x79 nor 0x1F.
    std::size_t writes;  // the sync byte, then the resync bytes when the sync drew neither ACK nor NACK
  } cases[] = {
      {"\x79", false, "Connection to bootloader succeeded", true, 1},
      {"\x1F", false, "Connection to bootloader failed", false, 1},
      {"", true, "Connection to bootloader failed", false, 1},
      // Nothing here ever refuses a resync byte: no bootloader.
      {"", false, "Connection to bootloader failed", false, 1 + ResyncByteLimit},
      {"\x5A", false, "Connection to bootloader failed", false, 1 + ResyncByteLimit},
  };
  // Short waits keep the resync runs of the silent and 0x5A cases fast.
  SyncDeadlineMs = 50;
  ResyncWaitMs = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString() + " " + c.reply.toHex().toStdString());
    start({kPedalA1});
    FirmwareUpgradeMode = true;
    BootloaderResyncNeeded = false;
    if (c.queueFails)
      backend->alwaysStatus["GetQueueStatus"] = FT_INSUFFICIENT_RESOURCES;
    else
      backend->arrivals = {c.reply};
    // The failing-queue case also has an empty reply, so its arrivals are cleared as well.
    if (c.reply.isEmpty()) backend->arrivals.clear();
    connect();
    ASSERT_EQ(backend->writes.size(), c.writes);
    EXPECT_EQ(backend->writes[0], QByteArray("\x7F"));
    for (std::size_t i = 1; i < c.writes; ++i) EXPECT_EQ(backend->writes[i], QByteArray(1, ResyncByte));
    EXPECT_EQ(ui().messages.last(), c.message);
    EXPECT_EQ(formMain->menuStartFirmwareUpgrade->isEnabled(), c.startEnabled);
    EXPECT_EQ(BootloaderResyncNeeded, !c.startEnabled) << "only the ACK leaves the next upgrade without a resync";
    // The received byte is logged in upper-case hex. An empty reply logs the bare prefix.
    EXPECT_TRUE(log().contains("received Byte: " + QString::fromLatin1(c.reply.toHex().toUpper())));
    // The connect goes on to a 128-line EEPROM dump, one "word: text" line per word.
    EXPECT_EQ(log().filter(QRegularExpression("^\\d+: ")).size(), 128) << "the EEPROM dump follows";
    // Tears the windows down and installs a new driver, so each case starts the program afresh
    // with clean state.
    destroy_windows();
    started_ = false;
    backend = &install_scripted_backend();
    ui().messages.clear();
  }
}

TEST_F(DeviceConnection, EepromDumpShowsWordsAndTheThreeTexts) {
  start({kPedalA1});
  set_eeprom_text(81, "TARKO$");
  set_eeprom_text(84, "R-Ivo pedal");
  set_eeprom_text(104, "XX");
  set_eeprom_text(105, "SERIAL0123456789");
  connect();
  const QStringList lines = log();
  // An untouched word shows as two NUL characters. Word 0 marks where the dump starts, so
  // lines[first + k] is word k.
  const qsizetype first = lines.indexOf("0: " + QString(QChar(0)) + QString(QChar(0)));
  ASSERT_GE(first, 0);
  EXPECT_EQ(lines[first + 81], "81: TA");
  EXPECT_EQ(lines[first + 83], "83: O$");
  EXPECT_EQ(lines[first + 127].left(5), "127: ");
  const QStringList texts = lines.mid(first + 128);
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[0], "Manufacturer Name: TARKO");
  // The manufacturer text runs from word 81 up to '$'. The description's start address, word 84,
  // is logged next.
  EXPECT_EQ(texts[1], "Start address in EEPROM of description: 84");
  EXPECT_TRUE(texts[2].startsWith("Device Name: R-Ivo pedal"));
  // The device name is read as 20 words (84 to 103), which gives 40 characters whatever the text's
  // length.
  EXPECT_EQ(texts[2].size(), QString("Device Name: ").size() + 2 * 20) << "words 84 to 103";
  // Word 104's "XX" is not shown; the serial is read from word 105.
  EXPECT_EQ(texts[3], "Device Serial Number: SERIAL0123456789") << "word 104 is skipped";
}

TEST_F(DeviceConnection, EepromWithoutEndMarkEndsAfterTheWordLines) {
  start({kPedalA1});
  set_eeprom_text(81, "NOMARKHERE");
  // No '$' follows the text at word 81, and the "$$" at word 126 does not bring the texts out
  // either. The log ends with the line for word 127.
  set_eeprom_text(126, "$$");
  connect();
  const QStringList lines = log();
  EXPECT_TRUE(lines.last().startsWith("127: "));
  EXPECT_TRUE(lines.filter("Manufacturer Name").isEmpty());
}

TEST_F(DeviceConnection, EachDumpShowsOnlyWhatItReadItself) {
  start({kPedalA1});
  set_eeprom_text(81, "ABC$");
  connect();
  disconnect();
  set_eeprom_text(81, "CDE$");
  connect();
  // The second dump shows "CDE" and does not carry the first dump's "ABC" text along.
  EXPECT_EQ(log().filter("Manufacturer Name: "), (QStringList{"Manufacturer Name: ABC", "Manufacturer Name: CDE"}));
}

TEST_F(DeviceConnection, AFailedDescriptionCallDuringScanLeavesTheSerialNumberInItsPlace) {
  start({kPedalA1});
  // Only the first description call fails. The serial number then stands in for the description in
  // the label, the globals and the scan message.
  backend->nextStatus["ListDescription"] = {FT_DEVICE_NOT_FOUND};
  scan();
  EXPECT_EQ(ui().messages, (QStringList{"GetFTDeviceDescription - Device not found...", "A1 found, click Connect"}));
  EXPECT_EQ(device_label(), "A1");
  EXPECT_EQ(DeviceDescription, "A1");
  EXPECT_EQ(DeviceSerialNumber, "A1");
  EXPECT_EQ(formMain->lblSerialNumber->text(), "Serial Number: A1");
}

TEST_F(DeviceConnection, DisconnectLocksTheParameterWindowOnlyWhileItIsVisible) {
  start({kPedalA1});
  SelectedEffectName = "Harmonizer";
  ActiveEffectSelected = true;
  formFXParameters->Show();
  // Marks pot 0 as assigned before the window's controls are switched.
  ParamAssigned[0] = 1;
  const auto controls = [] { return formFXParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
  const auto enabledCount = [&] {
    const auto all = controls();
    return std::count_if(all.begin(), all.end(), [](QWidget* w) { return w->isEnabled(); });
  };
  ASSERT_FALSE(controls().isEmpty());

  connect();
  // Switched on while the window is visible, so Disconnect finds it shown.
  formFXParameters->EnableDisableControls(true);
  disconnect();
  // Exactly three direct children remain enabled. MinButtons[0] is among them, while pot 0's track
  // bar is off.
  EXPECT_EQ(enabledCount(), 3) << "all but the three buttons of the assigned pot";
  EXPECT_TRUE(MinButtons[0]->isEnabled());
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());

  // Hidden without its close, so that its controls are still there.
  formFXParameters->EnableDisableControls(true);
  formFXParameters->hide();
  connect();
  disconnect();
  // While hidden, Disconnect leaves the window as it was: all enabled except 12 buttons, and pot
  // 0's track bar stays on.
  EXPECT_EQ(enabledCount(), controls().size() - 4 * 3) << "left alone: only the unassigned pots' buttons are off";
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
}

TEST_F(DeviceConnection, ScanOverTheSerialPortsFindsNoNamedPortThatIsNotThere) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The serial-port driver is given one named port whose terminal path does not exist; a scan must
  // announce nothing for it.
  d2xx_set_backend(make_serial_backend({dir.filePath("no-such-terminal") + ",GONE,FT230X Basic UART"}));
  start_program();
  scan();
  EXPECT_FALSE(ui().messages.contains("R-Ivo found, click Connect")) << ui().messages.join("|").toStdString();
  EXPECT_FALSE(formMain->lblSerialNumber->text().contains("GONE")) << formMain->lblSerialNumber->text().toStdString();
}

namespace {

const QString Searching = "Status: finding bootloader...";

// Connect in Upgrade Mode over a line whose answers the test times: when the sync byte draws
// no ACK, the search for the bootloader can take many seconds.
class UpgradeModeConnect : public WindowTest {
 protected:
  // Firmware Upgrade Mode is switched on from the menu before each test, so every Connect goes on
  // to the bootloader sync.
  void SetUp() override {
    WindowTest::SetUp();
    line = &install_timed_line();
    start_program();
    formMain->show();
    formMain->menuFirmwareUpgradeMode->trigger();
    ASSERT_TRUE(FirmwareUpgradeMode);
    // Short waits: what is checked here does not hang on their length.
    SyncDeadlineMs = 20;
    ResyncWaitMs = 2;
    ResyncQuietMs = 6;
  }
  void TearDown() override {
    ui().onDispatch = nullptr;
    ui().onMessage = nullptr;
    WindowTest::TearDown();
  }
  // Counts only writes of the single resync byte; the sync byte is not counted.
  int resync_bytes() const {
    return static_cast<int>(std::count(line->writes.begin(), line->writes.end(), QByteArray(1, ResyncByte)));
  }
  // Either busy shape counts as busy.
  static bool busy_cursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && (cursor->shape() == Qt::BusyCursor || cursor->shape() == Qt::WaitCursor);
  }
  TimedLine* line = nullptr;
};

struct SearchCase {
  const char* what;
  // Keyed by the ordinal of the write: 1 is the sync byte, 2 onward the resync bytes.
  std::map<int, TimedLine::Answer> answers;  // by byte written: the sync byte is the first
  QString outcome;
  int resyncBytes;
};

}  // namespace

TEST_F(UpgradeModeConnect, TheSearchForTheBootloaderShowsUntilItsOutcome) {
  const SearchCase cases[] = {
      {"the sync acknowledged", {{1, {0x79, 0}}}, "Connection to bootloader succeeded", 0},
      {"a bootloader synced before", {{2, {0x1F, 0}}, {4, {0x1F, 0}}}, "Connection to bootloader succeeded", 3},
      {"no bootloader", {}, "Connection to bootloader failed", ResyncByteLimit},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    formMain->menuDisconnect->trigger();
    line->writes.clear();
    line->answers = c.answers;
    ui().messages.clear();
    int waitsBefore = 0;
    int waitsDuring = 0;
    // At every dispatch: while no resync byte is out, the search status must not show yet. Once
    // one is out, the status and the busy cursor must both show.
    ui().onDispatch = [&] {
      const bool searching = formMain->lblStatus->text() == Searching && busy_cursor();
      if (resync_bytes() == 0) {
        ++waitsBefore;
        EXPECT_FALSE(searching) << "the sync's own wait is short";
      } else {
        ++waitsDuring;
        EXPECT_TRUE(searching) << "in the wait of resync byte " << resync_bytes();
      }
    };
    // By the time the outcome message appears, the status is cleared and the override cursor
    // removed.
    ui().onMessage = [&](const QString&) {
      EXPECT_EQ(formMain->lblStatus->text(), "Status: ") << "gone with the outcome";
      EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    };
    formMain->menuConnect->trigger();
    ui().onDispatch = nullptr;
    ui().onMessage = nullptr;

    EXPECT_EQ(ui().messages, QStringList{c.outcome});
    EXPECT_EQ(resync_bytes(), c.resyncBytes);
    EXPECT_GT(waitsBefore, 0);
    // Waits during the search happen only in cases that send resync bytes.
    EXPECT_EQ(waitsDuring > 0, c.resyncBytes > 0);
    EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

struct LeavingCase {
  const char* what;
  bool close;      // else Disconnect
  // The count of resync bytes at which the user acts. With 0 the user acts during the sync byte's
  // own wait.
  int afterBytes;  // resync bytes sent when the user acts; 0: in the sync's own wait
};

TEST_F(UpgradeModeConnect, ClosingTheEditorOrDisconnectingEndsTheSearchAfterTheReplyItAwaits) {
  const LeavingCase cases[] = {
      {"Disconnect in the sync's wait", false, 0},
      {"Disconnect in the search", false, 3},
      {"close in the sync's wait", true, 0},
      {"close in the search", true, 3},
  };
  for (const LeavingCase& c : cases) {
    SCOPED_TRACE(c.what);
    formMain->show();
    if (formMain->menuDisconnect->isEnabled()) formMain->menuDisconnect->trigger();
    line->writes.clear();
    ui().messages.clear();
    formPrint->Memo1->Clear();
    // No bootloader answers: the search would run to its last byte.
    std::size_t writesWhenLeft = 0;
    bool left = false;
    // Acts only once, at the first dispatch where the resync count matches, and records how many
    // writes were out at that moment.
    ui().onDispatch = [&] {
      if (left || resync_bytes() != c.afterBytes) return;
      left = true;
      writesWhenLeft = line->writes.size();
      if (c.close)
        formMain->close();
      else
        formMain->menuDisconnect->trigger();
    };
    // Only inside the event loop does the close end the editor; the limit turns a hang into a failure.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
      ADD_FAILURE() << "the editor did not end";
      QCoreApplication::exit(1);
    });
    giveUp.start(60000);
    // Connect is started inside exec so that the close can end the loop. For Disconnect, the loop
    // is ended here once Connect returns.
    QTimer::singleShot(0, [&] {
      formMain->menuConnect->trigger();
      if (!c.close) QCoreApplication::exit(0);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    ui().onDispatch = nullptr;

    ASSERT_TRUE(left);
    // After the user leaves, no further byte is written.
    EXPECT_EQ(line->writes.size(), writesWhenLeft) << "nothing follows the byte whose reply was awaited";
    EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join(" | ").toStdString();
    EXPECT_TRUE(log().filter(QRegularExpression("^\\d+: ")).isEmpty()) << "Connect went no further";
    // The search was cut short, so the next upgrade still needs a resync, and Start Firmware
    // Upgrade stays off.
    EXPECT_TRUE(BootloaderResyncNeeded);
    EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(formMain->menuStartFirmwareUpgrade->isEnabled());
    if (c.close) {
      EXPECT_FALSE(formMain->isVisible());
    } else {
      // Disconnect left the menus in their disconnected state and removed "connected" from the
      // label.
      EXPECT_TRUE(formMain->menuConnect->isEnabled());
      EXPECT_FALSE(formMain->menuDisconnect->isEnabled());
      EXPECT_FALSE(formMain->lblDeviceName->text().contains("connected"));
    }
  }
}

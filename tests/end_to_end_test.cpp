// The editor's windows against the simulated pedal, in process and over a pseudo-terminal.
#include "d2xx/SerialPortBackend.h"
#include "d2xx/SimulatedBackend.h"
#include "link/D2XXUnit.h"
#include "pedalsim/PedalEffects.h"
#include "pedalsim/PtyPedal.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <set>
#include <thread>

namespace {

// The two ways to reach the simulated pedal: the simulated driver backend inside the process, or a
// pseudo-terminal served on its own thread and opened through the serial backend.
enum class Transport { InProcess, PseudoTerminal };

// Builds bytes from int values, each cut to a char. For example, message({0x05, 0x00}) is the two
// bytes 05 00.
QByteArray message(std::initializer_list<int> bytes) {
  QByteArray m;
  for (int b : bytes) m += static_cast<char>(b);
  return m;
}

// Encodes a position as position × 8192 in four bytes, most significant first. For example, 600
// gives 4915200 = 0x004B0000, which is the bytes 00 4B 00 00.
QByteArray position_bytes(int position) {
  const auto v = static_cast<std::uint32_t>(position) * 8192u;
  return message({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>(v & 0xFF)});
}

// Each journey runs once per transport. realPauses makes the program's pauses take real time on
// both.
class Journey : public WindowTest, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ui().realPauses = true;
    if (GetParam() == Transport::InProcess) {
      d2xx_set_backend(make_simulated_backend(false));
    } else {
      // The pseudo-terminal is opened before its server thread starts and before the serial
      // backend is pointed at its slave path, so the scan in start_program finds a port that
      // answers.
      pty = std::make_unique<PtyPedal>();
      QString error;
      ASSERT_TRUE(pty->open(&error)) << error.toStdString();
      // run() serves the pedal's side until stop() is called in TearDown.
      server = std::thread([this] { pty->run(); });
      d2xx_set_backend(make_serial_backend({pty->slave_path() + ",RIVOPTY1,FT230X Basic UART"}));
    }
    start_program();
    formMain->show();
  }
  void TearDown() override {
    // The window fixture goes first. Then the server is stopped and its thread joined, so the
    // thread never runs past the PtyPedal it uses.
    WindowTest::TearDown();
    if (pty) {
      pty->stop();
      server.join();
    }
  }
  // Runs f on the simulated pedal: through PtyPedal::with_pedal when the pseudo-terminal serves
  // it, otherwise directly on the in-process pedal.
  void with_pedal(const std::function<void(SimulatedPedal&)>& f) {
    if (pty)
      pty->with_pedal(f);
    else
      f(*simulated_pedal());
  }
  // Waits until the pedal shows what the test expects; the in-process line moves on driver calls.
  bool pedal_reaches(const std::function<bool(SimulatedPedal&)>& done) {
    // Returns false only after 60 s without done turning true. Each pass waits 5 ms with
    // QTest::qWait, which processes events so the program can go on sending.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
      if (!pty) GetFTDeviceQueueStatus();
      bool ok = false;
      with_pedal([&](SimulatedPedal& p) { ok = done(p); });
      if (ok) return true;
      QTest::qWait(5);
    }
    return false;
  }
  // Scrolls the single exactly matching row into view, then clicks its centre, so the point lies
  // inside the viewport. No match or two matches fails the test.
  void click_row(QListWidget* list, const QString& text) {
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->scrollToItem(items[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
  }
  // Scan, then Connect, checking the message and label each gives. The messages are cleared so
  // that later checks see only their own.
  void scan_connect() {
    formMain->menuScan->trigger();
    ASSERT_EQ(ui().messages, QStringList{"R-Ivo found, click Connect"});
    formMain->menuConnect->trigger();
    ASSERT_EQ(formMain->lblDeviceName->text(), "R-Ivo connected");
    ui().messages.clear();
  }
  // Returns a copy of the pedal's current settings, read through with_pedal.
  pedal::EffectSettings pedal_settings() {
    pedal::EffectSettings held;
    with_pedal([&held](SimulatedPedal& p) { held = p.settings(); });
    return held;
  }
  // Every control of the parameter window shows what the pedal holds (the slots in `skip`
  // are left to the test): positions, switch states, options, controls, reverse flags, and
  // each driven pot's range.
  void expect_window_shows(const pedal::EffectSettings& held, const std::set<std::uint32_t>& skip = {}) {
    // Slots below NumPots are pots, those below switchesEnd are switches, and the rest are
    // multi-switches.
    const std::uint32_t switchesEnd = NumPots + NumSwitches;
    for (std::uint32_t i = 0; i < NumParams; ++i) {
      if (skip.count(i)) continue;
      SCOPED_TRACE(i);
      // A stored value is position × 8192. A multi-switch shows position div (1024 / options):
      // with 16 options the step is 64, so position 960 shows option 15.
      const int position = static_cast<std::int32_t>(held.values[i]) / 8192;
      if (i < NumPots)
        EXPECT_DOUBLE_EQ(PotTrackBars[i]->Value(), position);
      else if (i < switchesEnd)
        EXPECT_EQ(SwitchControls[i]->IsChecked(), position != 0);
      else
        EXPECT_EQ(MultiSwitchBoxes[i]->currentIndex(), position / static_cast<int>(1024 / MultiSwitchOptionCounts[i]));
      int control = -1;
      // The expected control is the last of the seven whose assignment row marks this slot. It is
      // -1 when none does, which the box shows as no selection.
      for (int c = 0; c < 7; ++c)
        if (held.assignments[c][i]) control = c;
      EXPECT_EQ(AssignBoxes[i]->currentIndex(), control);
      EXPECT_EQ(ReverseBoxes[i]->isChecked(), held.reverse[i] != 0);
      // Only pots have range buttons. They are enabled when a control drives the pot, and then
      // hold its stored minimum and maximum; otherwise they show "-".
      if (i < NumPots) {
        EXPECT_EQ(MinButtons[i]->isEnabled(), control >= 0);
        if (control >= 0) {
          EXPECT_EQ(MinValues[i], static_cast<std::uint32_t>(held.minimum[i]));
          EXPECT_EQ(MaxValues[i], static_cast<std::uint32_t>(held.maximum[i]));
        } else {
          EXPECT_EQ(MinButtons[i]->text(), "-");
        }
      }
    }
  }
  // Clicks the category, then the effect, by their texts, and checks that the program took that
  // effect as the selected one.
  void choose(const QString& category, const QString& effect) {
    click_row(formMain->lstCategory, category);
    click_row(formMain->lstEffects, effect);
    ASSERT_EQ(SelectedEffectName, effect);
  }

  std::unique_ptr<PtyPedal> pty;
  std::thread server;
};

}  // namespace

TEST_P(Journey, UploadOpenRequestAndEdit) {
  // Effect 0x1D is Guitar Synth. The upload is confirmed below by the one question asked and by
  // the pedal's effect number.
  scan_connect();
  choose("Synthesis", "Guitar Synth");
  formMain->btnUpload->click();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(ui().questions, QStringList{"Upload the selected effect?"});
  EXPECT_EQ(formMain->lblStatus->text(), "Effect loaded\r\n");
  int firmware = 0;
  with_pedal([&](SimulatedPedal& p) {
    EXPECT_EQ(p.effect_number(), 0x1D);
    firmware = p.firmware_version();
    // Settings the pedal already holds for this effect, as if made on the pedal itself.
    const QByteArray a1 = QByteArray::fromHex(ParamAddresses[1].toLatin1());
    // Writes position 600 to parameter 1's address, which the window later shows on pot 1 and the
    // pedal still holds after storing.
    p.receive(message({0x01}) + a1 + position_bytes(600));
    QByteArray block(192, '\0');
    block[16 * 2 + 0] = 1;  // control "II" drives parameter 0
    block[112 + 3] = 1;     // parameter 3 reversed
    p.receive(message({0x04}) + block);
    // Ranges 200 and 800 for parameter 0; after Request they show as 20% and 78% on pot 0's
    // buttons.
    p.receive(message({0x06, 0x00, 0x00}) + position_bytes(200));
    p.receive(message({0x06, 0x01, 0x00}) + position_bytes(800));
  });
  // Taken after the pedal-side changes, so the full check after Request covers them as well.
  const pedal::EffectSettings held = pedal_settings();

  formMain->btnOpenEffect->click();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(formMain->lblFirmwareVersion->text(), QStringLiteral("Firmware Version: %1").arg(firmware));
  EXPECT_TRUE(formFXParameters->isVisible());
  EXPECT_TRUE(formFXParameters->Caption().startsWith("Guitar Synth v"));
  // After Open FX the pots stay disabled until a Request has filled them.
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());
  EXPECT_EQ(formMain->lstCategory->currentItem()->text(), "Synthesis");
  EXPECT_EQ(formMain->lstEffects->currentItem()->text(), "Guitar Synth");

  formMain->btnRequest->click();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
  EXPECT_DOUBLE_EQ(PotTrackBars[1]->Value(), 600);
  EXPECT_EQ(AssignBoxes[0]->currentText(), "II");
  EXPECT_TRUE(ReverseBoxes[3]->isChecked());
  EXPECT_EQ(MinButtons[0]->text(), "20%");
  EXPECT_EQ(MaxButtons[0]->text(), "78%");
  EXPECT_TRUE(MinButtons[0]->isEnabled());
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
  // The rest of the window shows the settings the pedal started the effect with.
  expect_window_shows(held);

  // The user's edits reach the pedal.
  PotTrackBars[0]->setValue(300);
  // Each edit is checked on the pedal's side, waiting, because the writes reach it only as the
  // line moves.
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.position(0) == 300; }));
  const bool wasOn = SwitchControls[10]->IsChecked();
  QTest::mouseClick(SwitchControls[10], Qt::LeftButton);
  ASSERT_NE(SwitchControls[10]->IsChecked(), wasOn);
  EXPECT_TRUE(pedal_reaches([wasOn](SimulatedPedal& p) { return p.position(10) == (wasOn ? 0 : 1023); }));
  // Adding 1 mod 16 always picks an option other than the current one, and option k arrives as
  // position 64 × k.
  const int option = (MultiSwitchBoxes[22]->currentIndex() + 1) % 16;  // 16 options, 64 apart
  MultiSwitchBoxes[22]->setCurrentIndex(option);
  EXPECT_TRUE(pedal_reaches([option](SimulatedPedal& p) { return p.position(22) == 64 * option; }));
  // Gives parameter 5 the EXP choice. This is sent only when Assign is clicked below.
  AssignBoxes[5]->setCurrentIndex(1);  // "EXP"
  // Min takes the pot's current position, 300, as the minimum. Moving the pot to 900 and clicking
  // Max makes that the maximum.
  QTest::mouseClick(MinButtons[0], Qt::LeftButton);
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.minimum(0) == 300; }));
  PotTrackBars[0]->setValue(900);
  QTest::mouseClick(MaxButtons[0], Qt::LeftButton);
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.maximum(0) == 900; }));
  EXPECT_EQ(MinButtons[0]->text(), "30%");
  EXPECT_EQ(MaxButtons[0]->text(), "88%");
  // Clear puts the range back to the full 0 to 1023.
  QTest::mouseClick(ClearButtons[0], Qt::LeftButton);
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.minimum(0) == 0 && p.maximum(0) == 1023; }));
  // After Assign the pedal's table marks parameter 5 under assignment 1 and parameter 0 under
  // assignment 2.
  formMain->btnAssign->click();
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.assignment(1, 5) == 1 && p.assignment(2, 0) == 1; }));
  formMain->btnStoreSettingsOnPedal->click();
  EXPECT_TRUE(pedal_reaches([](SimulatedPedal& p) { return p.settings_stored(); }));
  with_pedal([](SimulatedPedal& p) {
    // Storing kept all 24 parameters, together with the reverse flag and position the pedal was
    // given before Open FX.
    EXPECT_EQ(p.stored_param_count(), 24);
    EXPECT_EQ(p.reverse(3), 1);
    EXPECT_EQ(p.position(1), 600);
  });
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
}

TEST_P(Journey, AnsweringNoSendsNothing) {
  scan_connect();
  choose("Dynamic", "Compressor");
  // The scripted answer No goes to the upload question, so the status label keeps its bare
  // "Status: ".
  ui().answers = {YesNoAnswer::No};
  formMain->btnUpload->click();
  EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
  // Open FX follows on the same line: once it is answered, anything sent before it has come.
  formMain->btnOpenEffect->click();
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(PedalEffectName, "Harmonizer");
  with_pedal([](SimulatedPedal& p) {
    EXPECT_EQ(p.effect_number(), pedal::StartEffectNumber) << "still the effect it held";
    // The pedal received nothing but the two bytes 05 00.
    EXPECT_EQ(p.messages(), std::deque<QByteArray>{message({0x05, 0x00})}) << "Open FX's query alone";
  });
}

// A fresh pedal holds its start effect, Harmonizer. Request alone has to bring all of its settings
// into the window.
TEST_P(Journey, AFreshPedalsEffectShowsItsSettingsOnRequest) {
  scan_connect();
  formMain->btnOpenEffect->click();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(PedalEffectName, "Harmonizer");
  ASSERT_TRUE(formFXParameters->isVisible());
  // As built: every control at its start, so a reply that was not applied shows.
  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 0);
  EXPECT_EQ(MultiSwitchBoxes[NumParams - 1]->currentIndex(), -1);
  const pedal::EffectSettings held = pedal_settings();
  // Parameter 0 starts at a non-zero value, so a pot still at 0 would show that the reply was not
  // applied.
  ASSERT_NE(held.values[0], 0u);

  formMain->btnRequest->click();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
  expect_window_shows(held);
  // The window writes back what the reply moved. The pedal's values matching held shows those
  // writes carried the reply's own values.
  EXPECT_EQ(pedal_settings().values, held.values) << "what the reply moved went back unchanged";
}

// Names each instance after its transport, so that results read as InProcess or PseudoTerminal.
INSTANTIATE_TEST_SUITE_P(Transports, Journey, ::testing::Values(Transport::InProcess, Transport::PseudoTerminal),
                         [](const auto& info) {
                           return info.param == Transport::InProcess ? "InProcess" : "PseudoTerminal";
                         });

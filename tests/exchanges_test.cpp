// Open FX and Request through the main window, over the scripted driver.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "protocol/Catalogue.h"
#include "protocol/DocumentsFolders.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterRequest.h"
#include "support/Fixtures.h"
#include "windows/CategoryLists.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

namespace {

// The numbers of a parameter reply for T parameters, laid out as the pedal sends them.
struct Reply {
  // numbers holds 4*t position bytes, then 288 more. Offsets from 4*t: control c's flag for a slot
  // at 24*c + slot, reverse at 168 + slot, minimum at 240 + slot, maximum at 264 + slot. For t =
  // 24 that makes 96 + 288 = 384 numbers.
  explicit Reply(int t) : t(t), numbers(static_cast<std::size_t>(4 * t + 288), 0) {}
  Reply& position(int i, std::int32_t pos) {
    // Position × 8192 in four bytes, most significant first. 512 gives 0x00400000, stored as 0,
    // 64, 0, 0; -1 gives 0xFFFFE000.
    const auto v = static_cast<std::uint32_t>(pos * 8192);
    for (int b = 0; b < 4; ++b) numbers[static_cast<std::size_t>(4 * i + b)] = static_cast<int>((v >> (24 - 8 * b)) & 0xFF);
    return *this;
  }
  Reply& assign(int control, int slot) { return set(4 * t + 24 * control + slot, 1); }
  Reply& reverse(int slot) { return set(4 * t + 168 + slot, 1); }
  Reply& min(int slot, int b) { return set(4 * t + 240 + slot, b); }
  Reply& max(int slot, int b) { return set(4 * t + 264 + slot, b); }
  Reply& set(int k, int v) {
    numbers[static_cast<std::size_t>(k)] = v;
    return *this;
  }
  // Each number becomes decimal text ending in "\r\n". count stops after that many numbers, which
  // builds a cut-off reply.
  QByteArray bytes(std::size_t count = SIZE_MAX) const {
    QByteArray r;
    for (std::size_t k = 0; k < numbers.size() && k < count; ++k) r += QByteArray::number(numbers[k]) + "\r\n";
    return r;
  }
  int t;
  std::vector<int> numbers;
};

class Exchanges : public ConnectedWindowTest {
 protected:
  // Queues the four-line answer to the Open FX query: "R-Ivo", then the effect, version and
  // firmware numbers. Then it clicks Open FX.
  void open_fx(int effect, int version = 3, int firmware = 7) {
    backend->arrivals = {QStringLiteral("R-Ivo\r\n%1\r\n%2\r\n%3\r\n").arg(effect).arg(version).arg(firmware).toLatin1()};
    formMain->btnOpenEffect->click();
  }
  // The category whose list holds the effect, and its row in the category list.
  std::pair<QString, int> category_of(const QString& name) {
    const QStringList categories = {"Gain",    "Modulation",       "Synthesis", "Filter",
                                    "Dynamic", "Impulse Response", "Other"};
    for (int row = 0; row < categories.size(); ++row) {
      load_resource_text(effect_resource_name(categories[row]));
      if (ResourceLines.contains(name)) return {categories[row], row};
    }
    return {QString(), -1};
  }
};

}  // namespace

TEST_F(Exchanges, OpenFxShowsThePedalsEffectDisabledInBothLists) {
  // Set beforehand to check that Open FX leaves it unchanged.
  CurrentCategory = "Gain";
  open_fx(26);
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  // The query 05 00 is the first write, and the transmit queue is purged first.
  EXPECT_EQ(backend->writes.front(), QByteArray("\x05\x00", 2));
  EXPECT_EQ(backend->purges.front(), FT_PURGE_TX);
  EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: 7");
  EXPECT_EQ(PedalEffectName, "Ring Modulator");
  EXPECT_EQ(SelectedEffectName, "Ring Modulator");
  EXPECT_TRUE(ActiveEffectSelected);
  EXPECT_EQ(formFXParameters->Caption(), "Ring Modulator v3");
  EXPECT_TRUE(formFXParameters->isVisible());
  // The window is (NumParams + 2) rows of 25 pixels plus 10.
  EXPECT_EQ(formFXParameters->height(), (static_cast<int>(NumParams) + 2) * 25 + 10);
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());
  EXPECT_FALSE(AssignBoxes[0]->isEnabled());
  EXPECT_TRUE(formMain->btnRequest->isEnabled());
  EXPECT_TRUE(formMain->btnOpenEffect->isEnabled());
  // The expected row comes from searching the lists, so the check follows whichever list holds
  // Ring Modulator.
  const auto [category, row] = category_of("Ring Modulator");
  ASSERT_FALSE(category.isEmpty());
  EXPECT_EQ(formMain->lstCategory->currentRow(), row);
  ASSERT_NE(formMain->lstEffects->currentItem(), nullptr);
  EXPECT_EQ(formMain->lstEffects->currentItem()->text(), "Ring Modulator");
  EXPECT_EQ(CurrentCategory, "Gain") << "Open FX leaves the category clicked last";
  const QStringList lines = log();
  // 26 is 0x1A, the number the log line gives the effect.
  EXPECT_TRUE(lines.contains("1A:Ring Modulator"));
  EXPECT_TRUE(lines.contains("effetto ottenuto dalla lista: Ring Modulator"));
  // The first pause, after the query, lasts 100 ms.
  EXPECT_EQ(ui().pauses.front(), 100);
}

TEST_F(Exchanges, OpenFxOnAnotherEffectsOpenWindowRebuildsIt) {
  open_fx(1);
  // QPointer becomes null once the trackbar it watches is deleted, which shows whether the window
  // was rebuilt.
  const QPointer<TTrackBar> first = PotTrackBars[0];
  // Enabled by hand, so that the rebuild can be seen to disable it.
  formMain->btnAssign->setEnabled(true);
  open_fx(29);  // an effect with another layout
  EXPECT_TRUE(first.isNull()) << "the earlier controls are gone";
  EXPECT_EQ(formFXParameters->Caption(), PedalEffectName + " v3");
  EXPECT_FALSE(formMain->btnAssign->isEnabled()) << "closing the window disables Assign";
}

TEST_F(Exchanges, OpenFxOnThePlaceholderStopsAtTheMissingDescription) {
  // Effect 0 is the placeholder "empty". Its control description is missing, and the one message
  // names it.
  open_fx(0);
  EXPECT_EQ(PedalEffectName, "empty");
  EXPECT_EQ(formFXParameters->Caption(), "empty v3");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("empty_ctrls"));
}

TEST_F(Exchanges, OpenFxWithAnEffectBeyondTheListChangesNoName) {
  PedalEffectName = "Overdrive";
  // 59 is one past 58, the last index the conversion message in a later test names. The number is
  // taken, but the name stays as it was.
  open_fx(59, 4, 9);
  EXPECT_EQ(EffectNumber, 59);
  EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: 9");
  EXPECT_EQ(PedalEffectName, "Overdrive");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("59"));
}

class Requests : public Exchanges {
 protected:
  // Every Requests test starts with Guitar Synth open and the backend's records emptied, so the
  // counts below see only the test's own writes, purges, line steps and pauses.
  void SetUp() override {
    Exchanges::SetUp();
    open_fx(0x1D);  // Guitar Synth: 10 pots, 12 switches, 2 multi-switches
    ASSERT_EQ(NumParams, 24u);
    backend->writes.clear();
    backend->purges.clear();
    backend->lineSteps.clear();
    ui().pauses.clear();
  }
  // Queues reply as the whole answer and clicks Request.
  void request(const QByteArray& reply) {
    backend->arrivals = {reply};
    formMain->btnRequest->click();
  }
};

TEST_F(Requests, ReplyFillsTheWindowAndWritesBackWhatItMoved) {
  Reply r(24);
  // Pot 0 moves to 512, pot 1 stays at 0, switch 10 goes on with 1023, and switch 11 gets -1.
  // Multi-switch 22 gets 1023 and 23 gets 256.
  r.position(0, 512).position(1, 0).position(10, 1023).position(11, -1).position(22, 1023).position(23, 256);
  // Controls 1 and 3 both mark slot 4, and the window keeps control 3 ("III"). Pot 0's minimum
  // byte 63 becomes 512 and its maximum byte 0 becomes 1023.
  r.assign(1, 4).assign(3, 4).assign(0, 0).reverse(2).reverse(20).min(0, 63).max(0, 0);
  SetSwitchState(11, true);  // on before the reply, so that keeping it shows
  request(r.bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  ASSERT_GE(backend->writes.size(), 1u);
  // The first write is the request, followed by a 200 ms pause.
  EXPECT_EQ(backend->writes[0], QByteArray("\x02\x18", 2));
  EXPECT_EQ(ui().pauses.front(), 200);
  // Written back: pot 0 (moved), then both multi-switches (their option changed).
  ASSERT_EQ(backend->writes.size(), 4u);
  // Each write-back carries the value from its fourth byte: 512 × 8192 = 0x00400000.
  EXPECT_EQ(backend->writes[1].mid(3).toHex(), "00400000");
  EXPECT_EQ(backend->writes[2].mid(3).toHex(), "00780000") << "16 options, value 1023 -> option 15";
  EXPECT_EQ(backend->writes[3].mid(3).toHex(), "001fe000") << "12 options, value 256 -> option 3 at 255";

  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 512);
  EXPECT_TRUE(SwitchControls[10]->IsChecked());
  EXPECT_TRUE(SwitchControls[11]->IsChecked()) << "a negative value keeps the switch";
  EXPECT_EQ(SwitchStateLabels[11]->text(), "Tap");
  EXPECT_EQ(SwitchStateLabels[10]->text(), "Line");
  EXPECT_EQ(MultiSwitchBoxes[22]->currentIndex(), 15);
  EXPECT_EQ(Assignments[3][4], 1u);
  EXPECT_EQ(Assignments[1][4], 0u);
  EXPECT_EQ(AssignBoxes[4]->currentText(), "III");
  // Slot 4 is flagged as assigned because a control now drives it.
  EXPECT_EQ(ParamAssigned[4], 1);
  EXPECT_EQ(AssignBoxes[5]->currentIndex(), -1);
  EXPECT_TRUE(ReverseBoxes[2]->isChecked());
  EXPECT_TRUE(ReverseBoxes[20]->isChecked());
  EXPECT_EQ(MinButtons[0]->text(), "51%");
  EXPECT_EQ(MaxButtons[0]->text(), "100%");
  EXPECT_TRUE(MinButtons[0]->isEnabled());
  EXPECT_EQ(MinButtons[1]->text(), "-");
  EXPECT_FALSE(MinButtons[1]->isEnabled());
  EXPECT_EQ(MinValues[0], 512u);
  EXPECT_EQ(MaxValues[0], 1023u);
  EXPECT_TRUE(formMain->btnRequest->isEnabled());
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
  EXPECT_TRUE(formMain->btnStoreSettingsOnPedal->isEnabled());
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
  EXPECT_EQ(ParamValues.size(), 24u);
}

TEST_F(Requests, ShortCutOrGarbledReplyIsNotAppliedAndNothingGoesBack) {
  Reply first(24);
  // A first, good reply sets the state that the bad replies below must leave untouched.
  first.position(0, 700).position(1, 300).assign(2, 0);
  request(first.bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  const std::vector<std::int32_t> values = ParamValues;
  const std::vector<std::uint8_t> reply = ReplyBytes;

  Reply moved(24);
  moved.position(0, 1023).position(1, 1023);
  QByteArray garbled = moved.bytes();
  garbled.replace(3, 1, "x");  // the second number, 127, becomes x27
  // Each case must leave the window, ParamValues and ReplyBytes as the first reply left them,
  // write nothing after the request, and give one message. Too few numbers give a count against
  // the 384 expected; a field that does not parse gives "not numbers", even with the count right,
  // as in 383 numbers plus a twelve-digit one.
  const struct {
    const char* what;
    QByteArray bytes;
    QString count;
  } cases[] = {
      {"100 numbers of 5", QByteArray("5\r\n").repeated(100), "100 numbers came of the 384 expected"},
      {"cut in the middle", moved.bytes(200), "200 numbers came of the 384 expected"},
      {"one field garbled", garbled, "not numbers"},
      {"a field of twelve digits", moved.bytes(383) + "123456789012\r\n", "not numbers"},
  };
  for (const auto& c : cases) {
    backend->writes.clear();
    ui().messages.clear();
    request(c.bytes);
    EXPECT_EQ(backend->writes.size(), 1u) << c.what << ": only the request went out";
    EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 700) << c.what;
    EXPECT_DOUBLE_EQ(PotTrackBars[1]->Value(), 300) << c.what;
    EXPECT_EQ(ParamValues, values) << c.what;
    EXPECT_EQ(ReplyBytes, reply) << c.what;
    EXPECT_EQ(AssignBoxes[0]->currentIndex(), 2) << c.what;
    ASSERT_EQ(ui().messages.size(), 1) << c.what;
    EXPECT_TRUE(ui().messages[0].contains(c.count)) << c.what << ": " << ui().messages[0].toStdString();
    EXPECT_TRUE(formMain->btnRequest->isEnabled()) << c.what;
  }
}

TEST_F(Requests, StrayBytesBeforeTheRequestDoNotShiftTheReply) {
  Reply r(24);
  r.position(0, 174).position(1, 185).position(2, 196).position(3, 207);
  // If read, this number would shift every field of the reply by one. Purging the receive queue
  // before the write drops it.
  backend->queued = "7\r\n";  // left on the line by an earlier exchange
  request(r.bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  ASSERT_GE(backend->lineSteps.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(backend->lineSteps.begin(), backend->lineSteps.begin() + 3),
            (std::vector<std::string>{"Purge TX", "Purge RX", "Write"}))
      << "both queues are purged before the request is written";
  // Pot 0 goes back as 174 × 8192 = 0x15C000, which is "0015c000" once padded to eight hex digits.
  const std::int32_t expected[] = {174, 185, 196, 207};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(PotTrackBars[i]->Value(), expected[i]) << "pot " << i;
  ASSERT_GE(backend->writes.size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(backend->writes[static_cast<std::size_t>(1 + i)].mid(3).toHex(),
              QByteArray::number(static_cast<std::uint32_t>(expected[i] * 8192), 16).rightJustified(8, '0'))
        << "pot " << i << " goes back as the reply said";
}

TEST_F(Requests, ReplyClearsAssignmentsThatAnEarlierEffectLeft) {
  // Both marks lie outside what the reply sets, so they must be cleared rather than kept.
  Assignments[5][3] = 1;  // left by another effect's reply
  Assignments[0][23] = 1;
  Reply r(24);
  r.assign(2, 0);
  request(r.bytes());
  EXPECT_EQ(Assignments[5][3], 0u);
  EXPECT_EQ(Assignments[0][23], 0u);
  EXPECT_EQ(Assignments[2][0], 1u);
}

TEST_F(Requests, MultiSwitchWhoseOptionsGiveNoStepIsTheErrorReport) {
  // For each count the step 1024 / options is 0 in integer division, and the reply ends with the
  // message "Division by zero".
  for (const std::uint32_t options : {0u, 1025u, 5000u}) {
    MultiSwitchOptionCounts[22] = options;
    ui().messages.clear();
    request(Reply(24).position(22, 512).bytes());
    EXPECT_EQ(ui().messages, QStringList{"Division by zero"}) << options << " options";
    formMain->btnRequest->setEnabled(true);  // the error ends the request before Request is given back
  }
}

TEST_F(Requests, SilentPedalEndsTheRequestWithAMessageAndRequestBack) {
  // A 50 ms deadline keeps the test short. With nothing queued, the request must end with one
  // message and the log line, leave the values alone and have written only itself.
  ReplyDeadlineMs = 50;
  const std::vector<std::int32_t> values = ParamValues;
  backend->arrivals.clear();
  formMain->btnRequest->click();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("did not answer")) << ui().messages[0].toStdString();
  EXPECT_TRUE(log().contains("the pedal did not answer the parameter request"));
  EXPECT_TRUE(formMain->btnRequest->isEnabled());
  EXPECT_EQ(ParamValues, values);
  EXPECT_EQ(backend->writes.size(), 1u);
}

TEST_F(Requests, ReplyAfterTheWindowWasRebuiltForTheSameEffectIsApplied) {
  Reply r(24);
  r.position(0, 640);
  int dispatch = 0;
  // Runs while the reply is awaited. On the first pass it clicks the current effect again, which
  // rebuilds the window for the same effect.
  ui().onDispatch = [&] {
    if (++dispatch == 1) formMain->effetto_cliccato(formMain->lstEffects->currentItem());
  };
  // Two empty polls come before the reply, so the rebuild happens before it arrives.
  backend->quietPolls = 2;
  const QPointer<TTrackBar> before = PotTrackBars[0];
  request(r.bytes());
  EXPECT_TRUE(before.isNull()) << "the window was rebuilt while the reply was awaited";
  ASSERT_FALSE(PotTrackBars[0].isNull());
  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 640);
  EXPECT_TRUE(PotTrackBars[0]->isEnabled());
}

TEST_F(Requests, WaitDisablesTheSendingControlsAndNoOtherExchangeStartsInsideIt) {
  formMain->btnAssign->setEnabled(true);
  bool uploadEnabled = true, openEnabled = true, assignEnabled = true;
  std::size_t writesInside = 0;
  int dispatch = 0;
  // On the first pass, inside the wait, it records the three buttons' states, then calls the click
  // handlers directly, as clicks that got through would. Only the request may have been written by
  // then.
  ui().onDispatch = [&] {
    if (++dispatch != 1) return;
    uploadEnabled = formMain->btnUpload->isEnabled();
    openEnabled = formMain->btnOpenEffect->isEnabled();
    assignEnabled = formMain->btnAssign->isEnabled();
    // What a click that slipped through would start.
    formMain->btnOpenEffectClick();
    formMain->btnRequestClick();
    formMain->btnUploadClick();
    writesInside = backend->writes.size();
  };
  backend->quietPolls = 3;
  request(Reply(24).bytes());
  EXPECT_FALSE(uploadEnabled);
  EXPECT_FALSE(openEnabled);
  EXPECT_FALSE(assignEnabled);
  EXPECT_EQ(writesInside, 1u) << "only the request itself";
  EXPECT_TRUE(formMain->btnUpload->isEnabled()) << "given back after the exchange";
  EXPECT_TRUE(formMain->btnOpenEffect->isEnabled());
  EXPECT_TRUE(formMain->btnAssign->isEnabled());
}

TEST_F(Requests, WaitingIdlesOnTheEventLoopBetweenPolls) {
  // Twenty empty polls, each of which has to wait on the event loop at least once.
  backend->quietPolls = 20;
  request(Reply(24).bytes());
  EXPECT_GE(ui().eventWaits, 20) << "each empty poll sleeps on the event loop";
}

TEST_F(Requests, ReplyAfterTheWindowClosedTouchesNothing) {
  Reply r(24);
  r.position(0, 700).assign(2, 0);
  int dispatch = 0;
  ui().onDispatch = [&] {
    // Closes the parameter window during the wait.
    if (++dispatch == 1) formFXParameters->Close();
  };
  backend->quietPolls = 2;
  // Set beforehand, so a dropped reply shows by leaving these three bytes in place.
  ReplyBytes = {1, 2, 3};
  request(r.bytes());
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_FALSE(formFXParameters->isVisible());
  EXPECT_EQ(ParamAssigned[0], 0) << "the reply was not applied";
  EXPECT_EQ(ReplyBytes, (std::vector<std::uint8_t>{1, 2, 3})) << "a dropped reply leaves the model's reply";
  EXPECT_FALSE(formMain->btnAssign->isEnabled());
  EXPECT_EQ(backend->writes.size(), 1u) << "nothing written back";
}

TEST_F(Requests, ReplyAfterAnotherEffectWasChosenIsNotAppliedToIt) {
  Reply r(24);
  r.position(0, 700);
  int dispatch = 0;
  // During the wait the first category and its first effect are chosen, so the Guitar Synth reply
  // arrives for another effect.
  ui().onDispatch = [&] {
    if (++dispatch != 1) return;
    formMain->lstCategory->setCurrentRow(0);
    formMain->lstGainClick();
    formMain->effetto_cliccato(formMain->lstEffects->item(0));
  };
  backend->quietPolls = 2;
  request(r.bytes());
  EXPECT_NE(SelectedEffectName, "Guitar Synth");
  // The new effect's pot 0 keeps its starting 0.
  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 0);
  EXPECT_EQ(backend->writes.size(), 1u);
}

TEST_F(Requests, LiveModeRepeatsAndAppliesOnlyPositions) {
  LiveRequestMode = true;
  Reply r(24);
  r.position(0, 400).assign(2, 0).reverse(1);
  // Each request gets its reply once the pedal has seen it; the third one ends the mode.
  int served = 0;
  int assignAfterLive = -2;
  bool reverseAfterLive = true;
  // Counts writes whose first byte is 0x02, as the request's "\x02\x18" is, and queues one reply
  // for each new request. At the third it records the state left by two live passes, then ends
  // live mode so the third reply is applied in full.
  ui().onDispatch = [&] {
    const auto requests = std::count_if(backend->writes.begin(), backend->writes.end(),
                                        [](const QByteArray& w) { return w.at(0) == 0x02; });
    if (requests <= served) return;
    served = static_cast<int>(requests);
    backend->arrivals = {r.bytes()};
    if (served == 3) {
      // Two live passes are done: only positions have been applied so far.
      assignAfterLive = AssignBoxes[0]->currentIndex();
      reverseAfterLive = ReverseBoxes[1]->isChecked();
      LiveRequestMode = false;
    }
  };
  formMain->btnRequest->click();
  EXPECT_EQ(served, 3);
  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 400);
  EXPECT_EQ(assignAfterLive, -1) << "assignments are not applied in live mode";
  EXPECT_FALSE(reverseAfterLive);
  // Pot 0's address, used to find any 0x01 write to it.
  const QByteArray pot0 = QByteArray::fromHex(ParamAddresses[0].toLatin1());
  for (const QByteArray& w : backend->writes)
    EXPECT_FALSE(w.at(0) == 0x01 && w.mid(1, 2) == pot0) << "pots send nothing in live mode";
  EXPECT_EQ(AssignBoxes[0]->currentIndex(), 2) << "the request that ends the mode applies everything";
}

TEST_F(Exchanges, OpenFxKeepsItsButtonDisabledThroughItsPause) {
  std::vector<std::pair<int, bool>> pauses;
  // Records each pause's length with Open FX's enabled state at that moment.
  ui().onPause = [&](int ms) { pauses.emplace_back(ms, formMain->btnOpenEffect->isEnabled()); };
  open_fx(26);
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), std::make_pair(100, false)) << "the pause after the query";
  EXPECT_TRUE(formMain->btnOpenEffect->isEnabled());
}

TEST_F(Requests, RequestStaysDisabledWhileTheReplyIsAwaited) {
  std::vector<bool> enabledInDispatches;
  // Records Request's state at each pass of the wait; none may find it enabled.
  ui().onDispatch = [&] { enabledInDispatches.push_back(formMain->btnRequest->isEnabled()); };
  backend->quietPolls = 3;
  request(Reply(24).position(0, 300).bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  ASSERT_DOUBLE_EQ(PotTrackBars[0]->Value(), 300) << "the reply was applied";
  ASSERT_GE(enabledInDispatches.size(), 3u);
  EXPECT_EQ(std::count(enabledInDispatches.begin(), enabledInDispatches.end(), true), 0);
  EXPECT_TRUE(formMain->btnRequest->isEnabled());
}

TEST_F(Requests, AMultiSwitchAtTheTopOfItsRangeTakesItsLastOption) {
  ASSERT_EQ(MultiSwitchOptionCounts[23], 12u);
  // Step 85: 1023 div 85 is 12, one past the last option, and is taken down to 11.
  request(Reply(24).position(23, 1023).bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(MultiSwitchBoxes[23]->currentIndex(), 11);
  // The last write is multi-switch 23's: its address in the second and third bytes, then 85 × 11 =
  // 935, and 935 × 8192 = 0x0074E000.
  const QByteArray last = backend->writes.back();
  EXPECT_EQ(last.mid(1, 2), QByteArray::fromHex(ParamAddresses[23].toLatin1()));
  EXPECT_EQ(last.mid(3).toHex(), "0074e000") << "position 85 x 11 written back";
}

TEST_F(Requests, ANaChoiceBecomesNoSelection) {
  AssignBoxes[5]->setCurrentIndex(7);  // the user's "NA"
  ASSERT_EQ(ParamAssigned[5], 0);
  // The reply marks no control for slot 5, so the box's NA goes to no selection, -1.
  request(Reply(24).assign(2, 0).bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(AssignBoxes[5]->currentIndex(), -1);
  EXPECT_EQ(ParamAssigned[5], 0);
  EXPECT_EQ(AssignBoxes[0]->currentText(), "II");
}

TEST_F(Requests, AReplyNeverClearsAnAssignedFlag) {
  AssignBoxes[3]->setCurrentIndex(1);  // the user's "EXP"
  ASSERT_EQ(ParamAssigned[3], 1);
  // No control is marked for slot 3, yet the flag set by the user's choice stays, and so the
  // minimum byte 63 is applied.
  request(Reply(24).assign(2, 0).min(3, 63).bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(AssignBoxes[3]->currentText(), "EXP");
  EXPECT_EQ(ParamAssigned[3], 1);
  for (int c = 0; c < NumControls; ++c) EXPECT_EQ(Assignments[c][3], 0u) << "control " << c;
  EXPECT_EQ(MinButtons[3]->text(), "51%") << "still assigned, so its range is applied";
  EXPECT_TRUE(MinButtons[3]->isEnabled());
}

TEST_F(Requests, MinimumAndMaximumTextsFollowTheirOwnRules) {
  struct Case {
    int byte;
    std::uint32_t min;
    const char* minText;
    std::uint32_t max;
    const char* maxText;
  };
  // Each byte goes to both the minimum and the maximum. The stored value is (byte + 1) × 8, so 63
  // gives 512 and 255 gives 2048; only a maximum byte of 0 gives 1023. The minimum text stops at
  // 100%, while the maximum text goes on to 200%.
  const Case cases[] = {{0, 8, "1%", 1023, "100%"},      {1, 16, "2%", 16, "1%"},
                        {63, 512, "51%", 512, "50%"},    {126, 1016, "100%", 1016, "99%"},
                        {127, 1024, "100%", 1024, "100%"}, {255, 2048, "100%", 2048, "200%"}};
  Reply r(24);
  // Control 0 drives pots 0 to 5, so each pot's range is applied.
  for (int i = 0; i < 6; ++i) r.assign(0, i).min(i, cases[i].byte).max(i, cases[i].byte);
  request(r.bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  for (std::uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].byte);
    EXPECT_EQ(MinValues[i], cases[i].min);
    EXPECT_EQ(MinButtons[i]->text(), cases[i].minText);
    EXPECT_EQ(MaxValues[i], cases[i].max);
    EXPECT_EQ(MaxButtons[i]->text(), cases[i].maxText);
  }
}

TEST_F(Requests, AnUnassignedPotShowsDashesAndKeepsItsRange) {
  // Bytes 63 and 126 give 512 and (126 + 1) × 8 = 1016, shown as 51% and 99%.
  request(Reply(24).assign(0, 1).min(1, 63).max(1, 126).bytes());
  ASSERT_EQ(MinButtons[1]->text(), "51%");
  ASSERT_EQ(MaxButtons[1]->text(), "99%");
  AssignBoxes[1]->setCurrentIndex(7);  // the user takes the control away again
  ASSERT_EQ(ParamAssigned[1], 0);

  // The second reply's bytes 10 and 20 must not reach an unassigned pot, so 512 and 1016 stay.
  request(Reply(24).min(1, 10).max(1, 20).bytes());
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(MinButtons[1]->text(), "-");
  EXPECT_EQ(MaxButtons[1]->text(), "-");
  EXPECT_FALSE(MinButtons[1]->isEnabled());
  EXPECT_FALSE(MaxButtons[1]->isEnabled());
  EXPECT_EQ(MinValues[1], 512u);
  EXPECT_EQ(MaxValues[1], 1016u);

  // Applied alone, without the enabling that ends a request, the range still locks the buttons.
  SetMinButton(1, "5%", true);
  SetMaxButton(1, "6%", true);
  ApplyMinMax();
  EXPECT_EQ(MaxButtons[1]->text(), "-");
  EXPECT_FALSE(MinButtons[1]->isEnabled());
  EXPECT_FALSE(MaxButtons[1]->isEnabled());
  EXPECT_EQ(MinValues[1], 512u);
  EXPECT_EQ(MaxValues[1], 1016u);
}

TEST_F(Exchanges, OpenFxWithAnAnswerNotUnderstoodSaysSoWithTheConversionsText) {
  // Answers that fail conversion: an empty effect line, 1234567 outside the list's 0 to 58, and a
  // field with a control byte. The message starts with the conversion's own text.
  const struct {
    QByteArray reply;
    QString conversion;
  } cases[] = {
      {"R-Ivo\r\n", "'' is not a valid integer value"},
      {"R-Ivo\r\n1234567\r\n3\r\n7\r\n", "List index (1234567) out of bounds (0 to 58)"},
      {"R-Ivo\r\n\x01zz\r\n3\r\n7\r\n", "'\\x01zz' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    ui().messages.clear();
    backend->arrivals = {c.reply};
    formMain->btnOpenEffect->click();
    ASSERT_EQ(ui().messages.size(), 1) << c.conversion.toStdString();
    const QString& text = ui().messages[0];
    EXPECT_TRUE(text.startsWith(c.conversion)) << text.toStdString();
    EXPECT_TRUE(text.contains("The pedal's answer to the effect query was not understood; press Open FX to ask again."))
        << text.toStdString();
    EXPECT_TRUE(formMain->btnOpenEffect->isEnabled()) << c.conversion.toStdString();
  }
}

TEST_F(Exchanges, OpenFxInUpgradeModeSaysToSwitchItOffAndSendsNothing) {
  // The menu toggles the mode on. It is toggled back off before the assertions, so an ASSERT that
  // ends the test cannot leave it on.
  formMain->menuFirmwareUpgradeMode->trigger();
  ASSERT_TRUE(FirmwareUpgradeMode);
  backend->arrivals = {"\x79"};
  formMain->btnOpenEffect->click();
  formMain->menuFirmwareUpgradeMode->trigger();
  ASSERT_FALSE(FirmwareUpgradeMode);
  ASSERT_EQ(ui().messages.size(), 1) << ui().messages.join("|").toStdString();
  EXPECT_TRUE(ui().messages[0].contains("Upgrade Mode is on")) << ui().messages[0].toStdString();
  EXPECT_TRUE(ui().messages[0].contains("Upgrade Mode off")) << ui().messages[0].toStdString();
  // The message speaks of Upgrade Mode alone, not of a failed conversion, and nothing is written.
  EXPECT_FALSE(ui().messages[0].contains("valid integer")) << ui().messages[0].toStdString();
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_FALSE(formFXParameters->isVisible());
}

TEST_F(Requests, SaveWithAPedalThatNeverFinishesItsReplyIsCutAtTheReadLimit) {
  ReplyDeadlineMs = 100;
  ReplyReadLimitMs = 300;
  ui().realPauses = true;
  // A field a read, never the whole reply and never a pause long enough to end it.
  backend->arrivals.clear();
  // 400 one-field arrivals, more than the 384 numbers a reply holds, fed one per read. Only the
  // 300 ms read limit can end the reading before all of them are used.
  for (int i = 0; i < 400; ++i) backend->arrivals.push_back("1\r\n");
  formMain->menuSaveConfiguration->trigger();
  EXPECT_FALSE(backend->arrivals.empty()) << "the save gave up while the pedal was still sending";
  EXPECT_EQ(log().filter("the pedal kept sending").size(), 1) << log().join(" | ").toStdString();
  EXPECT_TRUE(ui().messages.contains("The pedal's settings could not be read; the configuration file was not saved."))
      << ui().messages.join(" | ").toStdString();
}

TEST_F(Requests, SaveReadsAReplyThatBeganBeforeItsDeadlineToTheEnd) {
  ReplyDeadlineMs = 400;
  // The bound on the reading is another test's; here it must not cut the reply, however slow the machine.
  ReplyReadLimitMs = 600000;
  ui().realPauses = true;
  const QString file = documents_path("TARKO", "R-Ivo") + "/" + SelectedEffectName + ".txt";
  ASSERT_FALSE(QFileInfo::exists(file));
  // The reply begins about 200 ms into the 400 ms wait and takes at least 480 ms to read.
  const QByteArray reply = Reply(24).position(0, 640).bytes();
  // reply.size() / 48 + 1 cuts the reply into at most 48 pieces. A 1000-byte reply, for example,
  // gives 21-byte pieces, 48 of them.
  const qsizetype piece = reply.size() / 48 + 1;
  // Fifty empty polls come before the first piece arrives.
  backend->quietPolls = 50;
  backend->arrivals.clear();
  for (qsizetype at = 0; at < reply.size(); at += piece) backend->arrivals.push_back(reply.mid(at, piece));
  QElapsedTimer clock;
  clock.start();
  formMain->menuSaveConfiguration->trigger();
  // Taking longer than the request pause plus the deadline shows that the reading went on past the
  // deadline.
  ASSERT_GT(clock.elapsed(), RequestPauseMs + ReplyDeadlineMs) << "the reply has to go on past the deadline";
  EXPECT_TRUE(backend->arrivals.empty());
  EXPECT_TRUE(log().filter("kept sending").isEmpty()) << log().join(" | ").toStdString();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Saved"}) << ui().messages.join(" | ").toStdString();
  EXPECT_DOUBLE_EQ(PotTrackBars[0]->Value(), 640);
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The saved file starts with pot 0's position from the reply.
  EXPECT_EQ(saved.readLine(), "640\n");
}

TEST_F(Requests, SaveWithASilentPedalIsToldWithinOneDeadlineForTheWholeExchange) {
  ReplyDeadlineMs = 150;
  ui().realPauses = true;
  // A send and pause that overran: only what is left of the one deadline is waited.
  ui().onPause = [](int ms) {
    // Burns 100 ms during the request pause, so only 150 − 100 = 50 ms of the deadline is left.
    if (ms == RequestPauseMs) QThread::msleep(100);
  };
  backend->arrivals.clear();
  formMain->menuSaveConfiguration->trigger();
  ui().onPause = nullptr;
  const QStringList told = log().filter(QRegularExpression("^no reply from the pedal within \\d+ ms$"));
  ASSERT_EQ(told.size(), 1) << log().join(" | ").toStdString();
  // The seventh word of "no reply from the pedal within N ms" is N, which must be at most what was
  // left of the deadline.
  EXPECT_LE(told[0].split(' ')[6].toInt(), ReplyDeadlineMs - 100) << told[0].toStdString();
  EXPECT_TRUE(ui().messages.join(" | ").contains("did not answer")) << ui().messages.join(" | ").toStdString();
  EXPECT_TRUE(ui().messages.contains("The pedal's settings could not be read; the configuration file was not saved."))
      << ui().messages.join(" | ").toStdString();
}

// Every exchange that awaits a reply empties the receive queue before it writes: a purge
// after the write would throw away the start of the reply. Checked on the order of the
// driver calls, over the scripted driver.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QPushButton>

#include <algorithm>
#include <functional>

namespace {

// The purges and writes up to and including the first write.
std::vector<std::string> up_to_first_write(const std::vector<std::string>& steps) {
  const auto write = std::find(steps.begin(), steps.end(), "Write");
  return {steps.begin(), write == steps.end() ? steps.end() : write + 1};
}

std::string joined(const std::vector<std::string>& steps) {
  std::string out;
  for (const std::string& s : steps) out += (out.empty() ? "" : ", ") + s;
  return out;
}

const QByteArray GuitarSynthInfo = "R-Ivo\r\n29\r\n3\r\n7\r\n";  // Open FX's reply for Guitar Synth

class PurgeBeforeWrite;

struct Exchange {
  const char* name;
  std::function<void(PurgeBeforeWrite&)> prepare;  // before the steps are recorded
  QByteArray reply;
  std::function<void(PurgeBeforeWrite&)> start;
  std::vector<std::string> steps;
  const char* message;  // the first message shown, when the exchange shows one
};

void PrintTo(const Exchange& exchange, std::ostream* out) { *out << exchange.name; }

class PurgeBeforeWrite : public ConnectedWindowTest, public ::testing::WithParamInterface<Exchange> {
 public:
  void open_fx() {
    backend->arrivals = {GuitarSynthInfo};
    formMain->btnOpenEffect->click();
  }
  std::vector<std::string> steps() const { return up_to_first_write(backend->lineSteps); }
};

const std::vector<std::string> BothThenWrite = {"Purge TX", "Purge RX", "Write"};
const std::vector<std::string> ReceiveThenWrite = {"Purge RX", "Write"};

const Exchange Exchanges[] = {
    {"OpenFx", [](PurgeBeforeWrite&) {}, GuitarSynthInfo,
     [](PurgeBeforeWrite&) { formMain->btnOpenEffect->click(); }, BothThenWrite, nullptr},
    {"ParameterRequest",
     [](PurgeBeforeWrite& t) {
       t.open_fx();
       ASSERT_TRUE(formMain->btnRequest->isEnabled());
     },
     "1\r\n2\r\n", [](PurgeBeforeWrite&) { formMain->btnRequest->click(); }, BothThenWrite, nullptr},
    {"EffectUpload",
     [](PurgeBeforeWrite&) {
       SelectedEffectName = "Compressor";
       CurrentCategory = "Dynamic";
     },
     "Effect loaded\r\n", [](PurgeBeforeWrite&) { formMain->btnUpload->click(); }, ReceiveThenWrite, nullptr},
    {"BootloaderSyncInConnect",
     [](PurgeBeforeWrite&) {
       formMain->menuDisconnect->trigger();
       FirmwareUpgradeMode = true;
       ReplyDeadlineMs = 50;
     },
     "\x79", [](PurgeBeforeWrite&) { formMain->menuConnectClick(); }, ReceiveThenWrite,
     "Connection to bootloader succeeded"},
};

}  // namespace

TEST_P(PurgeBeforeWrite, ReceiveQueueIsEmptiedBeforeTheWrite) {
  const Exchange& c = GetParam();
  c.prepare(*this);
  if (HasFatalFailure()) return;
  backend->lineSteps.clear();
  backend->arrivals = {c.reply};
  c.start(*this);
  EXPECT_EQ(steps(), c.steps) << joined(backend->lineSteps);
  if (c.message) {
    EXPECT_EQ(ui().messages.value(0), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PurgeBeforeWrite, ::testing::ValuesIn(Exchanges),
                         [](const ::testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

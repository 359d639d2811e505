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

class PurgeBeforeWrite : public ConnectedWindowTest {
 protected:
  void open_fx() {
    backend->arrivals = {"R-Ivo\r\n29\r\n3\r\n7\r\n"};  // Guitar Synth
    formMain->btnOpenEffect->click();
  }
  std::vector<std::string> steps() const { return up_to_first_write(backend->lineSteps); }
};

const std::vector<std::string> BothThenWrite = {"Purge TX", "Purge RX", "Write"};

}  // namespace

TEST_F(PurgeBeforeWrite, OpenFx) {
  backend->lineSteps.clear();
  open_fx();
  EXPECT_EQ(steps(), BothThenWrite) << joined(backend->lineSteps);
}

TEST_F(PurgeBeforeWrite, ParameterRequest) {
  open_fx();
  ASSERT_TRUE(formMain->btnRequest->isEnabled());
  backend->lineSteps.clear();
  backend->arrivals = {"1\r\n2\r\n"};
  formMain->btnRequest->click();
  EXPECT_EQ(steps(), BothThenWrite) << joined(backend->lineSteps);
}

TEST_F(PurgeBeforeWrite, EffectUpload) {
  SelectedEffectName = "Compressor";
  CurrentCategory = "Dynamic";
  backend->lineSteps.clear();
  backend->arrivals = {"Effect loaded\r\n"};
  formMain->btnUpload->click();
  EXPECT_EQ(steps(), (std::vector<std::string>{"Purge RX", "Write"})) << joined(backend->lineSteps);
}

TEST_F(PurgeBeforeWrite, BootloaderSyncInConnect) {
  formMain->menuDisconnect->trigger();
  FirmwareUpgradeMode = true;
  ReplyDeadlineMs = 50;
  backend->lineSteps.clear();
  backend->arrivals = {"\x79"};
  formMain->menuConnectClick();
  EXPECT_EQ(steps(), (std::vector<std::string>{"Purge RX", "Write"})) << joined(backend->lineSteps);
  EXPECT_EQ(ui().messages.value(0), "Connection to bootloader succeeded");
}

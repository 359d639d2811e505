/*
 * Keeps tests independent by putting the program's global state back before each test.
 * keep_module_state_between_tests records the link, model, window and firmware globals and several
 * environment variables once, together with the application's style sheet. It registers a
 * googletest listener that restores all of these at every test start and also clears the D2XX
 * backend. After each test, the listener deletes a console left behind without a main window. It
 * needs qApp to exist when called, and the values restored are those present at that call.
 */
#include "support/ModuleState.h"

#include "d2xx/Backend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "windows/CategoryLists.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/Looks.h"
#include "windows/MainState.h"
#include "windows/VersionCheck.h"
#include "windows/main.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace {

class Snapshot {
 public:
  template <typename T>
  void keep(T& variable) {
    // Built-in arrays cannot be assigned, so their bytes are copied instead, which needs a
    // trivially copyable type. The buffer is held by a shared_ptr so the restoring lambda stays
    // copyable.
    if constexpr (std::is_array_v<T>) {
      static_assert(std::is_trivially_copyable_v<T>);
      auto saved = std::make_shared<std::vector<unsigned char>>(sizeof(T));
      std::memcpy(saved->data(), &variable, sizeof(T));
      // The lambda keeps a reference to the variable, so it restores the global itself, not a
      // copy.
      restorers_.push_back([&variable, saved] { std::memcpy(&variable, saved->data(), sizeof(T)); });
    } else {
      // Other types are copied at snapshot time and assigned back, so they must be
      // copy-assignable.
      restorers_.push_back([&variable, saved = variable] { variable = saved; });
    }
  }

  void keep_environment(const char* name) {
    // Both the presence and the value are recorded, because an unset variable must be unset again
    // rather than set to an empty value.
    const bool set = qEnvironmentVariableIsSet(name);
    const QByteArray value = qgetenv(name);
    restorers_.push_back([name, set, value] {
      if (set)
        qputenv(name, value);
      else
        qunsetenv(name);
    });
  }

  void restore() const {
    // Restorers run in the order the values were kept; each one restores a single value on its
    // own.
    for (const auto& restore : restorers_) restore();
  }

 private:
  std::vector<std::function<void()>> restorers_;
};

Snapshot take_snapshot() {
  Snapshot s;
  // Link layer and reply reading.
  s.keep(LinkHandle);
  s.keep(LinkBaudRate);
  s.keep(LinkDataBits);
  s.keep(LinkStopBits);
  s.keep(LinkParity);
  s.keep(RxQueueBytes);
  s.keep(ShowLinkErrors);
  s.keep(SerialNumberBuffer);
  s.keep(DescriptionBuffer);
  s.keep(FT_Device_String);
  s.keep(DeviceCount);
  s.keep(OpenSerialBuffer);
  s.keep(EEPROMWord);
  s.keep(RxBuffer);
  s.keep(TxBuffer);
  s.keep(LastIOStatus);
  s.keep(LinkLost);
  s.keep(ReplyDeadlineMs);
  s.keep(ReplyReadLimitMs);
  s.keep(LastReplyWait);
  // Catalogue and parameter model.
  s.keep(ResourceLines);
  s.keep(NumPots);
  s.keep(NumSwitches);
  s.keep(NumMultiSwitches);
  s.keep(NumParams);
  s.keep(ControlLines);
  s.keep(ParamAddresses);
  s.keep(ParamValues);
  s.keep(ReplyBytes);
  s.keep(Assignments);
  s.keep(ParamAssigned);
  s.keep(MultiSwitchOptionCounts);
  s.keep(MinValues);
  s.keep(MaxValues);
  s.keep(AssignmentBlock);
  // The windows' module state.
  s.keep(AutoScrollDown);
  s.keep(FirmwareUpgradeMode);
  s.keep(LiveRequestMode);
  s.keep(SelectedEffectName);
  s.keep(PedalEffectName);
  s.keep(ActiveEffectSelected);
  s.keep(CurrentCategory);
  s.keep(EffectNumber);
  s.keep(EffectVersion);
  s.keep(FirmwareVersion);
  s.keep(IRImage);
  s.keep(DeviceSerialNumber);
  s.keep(DeviceDescription);
  s.keep(AppVersion);
  s.keep(WebVersion);
  s.keep(SwitchTexts);
  s.keep(CategoryItems);
  s.keep(VersionCheckDelayMs);
  s.keep(VersionCheckTimeoutMs);
  s.keep(VersionAnswerLimitBytes);
  // Firmware image and bootloader client.
  s.keep(FirmwareName);
  s.keep(FirmwareSize);
  s.keep(FirmwareHex);
  s.keep(NumChunks);
  s.keep(BytesLastChunk);
  s.keep(ChunkHex);
  s.keep(ChunkBytes);
  s.keep(FlashAddress);
  s.keep(DataByteCountdownSteps);
  s.keep(AckDeadlineMs);
  s.keep(EraseAckDeadlineMs);
  s.keep(MissedAcks);
  s.keep(StopUpgradeRequested);
  s.keep(BootloaderResyncNeeded);
  s.keep(ResyncWaitMs);
  s.keep(ResyncQuietMs);
  s.keep(SyncDeadlineMs);
  // What the tests point the program at.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "RIVO_VERSION_URL", "RIVO_BACKEND", "RIVO_PORTS"})
    s.keep_environment(name);
  return s;
}

class RestoreBeforeEachTest : public testing::EmptyTestEventListener {
 public:
  explicit RestoreBeforeEachTest(Snapshot snapshot, QString styleSheet)
      : snapshot_(std::move(snapshot)), styleSheet_(std::move(styleSheet)) {}

  void OnTestStart(const testing::TestInfo&) override {
    snapshot_.restore();
    // Clears any backend a test left installed, even if that test's TearDown did not run.
    d2xx_set_backend(nullptr);
    // The style sheet is set only when it differs from the recorded one.
    if (qApp->styleSheet() != styleSheet_) qApp->setStyleSheet(styleSheet_);
  }

  // A console that outlived its test's windows would carry its log into the next test.
  void OnTestEnd(const testing::TestInfo&) override {
    // Only a console without a main window is deleted, since with windows alive the console
    // belongs to them.
    if (formPrint && !formMain) {
      delete formPrint;
      formPrint = nullptr;
    }
  }

 private:
  Snapshot snapshot_;
  QString styleSheet_;
};

}  // namespace

void keep_module_state_between_tests() {
  // The listener list takes ownership of the listener. The snapshot is taken at this call, so
  // later changes are undone before each test.
  testing::UnitTest::GetInstance()->listeners().Append(new RestoreBeforeEachTest(take_snapshot(), qApp->styleSheet()));
}

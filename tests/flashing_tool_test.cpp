// The simulated bootloader as a standard flashing tool sees it: pedalsim's own executable on a
// pseudo-terminal, written, verified and started by stm32flash; then the editor's own upgrade
// sequences through the same executable, which must leave the same flash. A 2 KiB image
// checks the same as a whole firmware build does, in a fraction of the time.
#include "d2xx/SerialPortBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Where the build put the executables; the tool is looked for on the path as well.
QString pedalsim_executable() { return QStringLiteral(PEDALSIM_EXECUTABLE); }

QString stm32flash_executable() {
  for (const QString& candidate : {QStringLiteral(STM32FLASH_EXECUTABLE), QStandardPaths::findExecutable("stm32flash"),
                                   QStringLiteral("/usr/bin/stm32flash")}) {
    if (!candidate.isEmpty() && QFileInfo(candidate).isExecutable()) return candidate;
  }
  return {};
}

// 2 KiB and 9 bytes: eight whole chunks and a short one.
QByteArray test_image() {
  QByteArray b(2057, '\0');
  for (int i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 37 + i / 256 + 3) & 0xFF);
  return b;
}

// The flash after the image was written to an erased part of 128 KiB.
QByteArray flashed(const QByteArray& image) {
  return image + QByteArray(128 * 1024 - image.size(), '\xFF');
}

// pedalsim --bootloader, stopped as Ctrl+C would stop it, which writes its flash to a file.
// Its waits give up after a time that only a fault takes, never a loaded machine.
class PedalsimProcess {
 public:
  explicit PedalsimProcess(const QString& flashFile) : flashFile_(flashFile) {
    process_.start(pedalsim_executable(), {"--bootloader", "--flash", flashFile});
  }
  ~PedalsimProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(GiveUpMs);
    }
  }
  // The terminal's path, from the first line pedalsim prints.
  QString terminal() {
    while (!process_.canReadLine() && process_.waitForReadyRead(GiveUpMs)) {
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
  }
  // Stops it and returns its flash; empty when it did not end well.
  QByteArray stop() {
    process_.terminate();
    if (!process_.waitForFinished(GiveUpMs) || process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      return {};
    QFile f(flashFile_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

 private:
  static constexpr int GiveUpMs = 60000;
  QString flashFile_;
  QProcess process_;
};

class FlashingTool : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFileInfo(pedalsim_executable()).isExecutable()) << pedalsim_executable().toStdString();
    savedSteps = DataByteCountdownSteps;
    image = test_image();
  }
  void TearDown() override {
    DataByteCountdownSteps = savedSteps;
    FirmwareUpgradeMode = false;
    WindowTest::TearDown();
  }
  QTemporaryDir dir;
  QByteArray image;
  std::uint32_t savedSteps = 0;
};

TEST_F(FlashingTool, Stm32flashWritesVerifiesAndStartsAnImageThroughPedalsim) {
  const QString tool = stm32flash_executable();
  ASSERT_FALSE(tool.isEmpty()) << "stm32flash is missing: scripts/setup installs the Debian package stm32flash";
  const QString imageFile = dir.filePath("image.bin");
  {
    QFile f(imageFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(image), image.size());
  }
  PedalsimProcess pedal(dir.filePath("flash.bin"));
  const QString terminal = pedal.terminal();
  ASSERT_TRUE(terminal.startsWith("/dev/")) << terminal.toStdString() << pedal.errors().toStdString();

  QProcess flasher;
  flasher.setProcessChannelMode(QProcess::MergedChannels);
  flasher.start(tool, {"-b", "115200", "-m", "8n1", "-w", imageFile, "-v", "-g", "0x08000000", terminal});
  ASSERT_TRUE(flasher.waitForFinished(100000)) << "stm32flash did not finish";
  const QString output = QString::fromLocal8Bit(flasher.readAll());
  EXPECT_EQ(flasher.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("Device ID    : 0x0410")) << output.toStdString();
  EXPECT_TRUE(output.contains("Wrote and verified address 0x08000809 (100.00%) Done.")) << output.toStdString();
  EXPECT_TRUE(output.contains("Starting execution at address 0x08000000... done.")) << output.toStdString();

  const QByteArray flash = pedal.stop();
  ASSERT_EQ(flash.size(), 128 * 1024) << pedal.errors().toStdString();
  EXPECT_TRUE(flash == flashed(image));
}

TEST_F(FlashingTool, TheEditorsUpgradeThroughPedalsimLeavesTheSameFlash) {
  PedalsimProcess pedal(dir.filePath("flash.bin"));
  const QString terminal = pedal.terminal();
  ASSERT_TRUE(terminal.startsWith("/dev/")) << terminal.toStdString() << pedal.errors().toStdString();
  d2xx_set_backend(make_serial_backend({terminal + ",RIVOPTY1,FT230X Basic UART"}));
  // The editor's own pauses do not sleep here: every step still awaits its acknowledgement.
  DataByteCountdownSteps = 1000;
  start_program();
  formMain->show();

  formMain->menuFirmwareUpgradeMode->trigger();
  formMain->menuScan->trigger();
  formMain->menuConnect->trigger();
  ASSERT_EQ(ui().messages, (QStringList{"R-Ivo found, click Connect", "Connection to bootloader succeeded"}));
  take_firmware_image(image);
  SplitFirmwareIntoChunks();
  ASSERT_EQ(NumChunks, 9);
  try {
    EraseFlash();
    WriteFirmware();
    GoToFirmware();
  } catch (const UpgradeStopped& stopped) {
    FAIL() << stopped.what();
  }
  EXPECT_EQ(ui().messages.size(), 2) << ui().messages.join(" | ").toStdString();
  EXPECT_FALSE(log().contains("NOT ACK"));
  EXPECT_EQ(log().filter("received: 79").size(), 2 + 3 * 9 + 2);
  formMain->menuDisconnectClick();

  const QByteArray flash = pedal.stop();
  ASSERT_EQ(flash.size(), 128 * 1024) << pedal.errors().toStdString();
  EXPECT_TRUE(flash == flashed(image)) << "the flash stm32flash leaves";
}

}  // namespace

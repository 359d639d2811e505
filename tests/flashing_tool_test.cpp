// The simulated bootloader as a standard flashing tool sees it: pedalsim's own executable on a
// pseudo-terminal, written, verified and started by stm32flash; then the editor's own upgrade
// through the same executable, which must leave the same flash.
#include "d2xx/SerialPortBackend.h"
#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareUpgrade.h"
#include "pedalsim/Stm32Bootloader.h"
#include "support/Fixtures.h"
#include "windows/main.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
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

QByteArray firmware_4() {
  QFile f(":/firmware/firmware_4");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The flash after a 24,296-byte image was written to an erased part.
QByteArray flashed(const QByteArray& image) {
  return image + QByteArray(static_cast<qsizetype>(stm32::FlashSize) - image.size(), '\xFF');
}

// pedalsim --bootloader, stopped as Ctrl+C would stop it, which writes its flash to a file.
class PedalsimProcess {
 public:
  explicit PedalsimProcess(const QString& flashFile) : flashFile_(flashFile) {
    process_.start(pedalsim_executable(), {"--bootloader", "--flash", flashFile});
  }
  ~PedalsimProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // The terminal's path, from the first line pedalsim prints.
  QString terminal() {
    while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
  }
  // Stops it and returns its flash; empty when it did not end well.
  QByteArray stop() {
    process_.terminate();
    if (!process_.waitForFinished(5000) || process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      return {};
    QFile f(flashFile_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

 private:
  QString flashFile_;
  QProcess process_;
};

class FlashingTool : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFileInfo(pedalsim_executable()).isExecutable()) << pedalsim_executable().toStdString();
    image = firmware_4();
    ASSERT_EQ(image.size(), 24296);
  }
  QTemporaryDir dir;
  QByteArray image;
};

TEST_F(FlashingTool, Stm32flashWritesVerifiesAndStartsAnImageThroughPedalsim) {
  const QString tool = stm32flash_executable();
  ASSERT_FALSE(tool.isEmpty()) << "stm32flash is missing: scripts/setup installs the Debian package stm32flash";
  const QString imageFile = dir.filePath("firmware_4.bin");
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
  EXPECT_TRUE(output.contains("Wrote and verified address 0x08005ee8 (100.00%) Done.")) << output.toStdString();
  EXPECT_TRUE(output.contains("Starting execution at address 0x08000000... done.")) << output.toStdString();

  const QByteArray flash = pedal.stop();
  ASSERT_EQ(flash.size(), static_cast<qsizetype>(stm32::FlashSize)) << pedal.errors().toStdString();
  EXPECT_TRUE(flash == flashed(image));
}

TEST_F(FlashingTool, TheEditorsUpgradeThroughPedalsimLeavesTheSameFlash) {
  PedalsimProcess pedal(dir.filePath("flash.bin"));
  const QString terminal = pedal.terminal();
  ASSERT_TRUE(terminal.startsWith("/dev/")) << terminal.toStdString() << pedal.errors().toStdString();
  d2xx_set_backend(make_serial_backend({terminal + ",RIVOPTY1,FT230X Basic UART"}));
  ui().realPauses = true;
  DataByteCountdownSteps = 1000;
  start_program();
  formMain->show();

  formMain->menuFirmwareUpgradeMode->trigger();
  formMain->menuScan->trigger();
  formMain->menuConnect->trigger();
  ASSERT_EQ(ui().messages, (QStringList{"R-Ivo found, click Connect", "Connection to bootloader succeeded"}));
  formMain->menuStartFirmwareUpgrade->trigger();
  formFirmwareUpgrade->cmbFirmwareChoose->setCurrentIndex(TformFirmwareUpgrade::itmFirmware4);
  formFirmwareUpgrade->btnUpgradeFirmware->click();
  EXPECT_EQ(ui().messages.mid(2), QStringList{UpgradeCompleteText});
  EXPECT_FALSE(log().contains("NOT ACK"));
  EXPECT_EQ(log().filter("received: 79").size(), 2 + 3 * 95 + 2);
  formMain->menuDisconnectClick();

  const QByteArray flash = pedal.stop();
  ASSERT_EQ(flash.size(), static_cast<qsizetype>(stm32::FlashSize)) << pedal.errors().toStdString();
  EXPECT_TRUE(flash == flashed(image)) << "the flash stm32flash leaves";
}

}  // namespace

// Scan, Connect and Disconnect of the Connection menu, the device listing and the EEPROM dump.
#include "firmware/BootloaderClient.h"
#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/LinkState.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace {

constexpr std::uint32_t EepromStringsStart = 81;
constexpr std::uint32_t EepromSerialStart = 105;
constexpr std::uint32_t EepromSerialEnd = 112;
constexpr std::uint32_t EepromDeviceNameEnd = 103;
constexpr std::uint32_t EepromWordCount = 128;
constexpr char EepromStringEndMark = '$';
const QByteArray BridgeDescription = "FT230X Basic UART";

QString device_label(const QByteArray& description) {
  return description == BridgeDescription ? QStringLiteral("R-Ivo") : QString::fromLocal8Bit(description);
}

// A word as two 8-bit characters, high byte first.
QString word_chars(std::uint16_t word) {
  const char chars[2] = {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
  return QString::fromLatin1(chars, 2);
}

// Bringing back a bootloader left inside a command can take many seconds: the status line
// and a busy cursor say so until the outcome.
class BootloaderSearchShown {
 public:
  explicit BootloaderSearchShown(QLabel* status) : status_(status), before_(status->text()) {
    status->setText(QStringLiteral("Status: finding bootloader..."));
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  }
  ~BootloaderSearchShown() {
    QGuiApplication::restoreOverrideCursor();
    if (status_) status_->setText(before_);
  }
  BootloaderSearchShown(const BootloaderSearchShown&) = delete;
  BootloaderSearchShown& operator=(const BootloaderSearchShown&) = delete;

 private:
  QPointer<QLabel> status_;
  QString before_;
};

}  // namespace

void list_devices(bool announce) {
  GetFTDeviceCount();
  if (announce) print_to_console(QStringLiteral("FT device count: %1").arg(DeviceCount));
  for (std::uint32_t index = 0; index < DeviceCount; ++index) {
    GetFTDeviceSerialNo(index);
    if (announce) print_to_console("FT_Device_String: " + QString::fromLocal8Bit(FT_Device_String));
    formMain->lblSerialNumber->setText(formMain->lblSerialNumber->text() + QString::fromLocal8Bit(FT_Device_String));
    DeviceSerialNumber = QString::fromLocal8Bit(FT_Device_String);
    GetFTDeviceDescription(index);
    formMain->lblDeviceName->setText(device_label(FT_Device_String));
    DeviceDescription = QString::fromLocal8Bit(FT_Device_String);
    if (announce) {
      if (FT_Device_String == BridgeDescription)
        show_message("R-Ivo found, click Connect");
      else
        show_message(QString::fromLocal8Bit(FT_Device_String) + " found, click Connect");
    }
  }
}

void TformMain::menuScanClick() {
  // An upgrade holds the link (and every write); a listing would change the device it names.
  if (writes_held()) return;
  lblSerialNumber->setText("Serial Number: ");
  lblDeviceName->setText("Device Name");
  list_devices(true);
  if (DeviceCount == 0) {
    show_message("No device found");
    lblDeviceName->setText("No device found");
  }
}

void TformMain::menuConnectClick() {
  if (exchange_running()) return;
  print_to_console("serial number: " + DeviceSerialNumber);
  // A failed open ends Connect in the disconnected state; its report is the only message.
  if (Open_USB_Device_By_Serial_Number(DeviceSerialNumber) != FT_OK) return;
  // Disconnect leaves the blank before "connected"; a reconnect must not add another.
  QString label = lblDeviceName->text();
  while (label.endsWith(' ')) label.chop(1);
  lblDeviceName->setText(label + " connected");
  SetFTDeviceBaudRate();
  SetFTDeviceDataCharacteristics();
  if (!link_open()) return;
  const auto handle = static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(LinkHandle));
  print_to_console("FT_HANDLE: 0x" + QString::number(handle, 16).toUpper().rightJustified(16, QChar('0')));
  add_to_memo(QStringLiteral("baud rate = %1").arg(LinkBaudRate));
  btnUpload->setEnabled(true);
  btnOpenEffect->setEnabled(true);
  chkFirmwareUpgradeMode->setEnabled(false);
  menuScan->setEnabled(false);
  menuConnect->setEnabled(false);
  menuDisconnect->setEnabled(true);
  if (FirmwareUpgradeMode) {
    std::optional<BootloaderSearchShown> searching;
    const SyncOutcome sync = sync_bootloader([&] { searching.emplace(lblStatus); });
    searching.reset();
    // Closed or disconnected meanwhile: the user has moved on and is told nothing more.
    if (sync == SyncOutcome::Stopped || !link_open()) return;
    if (sync == SyncOutcome::Acknowledged || sync == SyncOutcome::SyncedBefore) {
      show_message("Connection to bootloader succeeded");
      menuStartFirmwareUpgrade->setEnabled(true);
    } else {
      show_message("Connection to bootloader failed");
    }
  }
  if (link_open()) read_eeprom_strings();
}

void TformMain::menuDisconnectClick() {
  // Closing the link under an upgrade, which holds every write, would fail every byte still to go.
  if (writes_held()) return;
  if (CloseFTDevice() != FT_OK) return;
  show_disconnected_state(*this);
}

void read_eeprom_strings() {
  QString EepromManufacturer;
  QString EepromDeviceName;
  QString EepromSerial;
  for (std::uint32_t w = 0; w < EepromWordCount; ++w) {
    ReadFTDeviceEEWord(w);
    print_to_console(QStringLiteral("%1: ").arg(w) + word_chars(EEPROMWord));
  }
  std::uint32_t w = EepromStringsStart;
  for (;;) {
    ReadFTDeviceEEWord(w);
    const QString chars = word_chars(EEPROMWord);
    EepromManufacturer += chars;
    ++w;
    if (w == EepromWordCount - 1) return;
    if (chars.contains(QLatin1Char(EepromStringEndMark))) break;
  }
  EepromManufacturer.remove(QLatin1Char(EepromStringEndMark));
  print_to_console("Manufacturer Name: " + EepromManufacturer);
  const std::uint32_t start = w;
  print_to_console(QStringLiteral("Start address in EEPROM of description: %1").arg(start));
  for (std::uint32_t d = start; d <= EepromDeviceNameEnd; ++d) {
    ReadFTDeviceEEWord(d);
    EepromDeviceName += word_chars(EEPROMWord);
  }
  print_to_console("Device Name: " + EepromDeviceName);
  for (std::uint32_t s = EepromSerialStart; s <= EepromSerialEnd; ++s) {
    ReadFTDeviceEEWord(s);
    EepromSerial += word_chars(EEPROMWord);
  }
  print_to_console("Device Serial Number: " + EepromSerial);
}

#include "protocol/EffectInfo.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "windows/CategoryLists.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <charconv>

namespace {

// A decimal integer with one optional sign, within the signed 32-bit range.
std::int32_t integer_line(const QByteArray& line) {
  std::int32_t value = 0;
  const char* first = line.constData();
  const char* last = first + line.size();
  // from_chars takes a "-" of its own, so a "+" may not be followed by another sign.
  if (first != last && *first == '+' && (last - first == 1 || first[1] != '-')) ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (line.isEmpty() || error != std::errc() || end != last || first == last)
    throw EditorError(QStringLiteral("'%1' is not a valid integer value").arg(quoted_pedal_text(line)));
  return value;
}

}  // namespace

void parse_effect_info_reply(const QByteArray& reply) {
  QByteArray rest = reply;
  QByteArray lines[4];
  for (QByteArray& line : lines) {
    const qsizetype cr = rest.indexOf('\r');
    if (cr < 0) {
      line = rest;
      rest.clear();
    } else {
      line = rest.left(cr);
      rest = rest.mid(cr + 2);  // the LF after the CR is skipped unseen
    }
  }
  // All three are read before any is kept, so a bad line changes nothing.
  const std::int32_t number = integer_line(lines[1]);
  const std::int32_t version = integer_line(lines[2]);
  const std::int32_t firmware = integer_line(lines[3]);
  EffectNumber = number;
  EffectVersion = version;
  FirmwareVersion = firmware;
  print_to_console(QStringLiteral("effect number DEC: %1").arg(EffectNumber));
  print_to_console("effect number HEX: " +
                   hex_digits(static_cast<std::uint32_t>(EffectNumber), 8));
  print_to_console(QStringLiteral("effect version: %1").arg(EffectVersion));
  print_to_console(QStringLiteral("firmware version: %1").arg(FirmwareVersion));
  formMain->lblFirmwareVersion->setText(QStringLiteral("Firmware Version: %1").arg(FirmwareVersion));
}

void TformMain::btnOpenEffectClick() {
  if (exchange_running()) return;
  // In upgrade mode the bootloader holds the line, and a reply is read as one hex byte.
  if (FirmwareUpgradeMode) {
    show_message("Upgrade Mode is on, so Open FX cannot talk to the effect firmware. Switch Firmware Upgrade > "
                 "Upgrade Mode off, then press Open FX again.");
    return;
  }
  TxBuffer[0] = 0x05;
  TxBuffer[1] = 0x00;
  PurgeFTDeviceTX();
  // Bytes left from an earlier exchange would be read as the start of this reply.
  PurgeFTDeviceRX();
  WriteFTDevice(2);
  btnOpenEffect->setEnabled(false);
  pause_ms(100);
  // A link lost in the purge or the write keeps Open FX off with the disconnected state.
  btnOpenEffect->setEnabled(link_open());
  const QByteArray reply = receive_reply();
  if (LastReplyWait != ReplyWait::Arrived) {
    if (LastReplyWait == ReplyWait::TimedOut) {
      print_to_console("the pedal did not answer Open FX");
      show_message("The pedal did not answer Open FX. Check the connection and try again.");
    }
    return;
  }
  try {
    parse_effect_info_reply(reply);
    lookup_effect_name();
  } catch (const EditorError& e) {
    // The conversion's text alone does not tell that the line, not the editor, is at fault.
    throw EditorError(QString::fromStdString(e.what()) +
                      "\nThe pedal's answer to the effect query was not understood; press Open FX to ask again.");
  }
  if (formFXParameters->Visible()) formFXParameters->Close();
  formFXParameters->move(Left() + Width(), Top());
  formFXParameters->setCaption(PedalEffectName + QStringLiteral(" v%1").arg(EffectVersion));
  formFXParameters->Show();
  formFXParameters->setHeight((static_cast<int>(NumParams) + 2) * RowHeight + BaseY);
  formFXParameters->EnableDisableControls(false);
  btnRequest->setEnabled(true);
  for (int c = 0; c < CategoryCount; ++c) {
    lstEffects->clear();
    load_resource_text(effect_resource_name(CategoryNames[c]));
    if (select_effect_in_lists(c)) {
      load_resource_text(effect_resource_name(CategoryNames[c]));
      fill_effect_list();
      // The list could not keep a selection while it was empty; show the effect now.
      lstEffects->setCurrentRow(static_cast<int>(ResourceLines.indexOf(PedalEffectName)));
      break;
    }
  }
}

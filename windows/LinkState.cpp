#include "windows/LinkState.h"

#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/main.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

// What an exchange disabled, so that only those are enabled again afterwards.
struct HeldControls {
  std::vector<QPointer<QWidget>> widgets;
  std::vector<QPointer<QAction>> actions;
};

void hold(TformMain& form, HeldControls& held) {
  for (QWidget* w : std::initializer_list<QWidget*>{form.btnUpload, form.btnOpenEffect, form.btnRequest,
                                                     form.btnAssign, form.btnStoreSettingsOnPedal,
                                                     form.btnUploadFile}) {
    if (!w->isEnabled()) continue;
    w->setEnabled(false);
    held.widgets.emplace_back(w);
  }
  std::vector<QAction*> actions{form.menuConnect, form.menuLoadConfiguration, form.menuSaveConfiguration,
                                 form.menuStartFirmwareUpgrade};
  // Only a firmware upgrade holds every write. It also holds what would cut the link or
  // change how the bootloader's replies are read.
  if (writes_held()) actions.insert(actions.end(), {form.menuScan, form.menuDisconnect, form.menuFirmwareUpgradeMode});
  for (QAction* a : actions) {
    if (!a->isEnabled()) continue;
    a->setEnabled(false);
    held.actions.emplace_back(a);
  }
}

void give_back(TformMain& form, HeldControls& held) {
  // Without an open link only what needs none comes back: the disconnected state shown when
  // the link was lost, before or during the exchange, keeps the sending controls disabled
  // and Connect enabled.
  const bool open = link_open();
  if (open) {
    for (const auto& w : held.widgets)
      if (w) w->setEnabled(true);
  }
  // Disconnect stays as the disconnected state left it; the rest comes back, Start Firmware
  // Upgrade included, which stays available after Disconnect too.
  for (const auto& a : held.actions)
    if (a && (open || a != form.menuDisconnect)) a->setEnabled(true);
  held = HeldControls{};
}

}  // namespace

void show_disconnected_state(TformMain& form) {
  form.lblDeviceName->setText(form.lblDeviceName->text().remove("connected", Qt::CaseSensitive));
  form.menuScan->setEnabled(true);
  form.menuConnect->setEnabled(true);
  form.menuDisconnect->setEnabled(false);
  form.btnUpload->setEnabled(false);
  form.btnOpenEffect->setEnabled(false);
  form.btnRequest->setEnabled(false);
  form.btnAssign->setEnabled(false);
  form.btnStoreSettingsOnPedal->setEnabled(false);
  if (formFXParameters && formFXParameters->Visible()) formFXParameters->EnableDisableControls(false);
}

void watch_link(TformMain& form) {
  QPointer<TformMain> window(&form);
  auto held = std::make_shared<HeldControls>();
  const int listener = add_exchange_listener([window, held](bool running) {
    if (!window) return;
    if (running)
      hold(*window, *held);
    else
      give_back(*window, *held);
  });
  set_link_lost_handler([window](const QString& report) {
    if (window) show_disconnected_state(*window);
    print_to_console("link lost: " + report);
    show_message(report + "\nThe connection to the pedal was lost. Connect again: Connection > Scan, then Connect.");
  });
  QObject::connect(&form, &QObject::destroyed, [listener] {
    remove_exchange_listener(listener);
    set_link_lost_handler({});
  });
}

/*
 * Builds the main window by hand. placed and item give each widget and menu action its object name
 * and position, and every control is then bound to its handler through connect_guarded. The
 * constructor sets formMain and only afterwards runs FormCreate through run_guarded, so the
 * creation step can reach the window through the global. FormCreate sets the link parameters and
 * the shared state, disables the pedal buttons, starts the version check and restores the saved
 * look. eventFilter passes key presses in the effect list to move_up_or_down. Closing asks first
 * while an upgrade runs, and FormClose requests a stop of a pending sync before quitting.
 */
#include "windows/main.h"

#include "firmware/BootloaderClient.h"
#include "firmware/FirmwareUpgrade.h"
#include "link/D2XXUnit.h"
#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/DocumentsFolders.h"
#include "windows/LinkState.h"
#include "windows/Looks.h"
#include "windows/MainState.h"
#include "windows/VersionCheck.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

TformMain* formMain = nullptr;

namespace {

template <typename W>
W* placed(W* widget, const char* name, int left, int top, int width = -1, int height = -1) {
  widget->setObjectName(name);
  if (width < 0) {
    widget->adjustSize();
    widget->move(left, top);
  } else {
    widget->setGeometry(left, top, width, height);
  }
  return widget;
}

// Each action is added at the end of its menu, so menu order follows call order.
QAction* item(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  return action;
}

}  // namespace

TformMain::TformMain(QWidget* parent) : TForm(parent) {
  setObjectName("formMain");
  setCaption("R-Ivo Editor");
  // Title, system menu, minimize and close only; MSWindowsFixedSizeDialogHint drops the maximize
  // box and the resize border on Windows.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  move(37, 31);
  setFixedClientSize(400, 480);

  MenuBar1 = placed(new QMenuBar(this), "MenuBar1", 0, 0, 400, 24);
  // The bar is kept inside the window on every platform, so the widgets placed from y 28 down sit
  // just below it.
  MenuBar1->setNativeMenuBar(false);
  // The bar follows its window's width by itself; its height stays as designed in every look.
  MenuBar1->setFixedHeight(24);
  menuFile = MenuBar1->addMenu("File");
  menuFile->setObjectName("menuFile");
  menuLoadConfiguration = item(menuFile, "menuLoadConfiguration", "Load Configuration");
  menuLoadConfiguration->setVisible(false);
  menuSaveConfiguration = item(menuFile, "menuSaveConfiguration", "Save Configuration");
  menuSaveConfiguration->setVisible(false);
  menuLoadIR = item(menuFile, "menuLoadIR", "Load IR");
  menuLoadIR->setEnabled(false);

  menuConnection = MenuBar1->addMenu("Connection");
  menuConnection->setObjectName("menuConnection");
  menuScan = item(menuConnection, "menuScan", "Scan");
  menuConnect = item(menuConnection, "menuConnect", "Connect");
  menuDisconnect = item(menuConnection, "menuDisconnect", "Disconnect");
  // Starts as the disconnected state shows it: there is nothing to disconnect yet.
  menuDisconnect->setEnabled(false);

  menuSettings = MenuBar1->addMenu("Settings");
  menuSettings->setObjectName("menuSettings");
  menuLiveEnable = item(menuSettings, "menuLiveEnable", "Alive Parameters!");
  menuLiveEnable->setCheckable(true);
  menuLiveEnable->setVisible(false);
  menuLook = menuSettings->addMenu("Look");
  menuLook->setObjectName("menuLook");

  menuFirmwareUpgrade = MenuBar1->addMenu("Firmware Upgrade");
  menuFirmwareUpgrade->setObjectName("menuFirmwareUpgrade");
  menuFirmwareUpgradeMode = item(menuFirmwareUpgrade, "menuFirmwareUpgradeMode", "Upgrade Mode");
  menuFirmwareUpgradeMode->setCheckable(true);
  menuStartFirmwareUpgrade = item(menuFirmwareUpgrade, "menuStartFirmwareUpgrade", "Start Firmware Upgrade");
  menuStartFirmwareUpgrade->setEnabled(false);

  menuHelp = MenuBar1->addMenu("Help");
  menuHelp->setObjectName("menuHelp");
  menuQuickStart = item(menuHelp, "menuQuickStart", "Quick Start");
  menuQuickStart->setVisible(false);
  menuSupport = item(menuHelp, "menuSupport", "Support");
  // Disabled so it reads as a label; FormCreate appends the application version to its text.
  menuAppVersion = item(menuHelp, "menuAppVersion", "Version: ");
  menuAppVersion->setEnabled(false);
  menuNewAppVersion = item(menuHelp, "menuNewAppVersion", "New version available:");
  menuNewAppVersion->setEnabled(false);
  menuNewAppVersion->setVisible(false);

  lblDeviceName = placed(new QLabel("Device Name: ", this), "lblDeviceName", 8, 29, 174, 17);
  lblSerialNumber = placed(new QLabel("Serial Number: ", this), "lblSerialNumber", 8, 47, 185, 17);
  // The effect is a child of the label and goes with it; an opacity of 0.5 draws the serial number
  // half transparent.
  auto* halfOpaque = new QGraphicsOpacityEffect(lblSerialNumber);
  halfOpaque->setOpacity(0.5);
  lblSerialNumber->setGraphicsEffect(halfOpaque);
  lblFirmwareVersion = placed(new QLabel("Firmware Version: ", this), "lblFirmwareVersion", 9, 64, 174, 20);
  btnUpload = placed(new QPushButton("Upload Selected Effect", this), "btnUpload", 7, 90, 174, 36);
  lblStatus = placed(new QLabel("Status: ", this), "lblStatus", 7, 134, 174, 17);
  // The pedal's status reply ends in a line break; keep its first line in view.
  lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btnOpenEffect = placed(new QPushButton("Open FX", this), "btnOpenEffect", 9, 164, 174, 31);
  btnRequest = placed(new QPushButton("Request", this), "btnRequest", 8, 203, 80, 31);
  btnAssign = placed(new QPushButton("Assign", this), "btnAssign", 97, 203, 86, 31);
  btnStoreSettingsOnPedal =
      placed(new QPushButton("Store Settings On Pedal", this), "btnStoreSettingsOnPedal", 8, 242, 175, 31);
  chkLiveRequest = placed(new QCheckBox("Live Request", this), "chkLiveRequest", 8, 281);
  chkLiveRequest->setEnabled(false);
  btnUploadFile = placed(new QPushButton("Upload File", this), "btnUploadFile", 8, 356);
  btnTest = placed(new QPushButton("TestCode", this), "btnTest", 103, 356);
  chkFirmwareUpgradeMode =
      placed(new QCheckBox("Firmware Upgrade Mode", this), "chkFirmwareUpgradeMode", 9, 423, 174, 19);
  chkFirmwareUpgradeMode->setVisible(false);
  lblShowNewVersion = placed(new QLabel(QString(), this), "lblShowNewVersion", 8, 450, 145, 22);
  btnGetFXInfo = placed(new QPushButton("?", this), "btnGetFXInfo", 161, 450, 22, 22);
  btnGetFXInfo->setEnabled(false);
  btnGetFXInfo->setVisible(false);
  btnGetFXInfo->setCursor(Qt::WhatsThisCursor);
  lstCategory = placed(new QListWidget(this), "lstCategory", 191, 28, 200, 137);
  lstCategory->setAttribute(Qt::WA_MacShowFocusRect, false);
  lstEffects = placed(new QListWidget(this), "lstEffects", 191, 173, 200, 299);
  lstEffects->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Lets eventFilter see key presses in the effect list.
  lstEffects->installEventFilter(this);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // A 100 ms interval; the timer is not started here.
  Timer1->setInterval(100);
  TimerCheckWebVersion = new QTimer(this);
  TimerCheckWebVersion->setObjectName("TimerCheckWebVersion");
  // Read only here, so VersionCheckDelayMs must be lowered before the window is built for the
  // change to take effect.
  TimerCheckWebVersion->setInterval(VersionCheckDelayMs);
  TimerCheckWebVersion->setSingleShot(true);
  NetHTTPClient1 = new QNetworkAccessManager(this);
  NetHTTPClient1->setObjectName("NetHTTPClient1");
  // The request is a child of the window, so when the window goes, its destructor aborts a reply
  // still running.
  NetHTTPRequest1 = new THTTPRequest(NetHTTPClient1, this);
  NetHTTPRequest1->setObjectName("NetHTTPRequest1");

  connect_guarded(menuLoadConfiguration, &QAction::triggered, this, [this] { menuLoadConfigurationClick(); });
  connect_guarded(menuSaveConfiguration, &QAction::triggered, this, [this] { menuSaveConfigurationClick(); });
  connect_guarded(menuLoadIR, &QAction::triggered, this, [this] { menuLoadIRClick(); });
  connect_guarded(menuScan, &QAction::triggered, this, [this] { menuScanClick(); });
  connect_guarded(menuConnect, &QAction::triggered, this, [this] { menuConnectClick(); });
  connect_guarded(menuDisconnect, &QAction::triggered, this, [this] { menuDisconnectClick(); });
  connect_guarded(menuLiveEnable, &QAction::triggered, this, [this] { menuLiveEnableClick(); });
  connect_guarded(menuFirmwareUpgradeMode, &QAction::triggered, this, [this] {
    // Its handler owns the check mark: undo the toggle the click made first.
    menuFirmwareUpgradeMode->setChecked(!menuFirmwareUpgradeMode->isChecked());
    menuFirmwareUpgradeModeClick();
  });
  connect_guarded(menuStartFirmwareUpgrade, &QAction::triggered, this, [this] { menuStartFirmwareUpgradeClick(); });
  connect_guarded(menuSupport, &QAction::triggered, this, [this] { menuSupportClick(); });
  // Only clicks select an effect here; keys go through eventFilter.
  connect_guarded(lstEffects, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { effetto_cliccato(i); });
  connect_guarded(btnUpload, &QPushButton::clicked, this, [this] { btnUploadClick(); });
  connect_guarded(btnOpenEffect, &QPushButton::clicked, this, [this] { btnOpenEffectClick(); });
  connect_guarded(btnRequest, &QPushButton::clicked, this, [this] { btnRequestClick(); });
  connect_guarded(btnAssign, &QPushButton::clicked, this, [this] { btnAssignClick(); });
  connect_guarded(btnStoreSettingsOnPedal, &QPushButton::clicked, this, [this] { btnStoreSettingsOnPedalClick(); });
  connect_guarded(btnUploadFile, &QPushButton::clicked, this, [this] { btnUploadFileClick(); });
  connect_guarded(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
  connect_guarded(chkLiveRequest, &QCheckBox::stateChanged, this, [this] { chkLiveRequestChange(); });
  connect_guarded(chkFirmwareUpgradeMode, &QCheckBox::stateChanged, this, [this] { chkFirmwareUpgradeModeChange(); });
  connect_guarded(btnGetFXInfo, &QPushButton::clicked, this, [this] { btnGetFXInfoClick(); });
  connect_guarded(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect_guarded(TimerCheckWebVersion, &QTimer::timeout, this, [this] { checkmostrecentversiononwebsite(); });
  connect_guarded(NetHTTPRequest1, &THTTPRequest::RequestCompleted, this,
                  [this](const THTTPResponse& response) { WebRequestCompleted(response); });
  // A request that could not be made is an error no handler catches: the default report.
  connect_guarded(NetHTTPRequest1, &THTTPRequest::RequestFailed, this,
                  [](const QString& error) { throw EditorError(error); });

  // Driver and pedal texts land in these labels; they are never read as rich text.
  for (QLabel* label : {lblDeviceName, lblSerialNumber, lblFirmwareVersion, lblStatus})
    label->setTextFormat(Qt::PlainText);
  // The hooks are tied to this window's destruction and removed with it.
  watch_link(*this);

  // Set before FormCreate, because callees such as create_look_menu_items reach the window through
  // formMain.
  formMain = this;
  // The creation step runs only once every widget, timer and binding above exists.
  run_guarded([this] { FormCreate(); });
}

void TformMain::FormCreate() {
  ShowLinkErrors = true;
  // Lists the devices without announcing them, so start-up shows no per-device messages.
  list_devices(false);
  LinkBaudRate = 115200;
  LinkDataBits = 8;
  LinkStopBits = 0;
  LinkParity = 0;
  FirmwareUpgradeMode = false;
  ActiveEffectSelected = false;
  btnRequest->setEnabled(false);
  btnAssign->setEnabled(false);
  btnStoreSettingsOnPedal->setEnabled(false);
  btnUploadFile->setVisible(false);
  btnTest->setVisible(false);
  btnUpload->setEnabled(false);
  btnOpenEffect->setEnabled(false);
  chkLiveRequest->setVisible(false);
  create_categories();
  reset_min_max_array();
  NetHTTPRequest1->Method = "GET";
  // An empty address here makes the version check skip itself with a console note.
  NetHTTPRequest1->URL = version_check_address();
  // Single shot: the check runs once, VersionCheckDelayMs after start.
  TimerCheckWebVersion->start();
  AppVersion = get_app_version();
  menuAppVersion->setText(menuAppVersion->text() + " " + AppVersion);
  create_documents_folder("TARKO");
  // The parent folder is made first so that the subfolder can be made inside it; the look file
  // lives in that parent.
  create_documents_subfolder("TARKO", "R-Ivo");
  create_look_menu_items();
  // Runs after the look items exist; look 0 is applied when no look is saved.
  load_saved_look();
}

QString get_app_version() {
  const QString version = QCoreApplication::applicationVersion();
  // When the application has no version set, this fixed text is returned instead, and it then also
  // shows in the Help menu.
  return version.isEmpty() ? QStringLiteral("Version info not available") : version;
}

bool TformMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstEffects && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The key goes to move_up_or_down, and the event itself still goes on to TForm::eventFilter.
    run_guarded([this, key] { move_up_or_down(key); });
  }
  return TForm::eventFilter(watched, event);
}

void TformMain::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open and the upgrade running.
  if (!may_close_during_upgrade(StopUpgradeQuestion)) {
    event->ignore();
    return;
  }
  TForm::closeEvent(event);
}

void TformMain::FormClose() {
  // A Connect still looking for the bootloader would hold the editor open until it is done.
  StopSyncRequested = true;
  QCoreApplication::quit();
}

// The main window: menus, category and effect lists, the pedal buttons and labels.
#pragma once

#include "platform/OpenDialog.h"
#include "windows/Form.h"

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QNetworkAccessManager;
class QPushButton;
class QTimer;
class THTTPRequest;
struct THTTPResponse;

// Built entirely in its constructor, which sets every pointer member below.
class TformMain : public TForm {
  Q_OBJECT
 public:
  explicit TformMain(QWidget* parent = nullptr);

  QMenuBar* MenuBar1;
  QMenu* menuFile;
  QAction* menuLoadConfiguration;
  QAction* menuSaveConfiguration;
  QAction* menuLoadIR;
  QMenu* menuConnection;
  QAction* menuScan;
  QAction* menuConnect;
  QAction* menuDisconnect;
  QMenu* menuSettings;
  QAction* menuLiveEnable;
  // Holds the items that create_look_menu_items adds.
  QMenu* menuLook;
  QMenu* menuFirmwareUpgrade;
  // Checkable, but its check mark is set by menuFirmwareUpgradeModeClick; the click's own toggle
  // is undone before the handler runs.
  QAction* menuFirmwareUpgradeMode;
  QAction* menuStartFirmwareUpgrade;
  QMenu* menuHelp;
  QAction* menuQuickStart;
  QAction* menuSupport;
  QAction* menuAppVersion;
  QAction* menuNewAppVersion;

  QLabel* lblDeviceName;
  QLabel* lblSerialNumber;
  QLabel* lblFirmwareVersion;
  QPushButton* btnUpload;
  QLabel* lblStatus;
  QPushButton* btnOpenEffect;
  QPushButton* btnRequest;
  QPushButton* btnAssign;
  QPushButton* btnStoreSettingsOnPedal;
  QCheckBox* chkLiveRequest;
  QPushButton* btnUploadFile;
  QPushButton* btnTest;
  QCheckBox* chkFirmwareUpgradeMode;
  QLabel* lblShowNewVersion;
  QPushButton* btnGetFXInfo;
  QListWidget* lstCategory;
  QListWidget* lstEffects;
  // Ticks every 100 ms once started; each timeout calls Timer1Timer.
  QTimer* Timer1;
  // Single shot; its timeout starts the version check.
  QTimer* TimerCheckWebVersion;
  QNetworkAccessManager* NetHTTPClient1;
  THTTPRequest* NetHTTPRequest1;
  TOpenDialog OpenDialog1;

  // The creation step; the constructor runs it after setting formMain.
  void FormCreate();

  void menuLoadConfigurationClick();
  void menuSaveConfigurationClick();
  void menuLoadIRClick();
  void menuScanClick();
  void menuConnectClick();
  void menuDisconnectClick();
  void menuLiveEnableClick();
  // Sender is compared with LookItems to find the look number; a sender that matches no item
  // changes nothing.
  void menuLookClickItem(QObject* Sender);
  void menuFirmwareUpgradeModeClick();
  void menuStartFirmwareUpgradeClick();
  void menuSupportClick();

  void lstGainClick();
  void lstModulationClick();
  void lstSynthesisClick();
  void lstFilterClick();
  void lstDynamicClick();
  void lstIRClick();
  void lstOtherClick();
  void effetto_cliccato(QListWidgetItem* item);
  void move_up_or_down(int key);

  void btnUploadClick();
  void btnOpenEffectClick();
  void btnRequestClick();
  void btnAssignClick();
  void btnStoreSettingsOnPedalClick();
  void btnUploadFileClick();
  void btnTestClick();
  void chkLiveRequestChange();
  void chkFirmwareUpgradeModeChange();
  void btnGetFXInfoClick();
  void Timer1Timer();
  void checkmostrecentversiononwebsite();
  // A 200 answer sets WebVersion; any other status shows an error message.
  void WebRequestCompleted(const THTTPResponse& Response);
  void btnStartFirmwareUpgradeClick();

  void create_categories();
  void reset_min_max_array();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // While a firmware upgrade runs, closing (or quitting) asks first; "No" keeps it running.
  void closeEvent(QCloseEvent* event) override;
  // Sets StopSyncRequested and then quits the application.
  void FormClose() override;
};

// Set by TformMain's constructor before FormCreate runs.
extern TformMain* formMain;

// The device listing; with announce on it logs and shows one message per device.
void list_devices(bool announce);
// The bridge's EEPROM, dumped word by word into the log.
void read_eeprom_strings();
// The application version, or a fixed text when none is set.
QString get_app_version();

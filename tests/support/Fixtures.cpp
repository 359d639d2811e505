/*
 * Helpers behind the shared test fixtures. TemporaryHome redirects HOME to a temporary folder.
 * LinkTest gives each test a scripted desktop and a fresh console. WindowTest builds on it to
 * create and destroy the program's windows. The bridge fixtures install a scripted backend that
 * lists one device "A1" before they open it or start the program, because opening and starting
 * both look the device up through that backend. build_parameter_window fills the parameter model's
 * globals from a controls description and then builds the parameter window's controls from them.
 */
#include "support/Fixtures.h"

#include "link/D2XXUnit.h"
#include "protocol/ControlsDescription.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "windows/FXParameters.h"
#include "windows/Console.h"
#include "windows/Program.h"
#include "windows/main.h"

#include <QAction>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

TemporaryHome::TemporaryHome() {
  // XDG_CONFIG_HOME is unset so that the config location also falls back to the new HOME.
  qputenv("HOME", QFile::encodeName(dir_.path()));
  qunsetenv("XDG_CONFIG_HOME");
}

QString TemporaryHome::documents() const {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void build_parameter_window(const QStringList& description) {
  // The first three characters are hex digits. "321" gives 3 pots, 2 switches and 1 multi-switch,
  // so NumParams is 6.
  NumPots = static_cast<std::uint32_t>(HexDigitValue(description[0].mid(0, 1)));
  NumSwitches = static_cast<std::uint32_t>(HexDigitValue(description[0].mid(1, 1)));
  NumMultiSwitches = static_cast<std::uint32_t>(HexDigitValue(description[0].mid(2, 1)));
  NumParams = NumPots + NumSwitches + NumMultiSwitches;
  for (std::uint32_t i = 0; i < NumParams; ++i) {
    // Row i + 1 describes parameter i; value() yields an empty string where the description has
    // fewer rows.
    ControlLines[i] = description.value(static_cast<qsizetype>(i) + 1);
    // Addresses count up from 0x00A0, written as four hex digits.
    ParamAddresses[i] = hex_digits(0x00A0 + i, 4);
  }
  formFXParameters->show();
  formFXParameters->CreatePotControls();
  formFXParameters->CreateSwitchControls();
  formFXParameters->CreateMultiSwitchControls();
  formFXParameters->CreateAssignBoxes();
  formFXParameters->CreateSeparatorLine();
  formFXParameters->CreateReverseBoxes();
  formFXParameters->CreateMinMaxButtons();
}

void LinkTest::SetUp() {
  desktop_ = new ScriptedDesktop();
  set_desktop(desktop_);
  delete formPrint;
  new TformPrint();
}

void LinkTest::TearDown() {
  // Clears the scripted backend so the next test starts without this test's backend.
  d2xx_set_backend(nullptr);
}

QStringList LinkTest::log() const { return console_lines(); }

void WindowTest::SetUp() {
  LinkTest::SetUp();
  // The console made by LinkTest is dropped here, leaving create_windows to build the program's
  // windows.
  delete formPrint;
  formPrint = nullptr;
}

void WindowTest::start_program() {
  // Stops before any window exists if the documents folder is not inside the temporary home.
  ASSERT_TRUE(home.documents().startsWith(home.path())) << home.documents().toStdString();
  create_windows();
  started_ = true;
  // The version check timer is stopped right after creation unless the test set versionCheck.
  if (!versionCheck) formMain->TimerCheckWebVersion->stop();
}

void WindowTest::TearDown() {
  // Windows are destroyed only if start_program ran.
  if (started_) destroy_windows();
  LinkTest::TearDown();
}

void OpenLinkTest::SetUp() {
  LinkTest::SetUp();
  backend = &install_scripted_backend();
  backend->devices = {{"A1", "FT230X Basic UART"}};
  // The device list must be in place before opening, since the device is found by serial number
  // "A1".
  ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
}

void OpenBridgeWindowTest::SetUp() {
  WindowTest::SetUp();
  backend = &install_scripted_backend();
  backend->devices = {{"A1", "FT230X Basic UART"}};
  start_program();
  formMain->show();
  ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
}

void ConnectedWindowTest::SetUp() {
  WindowTest::SetUp();
  backend = &install_scripted_backend();
  backend->devices = {{"A1", "FT230X Basic UART"}};
  start_program();
  formMain->show();
  // Connect goes through the menu. The writes, purges and line steps it caused are then cleared,
  // so a test sees only its own traffic.
  formMain->menuConnect->trigger();
  backend->writes.clear();
  backend->purges.clear();
  backend->lineSteps.clear();
}


// The main window following the link: a bridge lost mid-exchange, a silent pedal on Open FX,
// labels that show driver text as it is, and start without a display.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <functional>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

namespace {

class LinkState : public ConnectedWindowTest {
 protected:
  // Scripts the Open FX reply as four lines: "R-Ivo", the effect number in decimal, then 3 and 7.
  // An effect of 0x1D is sent as "29", so the reply reads "R-Ivo\r\n29\r\n3\r\n7\r\n".
  void open_fx(int effect) {
    backend->arrivals = {QStringLiteral("R-Ivo\r\n%1\r\n3\r\n7\r\n").arg(effect).toLatin1()};
    formMain->btnOpenEffect->click();
  }
  // Open FX and a complete request, so the parameter window's controls act.
  void open_and_request() {
    open_fx(0x1D);  // Guitar Synth: 24 parameters
    // Queues 384 lines of "0" (4 × 24 + 288), which is enough for the request to finish. The
    // assertion below depends on that: the first slider is enabled only once the request has
    // completed.
    backend->arrivals = {QByteArray("0\r\n").repeated(4 * 24 + 288)};
    formMain->btnRequest->click();
    ASSERT_TRUE(PotTrackBars[0]->isEnabled());
    // Clears the messages so each test counts only the reports from its own step.
    ui().messages.clear();
  }
  // Checks the whole disconnected state at once. The label may not even say "disconnected",
  // because that word contains "connected".
  void expect_disconnected() {
    EXPECT_FALSE(formMain->lblDeviceName->text().contains("connected")) << formMain->lblDeviceName->text().toStdString();
    EXPECT_TRUE(formMain->menuScan->isEnabled());
    EXPECT_TRUE(formMain->menuConnect->isEnabled());
    EXPECT_FALSE(formMain->menuDisconnect->isEnabled());
    for (QPushButton* b : {formMain->btnUpload, formMain->btnOpenEffect, formMain->btnRequest, formMain->btnAssign,
                           formMain->btnStoreSettingsOnPedal})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(link_open());
  }
};

}  // namespace

TEST_F(LinkState, IoErrorDuringAWaitShowsTheDisconnectedStateAndAsksToConnectAgain) {
  open_and_request();
  // Every queue query from now on fails, so the wait for the request's reply meets an IO error.
  backend->alwaysStatus["GetQueueStatus"] = FT_IO_ERROR;
  // Re-enables both controls so the click takes effect. The test can then see that the
  // firmware-upgrade item, held during the request, is given back after the loss.
  formMain->btnRequest->setEnabled(true);
  formMain->menuStartFirmwareUpgrade->setEnabled(true);
  formMain->btnRequest->click();
  ASSERT_EQ(ui().messages.size(), 1) << ui().messages.join("|").toStdString();
  EXPECT_TRUE(ui().messages[0].startsWith("FT_GetQueueStatus - General IO error..."));
  EXPECT_TRUE(ui().messages[0].contains("Connect again"));
  expect_disconnected();
  EXPECT_FALSE(PotTrackBars[0]->isEnabled());
  EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled()) << "held by the request, given back";

  // Connect works again once the bridge is back.
  backend->alwaysStatus.clear();
  formMain->menuConnect->trigger();
  EXPECT_TRUE(link_open());
  EXPECT_EQ(formMain->lblDeviceName->text(), "R-Ivo connected");
  EXPECT_TRUE(formMain->btnUpload->isEnabled());
}

TEST_F(LinkState, SliderOverADeadBridgeGivesOneReportAndStops) {
  open_and_request();
  backend->alwaysStatus["Write"] = FT_IO_ERROR;
  // Counts writes from here on, so the writes made by the setup are left out.
  const int writesBefore = backend->count("Write");
  // A hundred value changes: only the first may reach the driver, and it alone produces the one
  // report.
  for (int v = 1; v <= 100; ++v) PotTrackBars[0]->setValue(v);  // a drag across the slider
  EXPECT_EQ(ui().messages.size(), 1) << ui().messages.join("|").toStdString();
  EXPECT_EQ(backend->count("Write") - writesBefore, 1) << "no write is tried on the closed link";
  expect_disconnected();
  EXPECT_FALSE(PotTrackBars[0]->isEnabled()) << "a disabled slider stops its own repeat";
}

TEST_F(LinkState, SilentPedalOnOpenFxTellsTheUserAndKeepsTheButtons) {
  // Shortens the reply wait to 50 ms so the silent pedal does not stall the test.
  ReplyDeadlineMs = 50;
  backend->arrivals.clear();
  formMain->btnOpenEffect->click();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("did not answer Open FX"));
  EXPECT_TRUE(formMain->btnOpenEffect->isEnabled());
  EXPECT_TRUE(formMain->btnUpload->isEnabled());
  EXPECT_FALSE(formFXParameters->isVisible());
}

TEST_F(LinkState, StrayBytesBeforeOpenFxAreNotReadAsItsReply) {
  // Leaves "7\r\n" waiting before the exchange begins. It must not be taken as part of the Open FX
  // reply, or the effect number would come out wrong.
  backend->queued = "7\r\n";
  open_fx(26);
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(EffectNumber, 26);
  EXPECT_EQ(PedalEffectName, "Ring Modulator");
}

TEST_F(LinkState, DriverTextIsShownAsPlainText) {
  // Driver-supplied text must show as written, never interpreted as rich text.
  for (QLabel* label : {formMain->lblDeviceName, formMain->lblSerialNumber, formMain->lblFirmwareVersion,
                        formMain->lblStatus})
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST(ProgramStart, WithoutADisplayTheEditorSaysSoAndFails) {
  QProcess editor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removes every variable Qt could use to find a display, so the editor has no platform to start
  // on.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  editor.setProcessEnvironment(env);
  editor.start(RIVO_EDITOR_PATH, {"--simulated"});
  ASSERT_TRUE(editor.waitForFinished(60000));
  EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
  // The editor must exit normally but with a failing code, and give a single readable line on
  // stderr.
  EXPECT_NE(editor.exitCode(), 0);
  const QString err = QString::fromLocal8Bit(editor.readAllStandardError()).trimmed();
  EXPECT_FALSE(err.contains('\n')) << err.toStdString();
  EXPECT_TRUE(err.contains("needs a display")) << err.toStdString();
}

TEST_F(LinkState, LossAtTheFirstPurgeOfAnExchangeLeavesConnectToComeBackWith) {
  // The four exchanges that begin with a purge; each case is run through the same loss and
  // recovery.
  const struct {
    const char* what;
    std::function<void()> press;
  } cases[] = {
      {"Open FX", [] { formMain->btnOpenEffect->click(); }},
      {"Request", [] { formMain->btnRequest->click(); }},
      {"the upload", [] { formMain->btnUpload->click(); }},
      {"Assign", [] { formMain->btnAssign->click(); }},
  };
  for (const auto& c : cases) {
    // Each pass starts from a connected window; the previous pass's reconnect makes that possible.
    open_and_request();
    formMain->btnAssign->setEnabled(true);
    formMain->menuStartFirmwareUpgrade->setEnabled(true);
    // Queues a single IO error for the next purge only, so the later Scan and Connect find the
    // driver working.
    backend->nextStatus["Purge"] = {FT_IO_ERROR};
    c.press();
    ASSERT_EQ(ui().messages.size(), 1) << c.what << ": " << ui().messages.join("|").toStdString();
    EXPECT_TRUE(ui().messages[0].contains("The connection to the pedal was lost.")) << c.what;
    expect_disconnected();
    EXPECT_TRUE(formMain->menuConnect->isEnabled()) << c.what;
    EXPECT_TRUE(formMain->menuStartFirmwareUpgrade->isEnabled()) << c.what << ": held by the exchange, given back";

    // Scan finds the bridge again and Connect brings the editor back.
    ui().messages.clear();
    // After the loss, Scan must make Connect available again; its "found" note is the one message
    // checked below.
    formMain->menuScan->trigger();
    ASSERT_TRUE(formMain->menuConnect->isEnabled()) << c.what;
    formMain->menuConnect->trigger();
    EXPECT_TRUE(link_open()) << c.what;
    EXPECT_EQ(formMain->lblDeviceName->text(), "R-Ivo connected") << c.what;
    EXPECT_TRUE(formMain->btnOpenEffect->isEnabled()) << c.what;
    EXPECT_EQ(ui().messages, QStringList{"R-Ivo found, click Connect"}) << c.what;
    ui().messages.clear();
  }
}

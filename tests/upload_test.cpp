// Upload Selected Effect through the main window, over the scripted driver.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "support/ScriptedBackend.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace {

// SetUp chooses Compressor in Dynamic, so every test has an effect chosen unless it clears one.
// log_start marks the log's size so that new_log shows only the lines this test added.
class UploadTest : public ConnectedWindowTest {
 protected:
  void SetUp() override {
    ConnectedWindowTest::SetUp();
    log_start = log().size();
    SelectedEffectName = "Compressor";
    CurrentCategory = "Dynamic";
  }
  void click_upload() { formMain->btnUpload->click(); }
  QStringList new_log() const { return log().mid(log_start); }
  // The first line of the "compressor" resource is the hex text that the written bytes are
  // compared with.
  QString compressor_image() {
    load_resource_text("compressor");
    return ResourceLines[0];
  }
  qsizetype log_start = 0;
};

}  // namespace

// Answering No must ask exactly one question, write nothing, log nothing, leave ShowLinkErrors
// false and leave the status as it was.
TEST_F(UploadTest, AnswerNoSendsNothingAndChangesNothing) {
  ShowLinkErrors = false;
  ui().answers = {YesNoAnswer::No};
  click_upload();
  EXPECT_EQ(ui().questions, QStringList{"Upload the selected effect?"});
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_TRUE(new_log().isEmpty());
  EXPECT_FALSE(ShowLinkErrors);
  EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
}

TEST_F(UploadTest, ImageGoesOutInOneWriteAndTheReplyIsShown) {
  backend->arrivals = {"Effect loaded\r\n"};
  // Moving entry 2 off its range lets the test see that a confirmed upload resets the table to 0
  // and 1023.
  MinValues[2] = 300;
  MaxValues[2] = 400;
  ui().answers = {YesNoAnswer::Other};  // any answer but No goes on
  click_upload();
  ASSERT_EQ(backend->writes.size(), 1u);
  // The 2560 hex characters of the resource go out as 1280 bytes in a single write.
  EXPECT_EQ(backend->writes[0].size(), 1280);
  EXPECT_EQ(backend->writes[0].toHex().toUpper(), compressor_image().toLatin1());
  EXPECT_EQ(formMain->lblStatus->text(), "Effect loaded\r\n");
  EXPECT_EQ(new_log(), (QStringList{"resource name: Compressor", "size: 1280", "num of bytes: 1280", "write to device",
                                    "received: Effect loaded", ""}));
  EXPECT_EQ(MinValues[2], 0u);
  EXPECT_EQ(MaxValues[2], 1023u);
  EXPECT_EQ(backend->purges, std::vector<ULONG>{FT_PURGE_RX}) << "only what was queued before the write";
}

TEST_F(UploadTest, StatusShowsAtMostSeventeenBytesOfEachRead) {
  // The first arrival is 30 bytes long; the log must show only its first 17, and the status must
  // end as the second read's text alone.
  backend->arrivals = {"0123456789abcdefghijklmnopqrst", "short"};
  click_upload();
  const QStringList received = new_log().filter("received: ");
  EXPECT_EQ(received, (QStringList{"received: 0123456789abcdefg", "received: short"}));
  EXPECT_EQ(formMain->lblStatus->text(), "short") << "never bytes an earlier read left behind";
}

TEST_F(UploadTest, ImpulseResponseCategorySendsTheSplicedImage) {
  CurrentCategory = "Impulse Response";
  // 20 hex characters make 10 bytes, hence "file content size: 10".
  IRImage = "00000A" + QString(14, 'F');
  backend->arrivals = {"ok"};
  click_upload();
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->writes[0].toHex().toUpper(), IRImage.toLatin1());
  EXPECT_EQ(new_log().first(), "file content size: 10");
  EXPECT_TRUE(new_log().filter("resource name").isEmpty());
}

TEST_F(UploadTest, RefusedImagesAreNeverSentNorAwaited) {
  // An empty image, one with the non-hex 'G', and 131074 characters (65537 bytes). Each must give
  // one message, no write and no poll, and must leave MinValues[0] at 5.
  const QString images[] = {"", "00112G", QString(2 * 65537, '0')};
  CurrentCategory = "Impulse Response";
  for (const QString& image : images) {
    ui().messages.clear();
    IRImage = image;
    MinValues[0] = 5;
    click_upload();
    EXPECT_TRUE(backend->writes.empty());
    EXPECT_EQ(ui().messages.size(), 1);
    EXPECT_EQ(backend->queueStatusCalls, 0) << "no reply is awaited";
    EXPECT_EQ(MinValues[0], 5u);
  }
}

TEST_F(UploadTest, MissingImageResourceEndsTheUploadWithItsError) {
  // No resource goes by this name, so the message must name it and nothing may be written.
  SelectedEffectName = "empty";
  click_upload();
  EXPECT_TRUE(backend->writes.empty());
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("empty"));
  EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
}

// After an upload the pedal confirmed, one it did not answer must not show that answer again.
TEST_F(UploadTest, AnUnconfirmedUploadNeverShowsAnEarlierAnswer) {
  // Each case first runs a confirmed upload so the status reads "Effect loaded\r\n", then faults
  // the second upload, which must show "Upload not confirmed" and never the earlier answer.
  struct Case {
    const char* what;
    std::function<void(ScriptedBackend&)> fault;
    QString message;  // how the message begins
    bool tableReset;
    bool stillConnected;
  };
  const Case cases[] = {
      {"silent pedal", [](ScriptedBackend&) {}, "The pedal did not answer the upload.", false, true},
      {"failing wait", [](ScriptedBackend& b) { b.alwaysStatus["GetQueueStatus"] = FT_INSUFFICIENT_RESOURCES; },
       "FT_GetQueueStatus - Insufficient resources...", false, true},
      {"link lost while waiting", [](ScriptedBackend& b) { b.alwaysStatus["GetQueueStatus"] = FT_IO_ERROR; },
       "FT_GetQueueStatus - General IO error...", false, false},
      {"link lost at the first read",
       [](ScriptedBackend& b) {
         // The reply is there, but the first read fails, which resets the table and drops the
         // link.
         b.arrivals = {"Effect loaded\r\n"};
         b.nextStatus["Read"] = {FT_IO_ERROR};
       },
       "FT_Read - General IO error...", true, false},
  };
  // Keeps the silent cases short.
  ReplyDeadlineMs = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reconnects after a case that dropped the link.
    if (!link_open()) formMain->menuConnect->trigger();
    ASSERT_TRUE(link_open());
    // Clears the last case's failing polls so that the confirmed upload goes through.
    backend->alwaysStatus.clear();
    backend->arrivals = {"Effect loaded\r\n"};
    click_upload();
    ASSERT_EQ(formMain->lblStatus->text(), "Effect loaded\r\n");
    ui().messages.clear();
    const std::size_t writes = backend->writes.size();
    MinValues[0] = 5;
    c.fault(*backend);
    click_upload();
    EXPECT_EQ(backend->writes.size(), writes + 1);
    EXPECT_EQ(formMain->lblStatus->text(), "Upload not confirmed");
    ASSERT_EQ(ui().messages.size(), 1) << ui().messages.join("|").toStdString();
    EXPECT_TRUE(ui().messages[0].startsWith(c.message)) << ui().messages[0].toStdString();
    EXPECT_EQ(MinValues[0], c.tableReset ? 0u : 5u);
    EXPECT_EQ(formMain->btnUpload->isEnabled(), c.stillConnected);
  }
}

TEST_F(UploadTest, EndlessStatusIsCutAndBinaryBytesAreEscaped) {
  // 0x01 and 0xFE must show escaped while CR LF stay as they are.
  backend->arrivals = {QByteArray("ok\x01\xfe\r\n", 6)};
  click_upload();
  EXPECT_EQ(formMain->lblStatus->text(), "ok\\x01\\xfe\r\n");
  // 100 chunks of 1000 bytes; fewer than 40 reads and one "cut" log line show that reading stops
  // early.
  for (int i = 0; i < 100; ++i) backend->arrivals.push_back(QByteArray(1000, 'z'));
  click_upload();
  EXPECT_LT(backend->count("Read"), 40);
  EXPECT_EQ(new_log().filter("upload status cut after").size(), 1);
  EXPECT_EQ(MinValues[0], 0u);
}

TEST_F(UploadTest, EventsAreDispatchedWhileTheStatusIsAwaitedAndRead) {
  // Three empty polls come first; onDispatch records the status at every dispatch.
  backend->quietPolls = 3;
  backend->arrivals = {"Effect", " loaded"};
  QStringList statusInDispatches;
  ui().onDispatch = [&] { statusInDispatches << formMain->lblStatus->text(); };
  click_upload();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(formMain->lblStatus->text(), " loaded");
  EXPECT_GE(statusInDispatches.count("Uploading..."), 3) << "while nothing has come yet";
  EXPECT_GE(statusInDispatches.count("Effect"), 1) << "between the reads";
}

TEST_F(UploadTest, AFailingWriteOrReadIsReportedAndTheUploadGoesOn) {
  struct Case {
    const char* call;
    QString message;
    QString status;
  };
  // A failed write is reported, yet the "ok" reply still arrives and shows; a failed read leaves
  // the upload unconfirmed. Both reset the table.
  const Case cases[] = {{"Write", "FT_Write - Other error ...", "ok"},
                        {"Read", "FT_Read - Other error ...", "Upload not confirmed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ui().messages.clear();
    // Drops bytes left over from the last case so they cannot reach this case's reads.
    backend->queued.clear();
    backend->arrivals = {"ok"};
    // Fails only the first call of that name; later calls fall back to FT_OK.
    backend->nextStatus[c.call] = {FT_OTHER_ERROR};
    MinValues[0] = 5;
    formMain->lblStatus->setText("Status: ");
    click_upload();
    EXPECT_EQ(ui().messages, QStringList{c.message});
    EXPECT_EQ(formMain->lblStatus->text(), c.status);
    EXPECT_EQ(MinValues[0], 0u) << "the table is reset all the same";
  }
}

TEST_F(UploadTest, AnOddCharacterAtTheEndOfTheImageIsNotSent) {
  CurrentCategory = "Impulse Response";
  // 6 + 2554 + 1 = 2561 characters; the trailing 'F' is dropped, and 2560 characters make 1280
  // bytes.
  IRImage = "000500" + QString(2554, 'A') + "F";
  ASSERT_EQ(IRImage.size(), 2561);
  backend->arrivals = {"ok"};
  click_upload();
  ASSERT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->writes[0].size(), 1280);
  EXPECT_EQ(backend->writes[0].toHex().toUpper(), IRImage.left(2560).toLatin1());
  const QStringList lines = new_log();
  EXPECT_TRUE(lines.contains("size: 1280"));
  EXPECT_TRUE(lines.contains("num of bytes: 1280"));
}

TEST_F(UploadTest, WithoutAChosenEffectTheUserIsToldWhatToChooseFirst) {
  SelectedEffectName.clear();
  // With no effect, an empty category and "Dynamic" alike must give the same message and no
  // question.
  for (const char* category : {"", "Dynamic"}) {
    SCOPED_TRACE(category);
    CurrentCategory = category;
    ui().messages.clear();
    ui().questions.clear();
    click_upload();
    ASSERT_EQ(ui().messages.size(), 1);
    EXPECT_EQ(ui().messages[0], "No effect chosen yet: choose a category and an effect first, then upload.");
    EXPECT_TRUE(ui().questions.isEmpty()) << "nothing is chosen that could be uploaded";
    EXPECT_TRUE(backend->writes.empty());
    EXPECT_EQ(formMain->lblStatus->text(), "Status: ");
  }
}

// The hidden "Upload File" button: a file of hex digits goes to the pedal as bytes and
// the pedal's answer goes to the log.
#include "link/D2XXUnit.h"
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "protocol/DebugUpload.h"
#include "support/Fixtures.h"
#include "support/PipeWithWriter.h"
#include "windows/main.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// SetUp turns ShowLinkErrors off and records the current log length, so new_log shows only what
// this test's upload adds.
class DebugUpload : public OpenBridgeWindowTest {
 protected:
  void SetUp() override {
    OpenBridgeWindowTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    ShowLinkErrors = false;
    log_start = log().size();
  }
  void TearDown() override {
    // Puts back the deadline saved at construction, because one test lowers this global and it
    // would otherwise carry over to later tests.
    ReplyDeadlineMs = deadline_;
    OpenBridgeWindowTest::TearDown();
  }

  // Each call writes into the temporary folder. A write-only QFile truncates, so reusing the
  // default name replaces the earlier content.
  QString file_with(const QByteArray& bytes, const QString& name = "dump.txt") {
    const QString path = dir_.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  void upload(const QString& path) {
    // The stubbed file dialog returns ui().files. A click with no file queued, as in the
    // cancelled-dialog test, gets no file back.
    ui().files = {path};
    formMain->btnUploadFile->click();
  }
  QStringList new_log() const { return log().mid(log_start); }

  QTemporaryDir dir_;
  qsizetype log_start = 0;
  // Captured when the fixture is constructed, before any test changes the global.
  const int deadline_ = ReplyDeadlineMs;
};

}  // namespace

TEST_F(DebugUpload, DigitsGoOutAsBytesAndTheAnswerIsLogged) {
  const QString path = file_with("0502");
  backend->arrivals = {"OK"};
  upload(path);
  EXPECT_EQ(backend->writes, std::vector<QByteArray>{QByteArray::fromHex("0502")});
  // The logged steps are the path, the file name, the text, its character count ("4"), the byte
  // count, the write and the reply.
  EXPECT_EQ(new_log(),
            (QStringList{path, "dump.txt", "0502", "4", "num of bytes: 2", "write to device", "received: OK"}));
  // The upload turns link errors back on; the cancelled-dialog test shows that they stay off when
  // no file is chosen.
  EXPECT_TRUE(ShowLinkErrors);
  EXPECT_EQ(ui().fileFilters, QStringList{QString()}) << "the dialog keeps the filter it has";
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_FALSE(exchange_running());
}

TEST_F(DebugUpload, OnlyTheConvertedBytesAreWritten) {
  const struct {
    const char* name;
    QByteArray text;
    QByteArray sent;
  } cases[] = {
      {"lower case", "a0ff1b", QByteArray::fromHex("A0FF1B")},
      {"odd count: the last digit is dropped", "A0F", QByteArray::fromHex("A0")},
      {"final line break", "0502\n", QByteArray::fromHex("0502")},
      {"a blank stops the conversion", "05 02", QByteArray::fromHex("05")},
      {"UTF-16 with its mark", QByteArray("\xFF\xFE" "0\0" "5\0", 6), QByteArray::fromHex("05")},
  };
  for (const auto& c : cases) {
    backend->writes.clear();
    backend->arrivals = {"x"};
    upload(file_with(c.text));
    EXPECT_EQ(backend->writes, std::vector<QByteArray>{c.sent}) << c.name;
  }
}

TEST_F(DebugUpload, StrayBytesArePurgedBeforeTheWrite) {
  // "stale" is already waiting when the upload starts. It must be purged from the receive side
  // before the write, so only "fresh" is logged.
  backend->queued = "stale";
  backend->arrivals = {"fresh"};
  upload(file_with("01"));
  EXPECT_TRUE(new_log().contains("received: fresh"));
  EXPECT_FALSE(new_log().join('\n').contains("stale"));
  const auto purge = std::find(backend->calls.begin(), backend->calls.end(), "Purge");
  const auto write = std::find(backend->calls.begin(), backend->calls.end(), "Write");
  ASSERT_NE(write, backend->calls.end());
  EXPECT_LT(purge, write);
  EXPECT_EQ(backend->purges, std::vector<ULONG>{FT_PURGE_RX});
}

TEST_F(DebugUpload, CancelledDialogTouchesNothing) {
  formMain->btnUploadFile->click();
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_EQ(backend->queueStatusCalls, 0);
  EXPECT_TRUE(new_log().isEmpty());
  EXPECT_FALSE(ShowLinkErrors);
}

TEST_F(DebugUpload, TooLongOrDigitlessTextIsRefusedBeforeAnythingIsWritten) {
  // With DebugUploadLimitChars at 131072, 2 characters over the limit is refused with the count in
  // characters. The much larger file is refused with its size in bytes. Both happen before any
  // queue query or write.
  upload(file_with(QByteArray(DebugUploadLimitChars + 2, 'A')));
  upload(file_with(QByteArray(4 * DebugUploadLimitChars + 8, 'A')));
  // Text that does not start with hex digits, including an empty file, gets the same refusal.
  upload(file_with("zz"));
  upload(file_with(""));
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_EQ(backend->queueStatusCalls, 0);
  EXPECT_EQ(ui().messages,
            (QStringList{"The file holds 131074 characters; at most 131072 hex digits (65536 bytes) can be sent. "
                         "Nothing was sent.",
                         "The file holds 524296 bytes; at most 131072 hex digits (65536 bytes) can be sent. Nothing "
                         "was sent.",
                         "The file does not start with hex digits; nothing was sent.",
                         "The file does not start with hex digits; nothing was sent."}));
}

TEST_F(DebugUpload, TheLargestTextGoesOutWhole) {
  backend->arrivals = {"ok"};
  // Exactly the limit, 131072 '7' digits, goes out as one write of 65536 bytes of 0x77.
  upload(file_with(QByteArray(DebugUploadLimitChars, '7')));
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->writes[0], QByteArray(65536, '\x77'));
}

TEST_F(DebugUpload, UnreadableFileIsTheErrorReport) {
  upload(dir_.path() + "/missing.txt");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Cannot read " + dir_.path() + "/missing.txt: "));
  EXPECT_TRUE(backend->writes.empty());
}

// A pipe fed by another program would hold the event loop while it is read; it is refused
// unopened, and the next upload works.
TEST_F(DebugUpload, WhatIsNotARegularFileIsRefusedUnopened) {
  const QString pipe = dir_.path() + "/pipe.txt";
  {
    // The writer lives only for this block, so the pipe exists during the first upload. The folder
    // upload after it is refused in the same way.
    PipeWithWriter writer(pipe, "0502");
    ASSERT_TRUE(writer.made());
    upload(pipe);
  }
  upload(dir_.path());
  ASSERT_EQ(ui().messages.size(), 2);
  EXPECT_EQ(ui().messages[0], "Cannot read " + pipe + ": it is a named pipe, not a regular file");
  EXPECT_EQ(ui().messages[1], "Cannot read " + dir_.path() + ": it is a folder, not a regular file");
  EXPECT_TRUE(backend->writes.empty());
  backend->arrivals = {"ok"};
  // A refused path leaves nothing behind that stops the next regular-file upload.
  upload(file_with("0502"));
  ASSERT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->writes[0], QByteArray("\x05\x02", 2));
}

TEST_F(DebugUpload, SilentPedalIsToldAfterTheDeadline) {
  // With no arrivals queued, the pedal stays silent, and the 30 ms deadline ends the wait quickly.
  ReplyDeadlineMs = 30;
  upload(file_with("0502"));
  EXPECT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(ui().messages, QStringList{"The pedal did not answer the uploaded file."});
  EXPECT_TRUE(new_log().contains("the pedal did not answer the file upload"));
  EXPECT_FALSE(exchange_running());
}

TEST_F(DebugUpload, FailingQueueQueryEndsTheWaitWithoutAReply) {
  // Every queue query fails, so the upload writes once and never reads. The failure report shows
  // because the upload switched link errors on.
  backend->alwaysStatus["GetQueueStatus"] = FT_IO_ERROR;
  backend->arrivals = {"OK"};
  upload(file_with("01"));
  EXPECT_EQ(backend->writes.size(), 1u);
  EXPECT_EQ(backend->count("Read"), 0);
  ASSERT_EQ(ui().messages.size(), 1) << "the link reports the failure, its error report being on";
  EXPECT_TRUE(ui().messages[0].contains("GetQueueStatus")) << ui().messages[0].toStdString();
}

TEST_F(DebugUpload, AnswerIsBoundedInSize) {
  // Eight 4096-byte chunks offer 32768 bytes. The logged reply bodies, each measured after its
  // 10-character "received: " prefix, must total exactly ReplyLimitBytes, and reading stops before
  // all eight chunks are taken.
  for (int k = 0; k < 8; ++k) backend->arrivals.push_back(QByteArray(4096, 'a' + k));
  upload(file_with("01"));
  qsizetype logged = 0;
  for (const QString& line : new_log())
    if (line.startsWith("received: ")) logged += line.size() - 10;
  EXPECT_EQ(logged, ReplyLimitBytes);
  const QString cut = QStringLiteral("reply cut after %1 bytes: the pedal kept sending").arg(ReplyLimitBytes);
  EXPECT_TRUE(new_log().contains(cut));
  EXPECT_LT(backend->count("Read"), 8);
}

TEST_F(DebugUpload, DoesNotStartWhileAnotherExchangeRuns) {
  // Holding another exchange open makes the button do nothing, not even open the dialog.
  ExchangeScope other;
  ui().files = {file_with("01")};
  formMain->btnUploadFile->click();
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_TRUE(ui().fileFilters.isEmpty()) << "no dialog either";
}

// Decoders of what the pedal sends, and the hex conversion every message goes through.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "platform/Guard.h"
#include "protocol/EffectInfo.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "protocol/ParameterRequest.h"
#include "protocol/Upload.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QLabel>

namespace {

// Writes each number as decimal text ending in CRLF, the form the reply decoders are given in
// these tests.
QByteArray numbers_reply(const std::vector<int>& numbers) {
  QByteArray r;
  for (int n : numbers) r += QByteArray::number(n) + "\r\n";
  return r;
}

// Narrows ints to bytes, so expected values can be written as plain numbers.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> v;
  for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

}  // namespace

// A pair that is not hex ("G3") ends the conversion, a lone last digit is dropped, max caps the
// count, and "0 12" yields nothing because its first pair holds a blank. Lower-case digits are
// read too: ff gives 0xFF.
TEST(HexText, ConversionStopsAtTheFirstPairThatIsNotTwoDigits) {
  const struct {
    QString hex;
    std::size_t max;
    std::vector<std::uint8_t> out;
  } cases[] = {
      {"0100A4", 16, bytes({0x01, 0x00, 0xA4})},
      {"ff7fe0", 16, bytes({0xFF, 0x7F, 0xE0})},
      {"0102G304", 16, bytes({0x01, 0x02})},
      {"01020", 16, bytes({0x01, 0x02})},
      {"010203", 2, bytes({0x01, 0x02})},
      {"", 16, {}},
      {"0 12", 16, {}},
  };
  for (const auto& c : cases) {
    // The buffer is zeroed, and only the n bytes the call reports are compared.
    std::uint8_t out[16] = {};
    const std::size_t n = hex_text_to_bytes(c.hex, out, c.max);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.out) << c.hex.toStdString();
  }
}

TEST(HexText, HexToTextGivesOneCharacterPerPair) {
  EXPECT_EQ(hex_to_text("414243"), "ABC");
  EXPECT_EQ(hex_to_text(""), "");
  // An odd last digit is dropped: "41424" gives "AB".
  EXPECT_EQ(hex_to_text("41424"), "AB");
}

TEST(Upload, RefusesImagesThatCannotBeSentWhole) {
  // An empty result means the image is accepted, and any text is the refusal. 2560 'A's are 1280
  // bytes. Empty input, a single digit or a pair that is not hex is refused. 65536 bytes pass and
  // 65537 are refused.
  EXPECT_TRUE(upload_refusal(QString(2560, 'A')).isEmpty());
  EXPECT_TRUE(upload_refusal(QString(2561, 'A')).isEmpty()) << "an odd last character is only dropped";
  EXPECT_FALSE(upload_refusal("").isEmpty());
  EXPECT_FALSE(upload_refusal("0").isEmpty());
  EXPECT_FALSE(upload_refusal("00112X33").isEmpty());
  EXPECT_FALSE(upload_refusal(QString(2 * 65537, '0')).isEmpty());
  EXPECT_TRUE(upload_refusal(QString(2 * 65536, '0')).isEmpty());
  // In the impulse response category the refusal names the Load IR action.
  CurrentCategory = "Impulse Response";
  EXPECT_TRUE(upload_refusal("").contains("Load IR"));
}

TEST(ParameterRequest, MessageCarriesTheParameterCount) {
  // The message is "02" followed by the count as two upper-case hex digits: 10 gives 0A and 24
  // gives 18.
  const std::pair<std::uint32_t, QString> cases[] = {{3, "0203"}, {9, "0209"}, {10, "020A"}, {16, "0210"}, {24, "0218"}};
  for (const auto& [count, text] : cases) {
    NumParams = count;
    EXPECT_EQ(parameter_request_text(), text);
  }
}

class ReplyDecoding : public LinkTest {};

// Each CRLF-ended field of one to three digits becomes a byte modulo 256, so 300 gives 44 and 256
// gives 0. Empty, four-digit, signed or lettered fields count as malformed. Text after the last
// CRLF is neither decoded nor counted, and "5\n6" yields only 6.
TEST_F(ReplyDecoding, FieldsOfOneToThreeDigitsBecomeBytesAndOthersAreMalformed) {
  const struct {
    QByteArray reply;
    std::vector<std::uint8_t> out;
    std::size_t malformed;
  } cases[] = {
      {"12\r\n255\r\n0\r\n", bytes({12, 255, 0}), 0},
      {"300\r\n256\r\n", bytes({44, 0}), 0},
      {"7\r\n\r\n9\r\n", bytes({7, 9}), 1},
      {"7\r\n1234\r\n", bytes({7}), 1},
      {"5\r\n6\r\n77", bytes({5, 6}), 0},
      {"5\n6\r\n", bytes({6}), 0},
      {"\r\n4\r\n", bytes({4}), 1},
      {"+5\r\n-1\r\n1e\r\n", {}, 3},
      // Fields far longer than a byte's digits are counted, never computed.
      {QByteArray(40, '9') + "\r\n" + QByteArray(10, '4') + "\r\n", {}, 2},
  };
  for (const auto& c : cases) {
    const DecodedParameterReply d = decode_parameter_reply(c.reply);
    EXPECT_EQ(d.numbers, c.out) << c.reply.toStdString();
    EXPECT_EQ(d.malformed, c.malformed) << c.reply.toStdString();
  }
}

TEST_F(ReplyDecoding, OnlyACompleteWellFormedReplyReplacesTheModelsReply) {
  // With no parameters a complete reply holds 288 numbers. This first parse stores one, so the
  // refusals below can be checked against it.
  NumParams = 0;  // a complete reply holds 288 numbers
  std::vector<int> full(288, 3);
  ASSERT_TRUE(parse_parameter_reply(numbers_reply(full)));
  const std::vector<std::uint8_t> kept = ReplyBytes;

  const struct {
    const char* what;
    QByteArray reply;
  } refused[] = {
      {"100 numbers", numbers_reply(std::vector<int>(100, 5))},
      {"one field of letters", numbers_reply(std::vector<int>(287, 5)) + "ab\r\n"},
      {"an empty line", numbers_reply(std::vector<int>(288, 5)) + "\r\n"},
      {"nothing", ""},
  };
  // A refused reply leaves ReplyBytes as it was and shows one message naming the 288 expected
  // numbers.
  for (const auto& c : refused) {
    ui().messages.clear();
    EXPECT_FALSE(parse_parameter_reply(c.reply)) << c.what;
    EXPECT_EQ(ReplyBytes, kept) << c.what;
    ASSERT_EQ(ui().messages.size(), 1) << c.what;
    EXPECT_TRUE(ui().messages[0].contains("of the 288 expected")) << c.what;
  }
  EXPECT_TRUE(log().contains("parameter reply refused: 100 numbers came of the 288 expected"));
  EXPECT_TRUE(log().contains("num of bytes received: 100"));

  // A longer reply is accepted and kept whole.
  std::vector<int> longer(290, 9);
  EXPECT_TRUE(parse_parameter_reply(numbers_reply(longer)));
  EXPECT_EQ(ReplyBytes.size(), 290u) << "numbers past the complete count are kept, unread";
}

using ParameterReplyReads = OpenLinkTest;

TEST_F(ParameterReplyReads, SplittingTheReplyNeverChangesTheResult) {
  // With nine parameters the reply is 4 × 9 + 288 = 324 numbers, each (i × 37) mod 256, so
  // neighbouring values differ.
  NumParams = 9;
  std::vector<int> numbers;
  for (int i = 0; i < 4 * 9 + 288; ++i) numbers.push_back((i * 37) % 256);
  const QByteArray reply = numbers_reply(numbers);
  std::vector<std::uint8_t> expected(numbers.begin(), numbers.end());

  // The chunks are fed as successive arrivals. A missing reply decodes to an empty vector, which
  // then fails the comparison.
  auto decode = [&](std::deque<QByteArray> chunks) {
    backend->arrivals = std::move(chunks);
    const auto bytes = receive_parameter_reply();
    return bytes ? decode_parameter_reply(*bytes).numbers : std::vector<std::uint8_t>();
  };
  EXPECT_EQ(decode({reply}), expected);
  // Cuts every seven bytes, and then one arrival per byte, must give the same numbers as a single
  // arrival.
  for (qsizetype cut = 1; cut < reply.size(); cut += 7)
    EXPECT_EQ(decode({reply.left(cut), reply.mid(cut)}), expected) << "cut at " << cut;
  std::deque<QByteArray> single;
  for (char c : reply) single.emplace_back(1, c);
  EXPECT_EQ(decode(single), expected);
}

TEST_F(ParameterReplyReads, ReadsPauseTenMillisecondsAndPurgeBothWays) {
  NumParams = 0;
  backend->arrivals = {"1\r\n", "2\r\n"};
  const auto reply = receive_parameter_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "1\r\n2\r\n");
  ASSERT_FALSE(ui().pauses.empty());
  // Every pause is 10 ms, and the purges come in the order transmit, then receive.
  EXPECT_EQ(ui().pauses, std::vector<int>(ui().pauses.size(), 10));
  EXPECT_EQ(backend->purges, (std::vector<ULONG>{FT_PURGE_TX, FT_PURGE_RX}));
}

TEST_F(ParameterReplyReads, ShortSilencesInsideTheReplyDoNotEndIt) {
  NumParams = 0;
  const QByteArray half = numbers_reply(std::vector<int>(144, 1));
  // Three empty reads: 30 ms without a byte, longer than the bridge's latency timer.
  backend->arrivals = {half, "", "", "", half};
  const auto reply = receive_parameter_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(decode_parameter_reply(*reply).numbers.size(), 288u);
}

TEST_F(ParameterReplyReads, CompleteReplyEndsTheReadingAtOnce) {
  NumParams = 0;
  // The trailing "7\r\n" must stay unread.
  backend->arrivals = {numbers_reply(std::vector<int>(288, 1)), "7\r\n"};
  const auto reply = receive_parameter_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(decode_parameter_reply(*reply).numbers.size(), 288u);
  EXPECT_EQ(backend->count("Read"), 1) << "nothing is read once the reply holds every number";
}

TEST_F(ParameterReplyReads, EndlessStreamIsCutAtTheBound) {
  NumParams = 0;
  // 200 arrivals of 1000 bytes with no CRLF would never complete a reply. The read stops at
  // ReplyLimitBytes within 30 reads, logs the cut once and ends with a receive purge.
  for (int i = 0; i < 200; ++i) backend->arrivals.push_back(QByteArray(1000, 'x'));
  const auto reply = receive_parameter_reply();
  ASSERT_TRUE(reply);
  EXPECT_LE(reply->size(), ReplyLimitBytes);
  EXPECT_LT(backend->count("Read"), 30);
  EXPECT_TRUE(log().filter("parameter reply cut after").size() == 1);
  EXPECT_EQ(backend->purges.back(), static_cast<ULONG>(FT_PURGE_RX));
}

TEST_F(ParameterReplyReads, FirmwareUpgradeModeReadsWithoutPauses) {
  NumParams = 0;
  // In firmware upgrade mode the same two reads happen with no pauses.
  FirmwareUpgradeMode = true;
  backend->arrivals = {"1\r\n", "2\r\n"};
  const auto reply = receive_parameter_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "1\r\n2\r\n") << "the whole reply, over both reads";
  EXPECT_TRUE(ui().pauses.empty());
  EXPECT_EQ(backend->purges, (std::vector<ULONG>{FT_PURGE_TX, FT_PURGE_RX}));
}

TEST_F(ParameterReplyReads, FailingWaitReadsAndPurgesNothing) {
  // A failing queue status ends the read at once, with no reply, no read and no purge.
  backend->nextStatus["GetQueueStatus"] = {FT_INVALID_HANDLE};
  backend->arrivals = {"1\r\n"};
  EXPECT_FALSE(receive_parameter_reply());
  EXPECT_TRUE(backend->purges.empty());
  EXPECT_EQ(backend->count("Read"), 0);
}

class EffectInfoReply : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The scripted backend is installed before start_program, so the program starts on it.
    install_scripted_backend();
    start_program();
  }
};

TEST_F(EffectInfoReply, ReadsLinesTwoToFour) {
  // The first line is skipped, and lines two to four give the effect number, effect version and
  // firmware version. The last line needs no CRLF.
  const QByteArray replies[] = {"R-Ivo\r\n26\r\n3\r\n7\r\n", "R-Ivo\r\n26\r\n3\r\n7"};
  for (const QByteArray& reply : replies) {
    EffectNumber = EffectVersion = FirmwareVersion = 0;
    parse_effect_info_reply(reply);
    EXPECT_EQ(EffectNumber, 26);
    EXPECT_EQ(EffectVersion, 3);
    EXPECT_EQ(FirmwareVersion, 7);
    EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: 7");
  }
  // The hex form has eight upper-case digits: 26 is 0000001A.
  EXPECT_EQ(log().mid(0, 4), (QStringList{"effect number DEC: 26", "effect number HEX: 0000001A", "effect version: 3",
                                          "firmware version: 7"}));
}

TEST_F(EffectInfoReply, NegativeNumberIsStoredAndLoggedInTwosComplement) {
  // A plus sign is accepted. -2 is stored as it is and logged as its 32-bit two's complement,
  // FFFFFFFE.
  parse_effect_info_reply("x\r\n-2\r\n+4\r\n9\r\n");
  EXPECT_EQ(EffectNumber, -2);
  EXPECT_EQ(EffectVersion, 4);
  EXPECT_TRUE(log().contains("effect number HEX: FFFFFFFE"));
}

TEST_F(EffectInfoReply, BadLineIsRefusedAndNothingOfTheReplyIsKept) {
  const QByteArray replies[] = {
      "R-Ivo\n26\n3\n7\n",               // LF only: line 2 is empty
      "R-Ivo\r\n26\r\n3\r\n",            // three lines
      "R-Ivo\r\n26\r\nx3\r\n7\r\n",      // letters
      "R-Ivo\r\n2147483648\r\n3\r\n7\r\n",  // beyond 32 bits
      "R-Ivo\r\n 26\r\n3\r\n7\r\n",       // a blank
      "R-Ivo\r\n+-5\r\n3\r\n7\r\n",       // two signs
      "",
  };
  // Each bad reply throws EditorError before any value, the label or the log changes, so a reply
  // is kept whole or not at all.
  for (const QByteArray& reply : replies) {
    EffectNumber = 1;
    EffectVersion = 2;
    FirmwareVersion = 3;
    formMain->lblFirmwareVersion->setText("Firmware Version: ");
    EXPECT_THROW(parse_effect_info_reply(reply), EditorError) << reply.toStdString();
    EXPECT_EQ(EffectNumber, 1);
    EXPECT_EQ(EffectVersion, 2);
    EXPECT_EQ(FirmwareVersion, 3);
    EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: ");
  }
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(EffectInfoReply, AHugeOrBinaryLineIsQuotedShortAndEscaped) {
  // The line is one million 7s plus an x, 1000001 bytes. The message quotes only a short prefix
  // with the length and stays under 200 characters.
  const QByteArray huge = "R-Ivo\r\n" + QByteArray(1000000, '7') + "x\r\n3\r\n7\r\n";
  try {
    parse_effect_info_reply(huge);
    FAIL() << "a non-integer line must be refused";
  } catch (const EditorError& e) {
    const QString text = QString::fromStdString(e.what());
    EXPECT_LT(text.size(), 200);
    EXPECT_TRUE(text.contains("... (1000001 bytes)")) << text.toStdString();
  }
  try {
    parse_effect_info_reply(QByteArray("R-Ivo\r\n2\x01\xff\r\n3\r\n7\r\n", 19));
    FAIL() << "a binary line must be refused";
  } catch (const EditorError& e) {
    // Non-printable bytes are quoted as \x escapes.
    EXPECT_EQ(QString::fromStdString(e.what()), "'2\\x01\\xff' is not a valid integer value");
  }
}

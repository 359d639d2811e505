// Decoders of what the pedal sends, and the hex conversion every message goes through.
#include "link/D2XXUnit.h"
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

QByteArray numbers_reply(const std::vector<int>& numbers) {
  QByteArray r;
  for (int n : numbers) r += QByteArray::number(n) + "\r\n";
  return r;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> v;
  for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

}  // namespace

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
    std::uint8_t out[16] = {};
    const std::size_t n = hex_text_to_bytes(c.hex, out, c.max);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.out) << c.hex.toStdString();
  }
}

TEST(HexText, HexToTextGivesOneCharacterPerPair) {
  EXPECT_EQ(hex_to_text("414243"), "ABC");
  EXPECT_EQ(hex_to_text(""), "");
  EXPECT_EQ(hex_to_text("41424"), "AB");
}

TEST(Upload, RefusesImagesThatCannotBeSentWhole) {
  EXPECT_TRUE(upload_refusal(QString(2560, 'A')).isEmpty());
  EXPECT_TRUE(upload_refusal(QString(2561, 'A')).isEmpty()) << "an odd last character is only dropped";
  EXPECT_FALSE(upload_refusal("").isEmpty());
  EXPECT_FALSE(upload_refusal("0").isEmpty());
  EXPECT_FALSE(upload_refusal("00112X33").isEmpty());
  EXPECT_FALSE(upload_refusal(QString(2 * 65537, '0')).isEmpty());
  EXPECT_TRUE(upload_refusal(QString(2 * 65536, '0')).isEmpty());
  CurrentCategory = "Impulse Response";
  EXPECT_TRUE(upload_refusal("").contains("Load IR"));
}

TEST(ParameterRequest, MessageCarriesTheParameterCount) {
  const std::pair<std::uint32_t, QString> cases[] = {{3, "0203"}, {9, "0209"}, {10, "020A"}, {16, "0210"}, {24, "0218"}};
  for (const auto& [count, text] : cases) {
    NumParams = count;
    EXPECT_EQ(parameter_request_text(), text);
  }
}

class ReplyDecoding : public LinkTest {};

TEST_F(ReplyDecoding, FieldsBecomeBytes) {
  const struct {
    QByteArray reply;
    std::vector<std::uint8_t> out;
  } cases[] = {
      {"12\r\n255\r\n0\r\n", bytes({12, 255, 0})},
      {"300\r\n256\r\n", bytes({44, 0})},
      {"7\r\n\r\n9\r\n", bytes({7, 7, 9})},
      {"7\r\n1234\r\n", bytes({7, 7})},
      {"5\r\n6\r\n77", bytes({5, 6})},
      {"5\n6\r\n", bytes({6})},
      {"\r\n4\r\n", bytes({0, 4})},
  };
  for (const auto& c : cases) {
    ReplyBytes.clear();
    parse_parameter_reply(c.reply);
    EXPECT_EQ(ReplyBytes, c.out) << c.reply.toStdString();
  }
}

TEST_F(ReplyDecoding, NothingDecodedKeepsThePreviousReply) {
  parse_parameter_reply("1\r\n2\r\n3\r\n");
  parse_parameter_reply("45");
  EXPECT_EQ(ReplyBytes, bytes({1, 2, 3}));
  parse_parameter_reply("9\r\n");
  EXPECT_EQ(ReplyBytes, bytes({9})) << "a shorter reply replaces a longer one whole";
  EXPECT_EQ(log(), (QStringList{"num of bytes received: 3", "num of bytes received: 0", "num of bytes received: 1"}));
}

using ParameterReplyReads = OpenLinkTest;

TEST_F(ParameterReplyReads, SplittingTheReplyNeverChangesTheResult) {
  std::vector<int> numbers;
  for (int i = 0; i < 4 * 9 + 288; ++i) numbers.push_back((i * 37) % 256);
  const QByteArray reply = numbers_reply(numbers);
  std::vector<std::uint8_t> expected(numbers.begin(), numbers.end());

  auto decode = [&](std::deque<QByteArray> chunks) {
    ReplyBytes.clear();
    backend->arrivals = std::move(chunks);
    receive_parameter_reply();
    return ReplyBytes;
  };
  EXPECT_EQ(decode({reply}), expected);
  for (qsizetype cut = 1; cut < reply.size(); cut += 7)
    EXPECT_EQ(decode({reply.left(cut), reply.mid(cut)}), expected) << "cut at " << cut;
  std::deque<QByteArray> single;
  for (char c : reply) single.emplace_back(1, c);
  EXPECT_EQ(decode(single), expected);
}

TEST_F(ParameterReplyReads, ReadsPauseTenMillisecondsAndPurgeBothWays) {
  backend->arrivals = {"1\r\n", "2\r\n"};
  receive_parameter_reply();
  EXPECT_EQ(ReplyBytes, bytes({1, 2}));
  EXPECT_EQ(ui().pauses, (std::vector<int>{10, 10, 10}));
  EXPECT_EQ(backend->purges, (std::vector<ULONG>{FT_PURGE_TX, FT_PURGE_RX}));
}

TEST_F(ParameterReplyReads, FirmwareUpgradeModeReadsWithoutPauses) {
  FirmwareUpgradeMode = true;
  backend->arrivals = {"1\r\n"};
  receive_parameter_reply();
  EXPECT_TRUE(ui().pauses.empty());
}

TEST_F(ParameterReplyReads, FailingWaitReadsAndPurgesNothing) {
  ReplyBytes = bytes({5});
  backend->nextStatus["GetQueueStatus"] = {FT_IO_ERROR};
  backend->arrivals = {"1\r\n"};
  receive_parameter_reply();
  EXPECT_EQ(ReplyBytes, bytes({5}));
  EXPECT_TRUE(backend->purges.empty());
  EXPECT_EQ(backend->count("Read"), 0);
}

class EffectInfoReply : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    start_program();
  }
};

TEST_F(EffectInfoReply, ReadsLinesTwoToFour) {
  const QByteArray replies[] = {"R-Ivo\r\n26\r\n3\r\n7\r\n", "R-Ivo\r\n26\r\n3\r\n7"};
  for (const QByteArray& reply : replies) {
    EffectNumber = EffectVersion = FirmwareVersion = 0;
    parse_effect_info_reply(reply);
    EXPECT_EQ(EffectNumber, 26);
    EXPECT_EQ(EffectVersion, 3);
    EXPECT_EQ(FirmwareVersion, 7);
    EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: 7");
  }
  EXPECT_EQ(log().mid(0, 4), (QStringList{"effect number DEC: 26", "effect number HEX: 0000001A", "effect version: 3",
                                          "firmware version: 7"}));
}

TEST_F(EffectInfoReply, NegativeNumberIsStoredAndLoggedInTwosComplement) {
  parse_effect_info_reply("x\r\n-2\r\n+4\r\n9\r\n");
  EXPECT_EQ(EffectNumber, -2);
  EXPECT_EQ(EffectVersion, 4);
  EXPECT_TRUE(log().contains("effect number HEX: FFFFFFFE"));
}

TEST_F(EffectInfoReply, BadLineStopsAtThatLineKeepingWhatWasRead) {
  const struct {
    QByteArray reply;
    std::int32_t number, version, firmware;
  } cases[] = {
      {"R-Ivo\n26\n3\n7\n", 1, 2, 3},                // LF only: line 2 is empty
      {"R-Ivo\r\n26\r\n3\r\n", 26, 3, 3},            // three lines
      {"R-Ivo\r\n26\r\nx3\r\n7\r\n", 26, 2, 3},      // letters
      {"R-Ivo\r\n2147483648\r\n3\r\n7\r\n", 1, 2, 3},  // beyond 32 bits
      {"R-Ivo\r\n 26\r\n3\r\n7\r\n", 1, 2, 3},       // a blank
      {"", 1, 2, 3},
  };
  for (const auto& c : cases) {
    EffectNumber = 1;
    EffectVersion = 2;
    FirmwareVersion = 3;
    formMain->lblFirmwareVersion->setText("Firmware Version: ");
    EXPECT_THROW(parse_effect_info_reply(c.reply), EditorError) << c.reply.toStdString();
    EXPECT_EQ(EffectNumber, c.number);
    EXPECT_EQ(EffectVersion, c.version);
    EXPECT_EQ(FirmwareVersion, c.firmware);
    EXPECT_EQ(formMain->lblFirmwareVersion->text(), "Firmware Version: ");
  }
  EXPECT_TRUE(log().isEmpty());
}

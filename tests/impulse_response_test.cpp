// Load IR: WAV files in the layouts audio tools write, the splice into each impulse-response
// image, the log and messages of a load, its refusals, and the upload that follows.
#include "link/D2XXUnit.h"
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/HexText.h"
#include "protocol/IRSplice.h"
#include "protocol/ImpulseResponse.h"
#include "protocol/WavFile.h"
#include "support/Fixtures.h"
#include "support/PipeWithWriter.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

namespace {

// ---- WAV files as tests write them ----

QByteArray le(std::uint32_t value, int bytes) {
  // Writes the low `bytes` bytes of value, least significant first: le(0x1234, 2) gives 34 12, and
  // -1 cast to uint32 and written in 3 bytes gives FF FF FF.
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A chunk with the pad byte that an odd size needs; `declared` overrides the size field.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<std::uint32_t> declared = {}) {
  // The size field counts the body only, never the pad byte. A 3-byte body is written with size 3
  // and followed by one zero byte, so the next chunk starts on an even offset.
  QByteArray out = QByteArray(id, 4) + le(declared.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

QByteArray riff(const QByteArray& chunks) {
  // The RIFF size covers the "WAVE" tag and every chunk, 4 + chunks.size(), but not the 8-byte
  // RIFF header itself.
  return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

enum class Encoding { Int24, Int32, Float32, Int16, Float64 };

// Int32 and Float32 fall to the default and give 32.
int bits_of(Encoding e) {
  switch (e) {
    case Encoding::Int16:
      return 16;
    case Encoding::Int24:
      return 24;
    case Encoding::Float64:
      return 64;
    default:
      return 32;
  }
}
bool is_float(Encoding e) { return e == Encoding::Float32 || e == Encoding::Float64; }

const QByteArray SubFormatTail = QByteArray::fromHex(
    "000010008000"
    "00AA00389B71");

// A 16-byte format chunk body, or the 40-byte extensible one.
QByteArray fmt_body(Encoding e, int channels, std::uint32_t rate, bool extensible) {
  // For 48000 Hz mono 24-bit, align is 1 * 24 / 8 = 3 and the byte rate is 48000 * 3 = 144000.
  const int bits = bits_of(e);
  const int align = channels * bits / 8;
  const std::uint16_t code = is_float(e) ? 3 : 1;
  QByteArray body = le(extensible ? 0xFFFE : code, 2) + le(static_cast<std::uint32_t>(channels), 2) + le(rate, 4) +
                    le(rate * static_cast<std::uint32_t>(align), 4) + le(static_cast<std::uint32_t>(align), 2) +
                    le(static_cast<std::uint32_t>(bits), 2);
  // The extension adds 24 bytes to the 16: its own size of 22, the valid bits, a channel mask (3
  // for stereo, 4 otherwise), then the format code in 4 bytes followed by the 12-byte
  // SubFormatTail.
  if (extensible)
    body += le(22, 2) + le(static_cast<std::uint32_t>(bits), 2) + le(channels == 2 ? 3 : 4, 4) + le(code, 4) +
            SubFormatTail;
  return body;
}

// Sample values as the file stores them. Integer values are given at the file's depth; a
// float file stores value / 2^23, exactly, so that its 32-bit integer equivalent has the
// value in its upper 24 bits.
QByteArray sample_bytes(Encoding e, const std::vector<std::int64_t>& values) {
  QByteArray out;
  for (const std::int64_t v : values) {
    if (e == Encoding::Float32) {
      // Dividing by 8388608 (2^23) is exact for every 24-bit value, so scaling the float to 32
      // bits gives v shifted left by 8.
      const float f = static_cast<float>(v) / 8388608.0f;
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      out += le(bits, 4);
    } else if (e == Encoding::Float64) {
      const double d = static_cast<double>(v) / 8388608.0;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      // The 8 bytes go low word first, giving the little-endian double.
      out += le(static_cast<std::uint32_t>(bits), 4) + le(static_cast<std::uint32_t>(bits >> 32), 4);
    } else {
      // Integers keep only their low bytes. At 24 bits, -1 becomes FF FF FF, and a 24-bit value
      // written as Int16 loses its top byte.
      out += le(static_cast<std::uint32_t>(v), bits_of(e) / 8);
    }
  }
  return out;
}

// The IR sample word a value gives: its upper 24 bits, sign-extended.
QString expected_word(Encoding e, std::int64_t v) {
  // A 32-bit value drops its low byte by an arithmetic shift, so 0x12345678 gives 0x123456 and a
  // negative value stays negative. 24-bit and float values already are the 24-bit word. The cast
  // to uint32 makes -1 print as FFFFFFFF.
  const std::int64_t top = (e == Encoding::Int32) ? (v >> 8) : v;
  return QStringLiteral("%1").arg(static_cast<std::uint32_t>(top), 8, 16, QChar('0')).toUpper();
}

std::vector<std::int64_t> random_values(Encoding e, int count, unsigned seed) {
  std::mt19937 gen(seed);
  // Int32 files get the full 32-bit range. Every other encoding draws from the 24-bit range, which
  // is also what the 16-bit and 64-bit refusals are fed.
  const std::int64_t lo = e == Encoding::Int32 ? INT32_MIN : -(1 << 23);
  const std::int64_t hi = e == Encoding::Int32 ? INT32_MAX : (1 << 23) - 1;
  std::uniform_int_distribution<std::int64_t> dist(lo, hi);
  std::vector<std::int64_t> values;
  // The extremes and both sides of zero first, where sign handling goes wrong.
  for (const std::int64_t v : {lo, hi, std::int64_t(0), std::int64_t(-1), std::int64_t(1), lo + 1})
    if (static_cast<int>(values.size()) < count) values.push_back(v);
  while (static_cast<int>(values.size()) < count) values.push_back(dist(gen));
  return values;
}

// The layouts the files come in.
struct Layout {
  const char* name;
  Encoding encoding;
  int channels = 1;
  bool extensible = false;
  bool fact = false;
  bool junkBefore = false;   // an odd-sized JUNK chunk between the RIFF header and "fmt "
  bool listBetween = false;  // a LIST chunk between "fmt " and "data"
  bool listAfter = false;    // a LIST chunk after "data"
};

// Chunks go in the order JUNK, "fmt ", fact, LIST, data, LIST, and each optional one is added only
// when its flag is set.
QByteArray build(const Layout& l, const QByteArray& samples, std::uint32_t rate = 48000) {
  QByteArray chunks;
  if (l.junkBefore) chunks += chunk("JUNK", QByteArray(27, '\x5A'));
  chunks += chunk("fmt ", fmt_body(l.encoding, l.channels, rate, l.extensible));
  if (l.fact) chunks += chunk("fact", le(static_cast<std::uint32_t>(samples.size()) / 4, 4));
  // The LIST body is 19 bytes, so chunk adds a pad byte and the data chunk starts at an even
  // offset.
  if (l.listBetween) chunks += chunk("LIST", "INFOISFT" + le(7, 4) + QByteArray("rivo-t\0", 7));
  chunks += chunk("data", samples);
  if (l.listAfter) chunks += chunk("LIST", QByteArray(64, '\x11'));
  return riff(chunks);
}

const Layout Layouts[] = {
    {"plain 24-bit", Encoding::Int24},
    {"plain 32-bit", Encoding::Int32},
    {"extensible 24-bit with fact", Encoding::Int24, 1, true, true},
    {"extensible 32-bit with fact", Encoding::Int32, 1, true, true},
    {"IEEE float", Encoding::Float32},
    {"extensible float with fact", Encoding::Float32, 1, true, true},
    {"JUNK before the format chunk", Encoding::Int24, 1, false, false, true},
    {"LIST between format and data and after data", Encoding::Int32, 1, false, false, false, true, true},
    {"stereo 24-bit", Encoding::Int24, 2},
    {"stereo extensible float, JUNK and LISTs", Encoding::Float32, 2, true, true, true, true, true},
};

QString stock_image(int row) {
  // Both loads replace ResourceLines. The effect's name is read from the first load before the
  // second runs, and the image is the first line of the effect's resource. A caller that needs the
  // category's names afterwards must load them again.
  load_resource_text("impulse_response");
  load_resource_text(effect_resource_name(ResourceLines.at(row)));
  return ResourceLines.value(0);
}

// What the fixed-offset reading gives for a file in its own layout: the RIFF header kept,
// everything up to the first format chunk dropped, samples from offset 44 to the file's end.
QString fixed_offset_image(const QByteArray& file, int row) {
  // In the canonical header, hex digit 68 is byte 34, the bits-per-sample field, and digit 88 is
  // byte 44, where the samples start.
  const QString hex = bytes_to_hex_text(file);
  // Keeps the 12-byte RIFF header (24 digits) and drops what precedes the first format chunk,
  // which changes only a file with a chunk in front of that one.
  const QString cut = hex.left(24) + hex.mid(hex.indexOf("666D7420"));
  const int bits = cut.mid(68, 4).left(2).toInt(nullptr, 16);  // low byte of bits per sample
  const int digits = bits == 24 ? 6 : 8;
  const IREffectRow& r = IREffectTable[static_cast<std::size_t>(row)];
  // Takes valuesTaken values from offset 44 on, whatever chunk boundary lies in between.
  QString remaining = cut.mid(88, digits * r.valuesTaken);
  QString words;
  for (int i = 0; i < r.slotWords; ++i) {
    const QString v = remaining.left(digits);
    remaining.remove(0, digits);
    // b3 is the most significant byte of the little-endian value, and for a 32-bit value the
    // lowest byte is skipped. The sign byte follows b3's top bit, so 00 00 80 gives FF800000.
    const QString b3 = v.mid(digits - 2, 2), b2 = v.mid(digits - 4, 2), b1 = v.mid(digits - 6, 2);
    words += (b3.toInt(nullptr, 16) >= 0x80 ? "FF" : "00") + b3 + b2 + b1;
  }
  const QString image = stock_image(row);
  // For row 0 the head is 460 digits and the words are 8 * 882 = 7056 digits, ending at 7516 =
  // tail() - 1, so the splice keeps the image's 18944 digits.
  return image.left(r.head) + words + image.mid(r.tail() - 1);
}

// ---- pure parts ----

TEST(IRSampleWords, TakeTheUpperTwentyFourBitsSignExtended) {
  struct Case {
    const char* hex;
    int bits;
    const char* word;
  };
  // Bytes are little-endian: "010203" is 0x030201, and "12345678" at 32 bits is 0x78563412, whose
  // upper 24 bits give 00785634. Lowercase hex is accepted.
  const Case cases[] = {
      {"000080", 24, "FF800000"},   {"FFFF7F", 24, "007FFFFF"},   {"FFFFFF", 24, "FFFFFFFF"},
      {"000000", 24, "00000000"},   {"010203", 24, "00030201"},   {"12345678", 32, "00785634"},
      {"00000080", 32, "FF800000"}, {"FF00FF7F", 32, "007FFF00"}, {"abcdef80", 32, "FF80EFCD"},
  };
  for (const Case& c : cases) EXPECT_EQ(ir_sample_words(c.hex, c.bits, 1), c.word) << c.hex;
  EXPECT_EQ(ir_sample_words("000080FFFF7F0102", 24, 2), "FF800000007FFFFF") << "values past the count are ignored";
  // Two 24-bit values need 12 hex digits, so 10 are too few. A non-hex digit is refused as well.
  EXPECT_THROW(ir_sample_words("000080FFFF", 24, 2), EditorError);
  EXPECT_THROW(ir_sample_words("0000G0", 24, 1), EditorError);
}

TEST(FloatSamples, ScaleToFullScaleRoundAndClip) {
  const float tick = 1.0f / 2147483648.0f;  // one step of a 32-bit integer file
  struct Case {
    float value;
    std::int32_t sample;
  };
  // The value is scaled by 2^31, rounded half away from zero (2.5 ticks gives 3, -1.5 gives -2),
  // and clipped to the int32 range. NaN gives 0.
  const Case cases[] = {
      {0.0f, 0},
      {0.5f, 1 << 30},
      {-0.5f, -(1 << 30)},
      {-1.0f, INT32_MIN},
      {1.0f, INT32_MAX},  // full scale is one step past the largest integer
      {3.0f, INT32_MAX},
      {-7.5f, INT32_MIN},
      {std::numeric_limits<float>::infinity(), INT32_MAX},
      {-std::numeric_limits<float>::infinity(), INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1.5f * tick, 2},
      {1.25f * tick, 1},
      {-1.5f * tick, -2},
      {2.5f * tick, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(float_to_int32_sample(c.value), c.sample) << c.value;
}

TEST(ReadWav, FindsTheChunksInEveryLayout) {
  for (const Layout& l : Layouts) {
    const QByteArray samples = sample_bytes(l.encoding, random_values(l.encoding, 10, 1));
    const QByteArray file = build(l, samples, 44100);
    const WavReadResult r = read_wav(file);
    ASSERT_TRUE(r.ok()) << l.name << ": " << r.error.toStdString();
    // An extensible format chunk is 40 bytes and reports format 0xFFFE, yet its sample format is
    // still told apart as float or integer.
    EXPECT_EQ(r.wav.formatChunkSize, l.extensible ? 40u : 16u) << l.name;
    EXPECT_EQ(r.wav.audioFormat, l.extensible ? 0xFFFE : is_float(l.encoding) ? 3 : 1) << l.name;
    EXPECT_EQ(r.wav.sampleFormat, is_float(l.encoding) ? WavSampleFormat::Float : WavSampleFormat::Integer) << l.name;
    EXPECT_EQ(r.wav.channels, l.channels) << l.name;
    EXPECT_EQ(r.wav.sampleRate, 44100u) << l.name;
    EXPECT_EQ(r.wav.bitsPerSample, bits_of(l.encoding)) << l.name;
    EXPECT_EQ(r.wav.firstChunkId, l.junkBefore ? "JUNK" : "fmt ") << l.name;
    EXPECT_EQ(r.wav.dataSize, static_cast<std::uint32_t>(samples.size())) << l.name;
    // dataOffset and dataLength point at exactly the sample bytes, whatever chunks come before or
    // after them.
    EXPECT_EQ(file.mid(r.wav.dataOffset, r.wav.dataLength), samples) << l.name;
  }
}

TEST(ReadWav, ChunksInAnyOrderAndOddSizesArePaddedOver) {
  const QByteArray samples = sample_bytes(Encoding::Int24, {1, 2, 3});  // 9 bytes: odd
  // The data chunk comes first and the format chunk last. Both "ab c" and the 9-byte data carry a
  // pad byte that the reader must step over.
  const QByteArray file =
      riff(chunk("data", samples) + chunk("ab c", "123") + chunk("fmt ", fmt_body(Encoding::Int24, 1, 8000, false)));
  const WavReadResult r = read_wav(file);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.wav.dataLength, 9);
  // 9 bytes of mono 24-bit audio are 9 / 3 = 3 values.
  EXPECT_EQ(wav_sample_count(r.wav), 3);
  EXPECT_EQ(r.wav.sampleRate, 8000u);
}

TEST(ReadWav, TheDataChunkEndsAtItsSizeOrAtTheFilesEnd) {
  const Layout plain{"plain", Encoding::Int24};
  // A data size past the file's end (a truncated copy) takes what is there.
  QByteArray cut = build(plain, sample_bytes(Encoding::Int24, {1, 2, 3, 4}));
  // Four 24-bit values are 12 bytes. Chopping 4 leaves 8, while the chunk's size field still says
  // 12.
  cut.chop(4);
  WavReadResult r = read_wav(cut);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.wav.dataSize, 12u);
  EXPECT_EQ(r.wav.dataLength, 8);
  EXPECT_EQ(wav_sample_count(r.wav), 2) << "only whole values count";
  // A size of 0xFFFFFFFF neither wraps the walk nor reaches past the file.
  r = read_wav(riff(chunk("fmt ", fmt_body(Encoding::Int24, 1, 8000, false)) + chunk("data", "abcdef", 0xFFFFFFFFu)));
  ASSERT_TRUE(r.ok());
  // The length stops at the 6 bytes that are there.
  EXPECT_EQ(r.wav.dataLength, 6);
}

TEST(ReadWav, NamesWhatIsWrong) {
  const QByteArray fmt = chunk("fmt ", fmt_body(Encoding::Int24, 1, 48000, false));
  struct Case {
    const char* what;
    QByteArray file;
    const char* error;
  };
  // Each file fails at a different step, and the error names that step. The cut-off file holds the
  // 12-byte header, the 8-byte chunk header and 10 of the 16 format bytes.
  const Case cases[] = {
      {"empty", QByteArray(), "not a WAV file"},
      {"RIFF without WAVE", "RIFF\4\0\0\0AVI " + fmt, "not a WAV file"},
      {"no format chunk", riff(chunk("data", "abcdef")), "no format chunk"},
      {"no data chunk", riff(fmt + chunk("LIST", "abcd")), "no data chunk"},
      {"short format chunk", riff(chunk("fmt ", QByteArray(14, '\1')) + chunk("data", "abc")),
       "format chunk is too short"},
      {"format chunk cut off", riff(fmt).left(30), "ends inside its format chunk"},
      {"header only", riff(QByteArray()), "no format chunk"},
  };
  for (const Case& c : cases) {
    const WavReadResult r = read_wav(c.file);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.error.contains(c.error)) << c.what << ": " << r.error.toStdString();
  }
}

TEST(IREffectTable, DescribesTheStockImages) {
  load_resource_text("impulse_response");
  ASSERT_EQ(ResourceLines.size(), 4);
  for (int row = 0; row < 4; ++row) {
    const IREffectRow& r = IREffectTable[static_cast<std::size_t>(row)];
    const QString image = stock_image(row);
    // Image lengths are counted in hex digits, two per byte.
    EXPECT_EQ(image.size(), r.imageLength) << row;
    // Digit 70 is byte 35 of the image.
    EXPECT_EQ(image.mid(70, 4).toInt(nullptr, 16), r.effectNumber) << "the image's own effect number";
    EXPECT_EQ(image.mid(r.head, 8), "FF800000") << "the slot starts right after the head";
    QString slot = "FF800000" + QString(8 * (r.slotWords - 1), '0');
    // In rows 0 and 3, the word at index 881 differs from the rest of the slot.
    if (row == 0 || row == 3) slot.replace(8 * 881, 8, "FF800347");
    EXPECT_EQ(image.mid(r.head, 8 * r.slotWords), slot) << row;
  }
  // stock_image left the last effect's resource in ResourceLines, so the category names are loaded
  // again before the lookups.
  load_resource_text("impulse_response");
  // A name from the category list gives a pointer into IREffectTable; any other name gives
  // nullptr.
  EXPECT_EQ(ir_effect_row(ResourceLines, ResourceLines[2]), &IREffectTable[2]);
  EXPECT_EQ(ir_effect_row(ResourceLines, ResourceLines[2].toLower()), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(ir_effect_row(ResourceLines, "Overdrive"), nullptr);
}

TEST(IREffectTable, HoldsTheNumbersOfTheFourStockImages) {
  struct Row {
    int effectNumber;
    qsizetype imageLength, head;
    int slotWords, valuesTaken;
    qsizetype tail;
  };
  // Rows 1 and 2 take 773 values from the file but have room for only 703 words, while rows 0 and
  // 3 take exactly what their slot holds. Each tail is head + 8 * slotWords + 1, for example 460 +
  // 7056 + 1 = 7517.
  const Row rows[] = {
      {0x27, 18944, 460, 882, 882, 7517},
      {0x29, 16896, 724, 703, 773, 6349},
      {0x2A, 16640, 740, 703, 773, 6365},
      {0x2B, 18176, 460, 912, 912, 7757},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const IREffectRow& r = IREffectTable[i];
    EXPECT_EQ(r.effectNumber, rows[i].effectNumber);
    EXPECT_EQ(r.imageLength, rows[i].imageLength);
    EXPECT_EQ(r.head, rows[i].head);
    EXPECT_EQ(r.slotWords, rows[i].slotWords);
    EXPECT_EQ(r.valuesTaken, rows[i].valuesTaken);
    EXPECT_EQ(r.tail(), rows[i].tail);
  }
}

TEST(SpliceIRImage, RefusesAnImageOrWordsOfAnotherLength) {
  const IREffectRow& r = IREffectTable[0];
  const QString words(8 * r.slotWords, 'A');
  // An image two digits short of the stock length is refused, and so are words of 16 digits
  // against 882 slot words.
  EXPECT_THROW(splice_ir_image(QString(r.imageLength - 2, '0'), r, words), EditorError);
  EXPECT_THROW(splice_ir_image(QString(r.imageLength, '0'), r, words.left(16)), EditorError);
}

// ---- the load through the main window ----

class LoadIRTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    start_program();
    formMain->show();
    // The temporary folder holds every file a test writes.
    ASSERT_TRUE(dir.isValid());
  }

  static void click_line(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr);
    // The item is scrolled into view first, since a click at a rectangle outside the viewport
    // would miss it.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }

  // The user's way to an effect of the category: the category, then its line.
  void select_ir_effect(int row) {
    // The effects of category row 5 line up with IREffectTable, so row i of lstEffects is table
    // row i.
    click_line(formMain->lstCategory, 5);
    click_line(formMain->lstEffects, row);
    ASSERT_TRUE(formMain->menuLoadIR->isEnabled());
    // Clearing the messages the selection raised leaves each check seeing only the load's
    // messages.
    ui().messages.clear();
  }

  QString write(const QByteArray& bytes, const QString& name = "ir.wav") {
    // The path is returned even when the file cannot be opened; the EXPECT records that failure.
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }

  // Picks the file in the dialog and runs Load IR; returns the log lines of the load.
  QStringList load(const QString& path) {
    const qsizetype start = log().size();
    // The queued path is what the scripted dialog returns. With nothing queued the dialog is
    // cancelled, as CancellingTheDialogDoesNothing shows.
    ui().files.push_back(path);
    formMain->menuLoadIR->trigger();
    return log().mid(start);
  }

  QTemporaryDir dir;
};

TEST_F(LoadIRTest, AFileInTheFixedLayoutGivesTheImageAndEveryLogLine) {
  select_ir_effect(0);
  const IREffectRow& r = IREffectTable[0];
  // The file carries 26 values more than the slot holds, so both the fixed-offset reading and the
  // load find enough samples.
  const std::vector<std::int64_t> values = random_values(Encoding::Int24, r.slotWords + 26, 7);
  const QByteArray samples = sample_bytes(Encoding::Int24, values);
  const QByteArray file = build({"plain", Encoding::Int24}, samples, 44100);
  const QString path = write(file, "room.wav");

  const QStringList lines = load(path);

  QStringList words;
  for (int i = 0; i < r.slotWords; ++i) words << expected_word(Encoding::Int24, values[static_cast<std::size_t>(i)]);
  const QString image = stock_image(0);
  // The head is 460 digits and the slot 882 words, so the stock image resumes at digit 460 + 7056
  // = 7516.
  const QString expectedImage = image.left(460) + words.join("") + image.mid(7516);
  EXPECT_EQ(IRImage, expectedImage);
  EXPECT_EQ(IRImage, fixed_offset_image(file, 0));
  EXPECT_EQ(IRImage.size(), 18944);

  // The load logs the path, the name, the size and the whole file as hex, then each header field
  // under its logged label. The RIFF size is the file size less 8 and the byte rate is 44100 * 3 =
  // 132300. Then come the audio bytes and the first 3 * valuesTaken sample bytes.
  QStringList expected = {path,
                          "room.wav",
                          QString::number(file.size()),
                          QString::fromLatin1(file.toHex().toUpper()),
                          "ID: RIFF",
                          QStringLiteral("chunk size: %1").arg(file.size() - 8),
                          "Subchunk ID: fmt ",
                          "Subchink size: 16",
                          "Audio format: 1",
                          "Num_of_channels: 1",
                          "Sample_Rate: 44100",
                          "Byte_Rate: 132300",
                          "Block align: 3",
                          "Bits_per_sample: 24",
                          QStringLiteral("subchunk2size: %1").arg(samples.size()),
                          "Audio data: " + QString::fromLatin1(samples.toHex().toUpper()),
                          "irdata: " + QString::fromLatin1(samples.left(3 * r.valuesTaken).toHex().toUpper())};
  // After the raw samples come one log line per slot word, the words joined on one line, and the
  // finished image.
  expected << words << "irdata swapped endianess: " + words.join("") << expectedImage;
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ui().messages, QStringList{"Selected file data:\nName: room.wav\nSize: " + QString::number(file.size()) +
                                       "\nSample rate: 44100\nBits per sample: 24"});
  EXPECT_EQ(ui().fileFilters, QStringList{"Wave Files (*.wav)|*.wav"});
  // The dialog is given the filter at index 1.
  EXPECT_EQ(ui().fileFilterIndexes, std::vector<int>{1});
  EXPECT_EQ(formMain->OpenDialog1.Filter, "Wave Files (*.wav)|*.wav") << "the dialog keeps the filter";
}

TEST_F(LoadIRTest, EveryLayoutSplicesItsSamplesIntoEveryRow) {
  for (int row = 0; row < 4; ++row) {
    select_ir_effect(row);
    const IREffectRow& r = IREffectTable[static_cast<std::size_t>(row)];
    const QString image = stock_image(row);
    for (const Layout& l : Layouts) {
      SCOPED_TRACE(std::string(l.name) + ", row " + std::to_string(row + 1));
      // The seed is the row, so every layout within a row is fed the same values, 40 more than the
      // row takes.
      const std::vector<std::int64_t> values =
          random_values(l.encoding, r.valuesTaken + 40, static_cast<unsigned>(row));
      const QByteArray file = build(l, sample_bytes(l.encoding, values));
      const QStringList lines = load(write(file));
      ASSERT_EQ(ui().messages.size(), 1) << ui().messages.join(" | ").toStdString();
      ui().messages.clear();

      ASSERT_EQ(IRImage.size(), r.imageLength);
      EXPECT_EQ(IRImage.left(r.head), image.left(r.head));
      EXPECT_EQ(IRImage.mid(r.tail() - 1), image.mid(r.tail() - 1));
      for (int i = 0; i < r.slotWords; ++i)
        ASSERT_EQ(IRImage.mid(r.head + 8 * i, 8), expected_word(l.encoding, values[static_cast<std::size_t>(i)]))
            << "word " << i;
      // The irdata line holds 6 hex digits per value for 24-bit files and 8 for 32-bit integer and
      // float files, after the 8-character "irdata: ".
      const QString irdata = lines.filter(QRegularExpression("^irdata: ")).value(0);
      EXPECT_EQ(irdata.size(), 8 + (l.encoding == Encoding::Int24 ? 6 : 8) * r.valuesTaken);
      // The comparison is made only for plain integer layouts, where the samples sit at offset 44
      // as integers.
      if (!l.extensible && !l.junkBefore && !l.listBetween && l.encoding != Encoding::Float32 && !l.listAfter) {
        EXPECT_EQ(IRImage, fixed_offset_image(file, row));
      }
    }
  }
}

TEST_F(LoadIRTest, RowsTwoAndThreeLogSeventyValuesMoreThanTheImageTakes) {
  for (const int row : {1, 2}) {
    SCOPED_TRACE(row + 1);
    select_ir_effect(row);
    // 800 values cover the 773 these rows take.
    const std::vector<std::int64_t> values = random_values(Encoding::Int24, 800, 11);
    const QByteArray samples = sample_bytes(Encoding::Int24, values);
    const QStringList lines = load(write(build({"plain", Encoding::Int24}, samples)));
    const qsizetype irdata = lines.indexOf(QRegularExpression("irdata: .*"));
    const qsizetype swapped = lines.indexOf(QRegularExpression("irdata swapped endianess: .*"));
    ASSERT_GE(irdata, 0);
    // 773 values are logged, 70 more than the 703 slot words.
    EXPECT_EQ(lines[irdata], "irdata: " + QString::fromLatin1(samples.left(3 * 773).toHex().toUpper()));
    EXPECT_EQ(swapped - irdata - 1, 703) << "one line per word that reaches the image";
    // The joined line is the 26-character label followed by 703 words of 8 digits.
    EXPECT_EQ(lines[swapped].size(), 26 + 8 * 703);
    // Line irdata + 703 is the last word line, made from values[702].
    EXPECT_EQ(lines[irdata + 703], expected_word(Encoding::Int24, values[702]));
  }
}

TEST_F(LoadIRTest, WhatIsNotARegularFileIsRefusedUnopenedAndTheNextLoadWorks) {
  select_ir_effect(0);
  const QByteArray good =
      build({"plain", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 900, 4)));
  // A pipe with a writer ready to hand it a good file: opened, it would be read to its end.
  const QString pipe = dir.filePath("pipe.wav");
  std::optional<PipeWithWriter> writer(std::in_place, pipe, good);
  ASSERT_TRUE(writer->made());
  // The folder's name ends in .wav, so the name alone does not tell it from a WAV file.
  const QString folder = dir.filePath("folder.wav");
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    QString path;
    QString message;
  };
  // Each message names the file by its last path component, "zero" for /dev/zero, and says what
  // kind of file it is.
  const Case cases[] = {
      {pipe, "Cannot load \"pipe.wav\": it is a named pipe, not a regular file. The impulse response was not changed."},
      {"/dev/zero", "Cannot load \"zero\": it is a device, not a regular file. The impulse response was not changed."},
      {folder, "Cannot load \"folder.wav\": it is a folder, not a regular file. The impulse response was not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    IRImage = "KEPT";
    ui().messages.clear();
    // Only two lines appear, because the path and the name are logged before the kind of file is
    // checked.
    EXPECT_EQ(load(c.path).size(), 2) << "the path and the name, nothing read";
    EXPECT_EQ(ui().messages, QStringList{c.message});
    EXPECT_EQ(IRImage, "KEPT");
  }
  writer.reset();

  ui().messages.clear();
  load(write(good, "good.wav"));
  // After the refusals, a regular file loads as usual and the image matches the fixed-offset
  // reading.
  EXPECT_EQ(IRImage, fixed_offset_image(good, 0));
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Selected file data:\nName: good.wav\n")) << ui().messages[0].toStdString();
}

TEST_F(LoadIRTest, TheLogKeepsTheBytesOfTheLastFileOnly) {
  select_ir_effect(0);
  // 1000 24-bit values are 3000 sample bytes, so with its 44-byte header the first file is 3044
  // bytes.
  const QByteArray first =
      build({"plain", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 1000, 1)));
  const QByteArray second =
      build({"plain", Encoding::Int32}, sample_bytes(Encoding::Int32, random_values(Encoding::Int32, 900, 2)));
  const qsizetype start = log().size();
  load(write(first, "first.wav"));
  const qsizetype between = log().size();
  load(write(second, "second.wav"));
  const QStringList firstLines = log().mid(start, between - start);
  const QStringList secondLines = log().mid(between);
  // The whole-file line and the "Audio data: " line of the first load now give only sizes.
  ASSERT_GT(firstLines.size(), 16);
  // Index 3 is the whole-file hex line and index 15 the "Audio data: " line. After the second
  // load, both lines of the first load are replaced by a note giving the byte count.
  EXPECT_EQ(firstLines[3],
            QStringLiteral("[%1 bytes as hex, no longer kept: the log keeps only the last file's bytes]").arg(3044));
  EXPECT_EQ(firstLines[15],
            QStringLiteral("Audio data: [%1 bytes as hex, no longer kept: the log keeps only the last file's bytes]")
                .arg(3000));
  // The size line, index 2, is kept as it was.
  EXPECT_EQ(firstLines[2], "3044");
  EXPECT_TRUE(firstLines[16].startsWith("irdata: ")) << "the lines around them stay";
  EXPECT_EQ(secondLines[3], QString::fromLatin1(second.toHex().toUpper()));
  // The second file's audio bytes start at offset 44, the size of its plain header.
  EXPECT_EQ(secondLines[15], "Audio data: " + QString::fromLatin1(second.mid(44).toHex().toUpper()));
}

TEST_F(LoadIRTest, StereoValuesAlternateBetweenTheChannels) {
  select_ir_effect(1);
  const int n = IREffectTable[1].valuesTaken;
  std::vector<std::int64_t> values;
  // i = 0, 1, 2, 3 gives 1, -1, 2, -2, so the file interleaves the left and right values.
  for (int i = 0; i < n; ++i) values.push_back(i % 2 ? -(i / 2 + 1) : i / 2 + 1);  // left 1, 2, ...; right -1, -2, ...
  load(write(build({"stereo", Encoding::Int24, 2}, sample_bytes(Encoding::Int24, values))));
  // Row 1's slot starts at digit 724, and its words follow the file's order with neither channel
  // dropped.
  EXPECT_EQ(IRImage.mid(724, 32), "00000001FFFFFFFF00000002FFFFFFFE");
}

TEST_F(LoadIRTest, AJunkChunkBeforeTheFormatIsNamedInTheLog) {
  select_ir_effect(3);
  const QByteArray file = build({"junk", Encoding::Int24, 1, false, false, true},
                                sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 912, 3)));
  const QStringList lines = load(write(file));
  // The log names the first chunk, JUNK, while the size it logs is the format chunk's 16.
  EXPECT_TRUE(lines.contains("Subchunk ID: JUNK"));
  EXPECT_TRUE(lines.contains("Subchink size: 16"));
  // The load finds the samples past the JUNK chunk, just as the fixed-offset reading does once it
  // cuts everything before the format chunk.
  EXPECT_EQ(IRImage, fixed_offset_image(file, 3));
}

TEST_F(LoadIRTest, DataStopsAtItsChunkNotAtTheFilesEnd) {
  select_ir_effect(1);
  const IREffectRow& r = IREffectTable[1];
  // Exactly N values, then a LIST that a read to the file's end would take for more.
  const Layout l{"list after", Encoding::Int24, 1, false, false, false, false, true};
  // These are 703 values, fewer than the 773 the row would log.
  const std::vector<std::int64_t> values = random_values(Encoding::Int24, r.slotWords, 5);
  const QStringList lines = load(write(build(l, sample_bytes(Encoding::Int24, values))));
  // The irdata line stops at 703 values although the row asks for 773, so the LIST bytes after the
  // data are not read as samples.
  EXPECT_EQ(lines.filter(QRegularExpression("^irdata: ")).value(0).size(), 8 + 6 * r.slotWords);
  // The slot's last word is the file's last value.
  EXPECT_EQ(IRImage.mid(r.head + 8 * (r.slotWords - 1), 8), expected_word(Encoding::Int24, values.back()));
}

TEST_F(LoadIRTest, FilesThatCannotBeSplicedSayWhyAndKeepTheImage) {
  select_ir_effect(0);
  const int n = IREffectTable[0].slotWords;
  const QByteArray fmt = chunk("fmt ", fmt_body(Encoding::Int24, 1, 48000, false));
  // 882 values are 2646 bytes. Chopping 2 leaves 2644 bytes: 881 whole values and part of one, one
  // value short of the slot.
  QByteArray truncated =
      build({"plain", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, n, 1)));
  truncated.chop(2);
  struct Case {
    const char* what;
    QByteArray file;
    const char* reason;
  };
  // The truncated file and the file with 881 values before a LIST both fall one value short. Each
  // other file fails in reading with the reason given.
  const Case cases[] = {
      {"truncated", truncated, "881 whole sample values"},
      {"too few in the data chunk, a LIST after it",
       build({"l", Encoding::Int24, 1, false, false, false, false, true},
             sample_bytes(Encoding::Int24, random_values(Encoding::Int24, n - 1, 1))),
       "881 whole sample values"},
      {"no data chunk", riff(fmt + chunk("LIST", QByteArray(3000, 'x'))), "no data chunk"},
      {"no format chunk", riff(chunk("data", QByteArray(3000, 'x'))), "no format chunk"},
      {"too short", riff(fmt).left(20), "ends inside its format chunk"},
      {"not a WAV file", QByteArray("hello"), "not a WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IRImage = "KEPT";
    ui().messages.clear();
    load(write(c.file, "bad file.wav"));
    EXPECT_EQ(IRImage, "KEPT");
    ASSERT_EQ(ui().messages.size(), 1);
    EXPECT_TRUE(ui().messages[0].contains("\"bad file.wav\"")) << ui().messages[0].toStdString();
    EXPECT_TRUE(ui().messages[0].contains(c.reason)) << ui().messages[0].toStdString();
  }
  ui().messages.clear();
  // A path with no file behind it is refused with a read error, and the image is left as it was.
  load(dir.filePath("missing.wav"));
  EXPECT_EQ(IRImage, "KEPT");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("\"missing.wav\": it cannot be read")) << ui().messages[0].toStdString();
}

TEST_F(LoadIRTest, AFileOverSixtyFourMebibytesIsRefusedUnread) {
  select_ir_effect(0);
  const QString path = dir.filePath("huge.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(build({"plain", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 900, 1))));
  // MaxIRFileBytes + 1 is the 67108865 bytes the message quotes.
  ASSERT_TRUE(file.resize(MaxIRFileBytes + 1));  // sparse: nothing is written
  file.close();
  IRImage = "KEPT";
  const QStringList lines = load(path);
  EXPECT_EQ(IRImage, "KEPT");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].contains("\"huge.wav\"")) << ui().messages[0].toStdString();
  EXPECT_TRUE(ui().messages[0].contains("67108865 bytes")) << ui().messages[0].toStdString();
  // The size is checked before any byte is read.
  EXPECT_EQ(lines, (QStringList{path, "huge.wav"})) << "nothing read, nothing logged as hex";
}

TEST_F(LoadIRTest, OtherBitDepthsAreRefusedWithTheFileDataAndChangeNothing) {
  select_ir_effect(0);
  const QByteArray plain24 =
      build({"depth", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 1000, 2)));
  // A fixed-layout 24-bit file whose bits-per-sample field (offset 34) says otherwise.
  const auto with_bits = [&](std::uint32_t bits) { return plain24.left(34) + le(bits, 2) + plain24.mid(36); };
  struct Case {
    const char* what;
    QByteArray file;
    int bits;
  };
  // The 16-bit and 64-bit files carry 24-bit random values, cut to two bytes or stored as doubles;
  // only the depth decides the refusal.
  const Case cases[] = {
      {"16-bit",
       build({"depth", Encoding::Int16}, sample_bytes(Encoding::Int16, random_values(Encoding::Int24, 1000, 2))), 16},
      {"16-bit extensible",
       build({"depth", Encoding::Int16, 1, true},
             sample_bytes(Encoding::Int16, random_values(Encoding::Int24, 1000, 2))),
       16},
      {"64-bit float",
       build({"depth", Encoding::Float64}, sample_bytes(Encoding::Float64, random_values(Encoding::Int24, 1000, 2))),
       64},
      {"0 bits", with_bits(0), 0},
      {"65535 bits", with_bits(65535), 65535},
      {"8 bits", with_bits(8), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IRImage = "KEPT";
    ui().messages.clear();
    const QStringList lines = load(write(c.file, "depth.wav"));
    EXPECT_EQ(IRImage, "KEPT");
    EXPECT_EQ(ui().messages,
              QStringList{QStringLiteral("Cannot load \"depth.wav\": its format gives %2 bits per sample; only 24- "
                                         "and 32-bit integer and 32-bit float files can be loaded. The impulse "
                                         "response was not changed.\n\n"
                                         "Selected file data:\nName: depth.wav\nSize: %1\nSample rate: 48000\n"
                                         "Bits per sample: %2")
                              .arg(c.file.size())
                              .arg(c.bits)});
    // The 16 lines end at the "Audio data: " line: the fields and the audio bytes are logged, but
    // no irdata or word lines.
    EXPECT_EQ(lines.size(), 16) << "the file's fields, no samples";
  }
}

TEST_F(LoadIRTest, CancellingTheDialogDoesNothing) {
  select_ir_effect(0);
  IRImage = "KEPT";
  const qsizetype start = log().size();
  // With no path queued the dialog is cancelled, and nothing is logged or shown.
  formMain->menuLoadIR->trigger();
  EXPECT_EQ(log().size(), start);
  EXPECT_EQ(IRImage, "KEPT");
  EXPECT_TRUE(ui().messages.isEmpty());
  // The filter is set on the dialog even when it is cancelled.
  EXPECT_EQ(formMain->OpenDialog1.Filter, "Wave Files (*.wav)|*.wav");
}

TEST_F(LoadIRTest, AnEffectOfAnotherCategoryLogsTheFileAndSaysSo) {
  select_ir_effect(0);
  SelectedEffectName = "Overdrive";  // as after Open FX found another effect, Load IR still enabled
  IRImage = "KEPT";
  const QStringList lines = load(
      write(build({"plain", Encoding::Int24}, sample_bytes(Encoding::Int24, random_values(Encoding::Int24, 900, 1)))));
  // The file's 16 field lines are logged, as for a refused depth, before the effect is found to
  // take no impulse response.
  EXPECT_EQ(lines.size(), 16);
  EXPECT_EQ(IRImage, "KEPT");
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("\"Overdrive\" takes no impulse response")) << ui().messages[0].toStdString();
}

class LoadIRUploadTest : public ConnectedWindowTest {};

TEST_F(LoadIRUploadTest, UploadInTheImpulseResponseCategorySendsTheSplicedImage) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cab.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const std::vector<std::int64_t> values = random_values(Encoding::Int32, 800, 9);
  file.write(build({"plain", Encoding::Int32}, sample_bytes(Encoding::Int32, values)));
  file.close();

  // The selection is driven through setCurrentRow, lstIRClick and effetto_cliccato directly rather
  // than by mouse clicks.
  formMain->lstCategory->setCurrentRow(5);
  formMain->lstIRClick();
  formMain->lstEffects->setCurrentRow(2);
  formMain->effetto_cliccato(formMain->lstEffects->item(2));
  ui().files.push_back(path);
  formMain->menuLoadIR->trigger();
  ASSERT_EQ(IRImage.size(), IREffectTable[2].imageLength);

  // This is the reply the scripted backend gives to the upload.
  backend->arrivals = {"IR loaded"};
  formMain->btnUpload->click();
  ASSERT_EQ(backend->writes.size(), 1u);
  const QByteArray sent = backend->writes[0];
  // The image's hex digits become bytes, 16640 / 2 = 8320 for this row.
  EXPECT_EQ(sent.size(), IREffectTable[2].imageLength / 2);
  EXPECT_EQ(sent.toHex().toUpper(), IRImage.toLatin1());
  // In bytes, the slot of the third row spans offsets 370 to 3181.
  EXPECT_EQ(sent.mid(370, 4), QByteArray::fromHex(expected_word(Encoding::Int32, values[0]).toLatin1()));
  // The last word, index 702, sits 4 * 702 = 2808 bytes after the slot's start, at byte 3178.
  EXPECT_EQ(sent.mid(3178, 4), QByteArray::fromHex(expected_word(Encoding::Int32, values[702]).toLatin1()));
  // The 370 bytes before the slot are the stock image's head, unchanged.
  EXPECT_EQ(sent.left(370), QByteArray::fromHex(stock_image(2).left(740).toLatin1()));
}

}  // namespace

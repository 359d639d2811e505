/*
 * Checks how a firmware image is taken in, kept as upper-case hex, cut into chunks of at most 256
 * bytes and logged, and how a named image is loaded from the build's resources. Each test starts
 * from the fixture's reset globals and feeds bytes through take_firmware_image or
 * LoadFirmwareImage. It then calls SplitFirmwareIntoChunks, which fills NumChunks, BytesLastChunk
 * and the ChunkHex and ChunkBytes tables from the stored image. Refused input, an unknown name or
 * an image over 131072 bytes, must throw EditorError and leave the earlier image and chunk tables
 * as they were.
 */
#include "firmware/FirmwareImage.h"
#include "platform/Guard.h"
#include "support/Fixtures.h"
#include "windows/Console.h"
#include "windows/Controls.h"

#include <gtest/gtest.h>

namespace {

// Bytes that differ from chunk to chunk, so a chunk cut at the wrong place shows.
QByteArray pattern(int size) {
  QByteArray b(size, '\0');
  // With i = 0 the byte is 3, and with i = 256 it is (1792 + 13 + 3) & 0xFF = 16, so chunk 1 does
  // not begin like chunk 0.
  for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + i / 256 * 13 + 3) & 0xFF);
  return b;
}

QByteArray chunk_bytes(std::uint32_t i) {
  // Takes chunk_byte_count(i) bytes from the start of row i, so a short last chunk is compared
  // without the rest of its row.
  return QByteArray(reinterpret_cast<const char*>(ChunkBytes[i].data()), static_cast<qsizetype>(chunk_byte_count(i)));
}

class FirmwareImage : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Every image global is reset so no test sees an earlier test's image; the name is the one the
    // oversize error quotes.
    formPrint->Memo1->Clear();
    FirmwareName = "Test image";
    FirmwareSize = 0;
    FirmwareHex.clear();
    NumChunks = 0;
    BytesLastChunk = 0;
  }
};

TEST_F(FirmwareImage, CutsEverySizeIntoChunksOfAtMost256Bytes) {
  const struct {
    int size;
    // NumChunks after the split: the size divided by 256, rounded up.
    int chunks;
    // What the log calls the number of chunks: the full ones only.
    int wholeChunks;
    int bytesLastChunk;  // the module's value: size mod 256
    // Bytes the last chunk really holds, 256 when the size is a multiple of 256: 512 logs 0 but
    // holds 256.
    int lastChunkBytes;
  } cases[] = {
      {24296, 95, 94, 232, 232}, {27164, 107, 106, 28, 28}, {512, 2, 2, 0, 256},
      {1, 1, 0, 1, 1},           {256, 1, 1, 0, 256},       {131072, 512, 512, 0, 256},
  };
  // 24296 is 94 chunks of 256 (24064 bytes) plus 232, so 95 chunks; 131072 fills exactly 512
  // chunks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    formPrint->Memo1->Clear();
    const QByteArray image = pattern(c.size);
    take_firmware_image(image);
    EXPECT_EQ(FirmwareSize, static_cast<std::uint32_t>(c.size));
    EXPECT_EQ(FirmwareHex, QString::fromLatin1(image.toHex().toUpper()));
    SplitFirmwareIntoChunks();
    ASSERT_EQ(NumChunks, c.chunks);
    EXPECT_EQ(BytesLastChunk, c.bytesLastChunk);
    QByteArray joined;
    for (std::uint32_t i = 0; i < NumChunks; ++i) {
      EXPECT_EQ(chunk_byte_count(i), i + 1 == NumChunks ? static_cast<std::uint32_t>(c.lastChunkBytes) : 256u) << i;
      EXPECT_EQ(ChunkHex[i], QString::fromLatin1(chunk_bytes(i).toHex().toUpper()));
      joined += chunk_bytes(i);
    }
    // Joining the chunks in order must give the image back, so no byte is lost, doubled or moved.
    EXPECT_TRUE(joined == image);
    const QStringList lines = log();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("num of bytes read in firmware file: %1").arg(c.size),
                                            QStringLiteral("num of chunks: %1").arg(c.wholeChunks),
                                            QStringLiteral("num of byte last chunk: %1").arg(c.bytesLastChunk)}));
    const qsizetype lastChunkLine = lines.indexOf(QStringLiteral("chunk from string %1: ").arg(c.chunks - 1));
    // Greater than zero, not just found, so the line before it can be read.
    ASSERT_GT(lastChunkLine, 0);
    EXPECT_EQ(lines[lastChunkLine - 1], QStringLiteral("num of bytes last chunk: %1").arg(c.lastChunkBytes));
    EXPECT_EQ(lines.filter("num of bytes last chunk").size(), 1);
    // Three header lines, four per chunk (label and hex from the text, then from the bytes) and
    // the one last-chunk line: 300 bytes give 3 + 1 + 8 = 12.
    EXPECT_EQ(lines.size(), 3 + 1 + 4 * c.chunks);
  }
}

TEST_F(FirmwareImage, LogsEachChunkFromItsTextAndFromItsBytes) {
  const QByteArray image = pattern(300);
  take_firmware_image(image);
  SplitFirmwareIntoChunks();
  const QString first = QString::fromLatin1(image.left(256).toHex().toUpper());
  const QString last = QString::fromLatin1(image.mid(256).toHex().toUpper());
  EXPECT_EQ(log(), (QStringList{"num of bytes read in firmware file: 300", "num of chunks: 1",
                                "num of byte last chunk: 44", "chunk from string 0: ", first,
                                "chunk from bytes check 0: ", first, "num of bytes last chunk: 44",
                                "chunk from string 1: ", last, "chunk from bytes check 1: ", last}));
}

TEST_F(FirmwareImage, AnEmptyImageGivesNoChunkAndLeavesTheTables) {
  take_firmware_image(pattern(600));
  SplitFirmwareIntoChunks();
  // Rows from a 600-byte split, to show that an empty take overwrites nothing.
  const QString kept = ChunkHex[0];
  const auto keptBytes = ChunkBytes[0];
  formPrint->Memo1->Clear();
  take_firmware_image(QByteArray());
  SplitFirmwareIntoChunks();
  EXPECT_EQ(NumChunks, 0);
  EXPECT_EQ(BytesLastChunk, 0);
  EXPECT_EQ(ChunkHex[0], kept);
  EXPECT_EQ(ChunkBytes[0], keptBytes);
  EXPECT_EQ(log(), (QStringList{"num of bytes read in firmware file: 0", "num of chunks: 0", "num of byte last chunk: 0"}));
}

TEST_F(FirmwareImage, LoadsTheShippedImagesWhateverTheLetterCase) {
  const std::pair<QString, int> cases[] = {{"Firmware_4", 24296}, {"firmware_5", 27164}, {"FIRMWARE_4", 24296}};
  for (const auto& [name, size] : cases) {
    SCOPED_TRACE(name.toStdString());
    FirmwareName = name;
    LoadFirmwareImage();
    EXPECT_EQ(FirmwareSize, static_cast<std::uint32_t>(size));
    EXPECT_EQ(FirmwareHex.size(), 2 * size);
    EXPECT_EQ(log().last(), QStringLiteral("num of bytes read in firmware file: %1").arg(size));
  }
  FirmwareName = "Firmware_4";
  LoadFirmwareImage();
  const QString four = FirmwareHex;
  FirmwareName = "Firmware_5";
  LoadFirmwareImage();
  // Firmware_5 is longer, so only its first 24296 bytes' worth of hex is set against Firmware_4.
  EXPECT_NE(FirmwareHex.left(2 * 24296), four) << "two builds, two contents";
}

TEST_F(FirmwareImage, RefusesNamesWithoutAnImageAndChangesNothing) {
  FirmwareName = "Firmware_4";
  LoadFirmwareImage();
  const QString loaded = FirmwareHex;
  // Empty, unshipped, path-like and spaced names and a non-firmware resource all fail the same
  // way.
  for (const QString name : {"", "Firmware_6", "../firmware/firmware_4", "Firmware 4", "catalogue/effect_list"}) {
    SCOPED_TRACE(name.toStdString());
    FirmwareName = name;
    try {
      LoadFirmwareImage();
      ADD_FAILURE() << "loaded";
    } catch (const EditorError& e) {
      EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("Resource \"%1\" not found").arg(name));
    }
    EXPECT_EQ(FirmwareSize, 24296u);
    EXPECT_EQ(FirmwareHex, loaded);
  }
}

TEST_F(FirmwareImage, RefusesAnImageLargerThanTheChunkTablesHold) {
  take_firmware_image(pattern(1000));
  SplitFirmwareIntoChunks();
  const QString kept = ChunkHex[3];
  try {
    // One byte past 512 full chunks.
    take_firmware_image(QByteArray(131073, '\x11'));
    ADD_FAILURE() << "taken";
  } catch (const EditorError& e) {
    EXPECT_EQ(QString::fromStdString(e.what()),
              "Firmware image \"Test image\" holds 131073 bytes, more than the 131072 an upgrade can carry. "
              "Nothing was sent.");
  }
  // The 1000-byte image stays; splitting it again gives three full chunks plus 232 bytes, with row
  // 3 as before.
  EXPECT_EQ(FirmwareSize, 1000u);
  EXPECT_EQ(FirmwareHex.size(), 2000);
  SplitFirmwareIntoChunks();
  EXPECT_EQ(NumChunks, 4);
  EXPECT_EQ(ChunkHex[3], kept);
}

}  // namespace

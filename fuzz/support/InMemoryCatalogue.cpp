/*
 * Builds a version-1 resource image in memory from name/content pairs and registers it under
 * /catalogue. rcc_tree lays out the header, the names, the data and the node tree, and
 * serve_catalogue_files swaps the registered image. The image lives in one static buffer that must
 * stay alive while it is registered, so the previous image is unregistered before that buffer is
 * replaced.
 */
#include "support/InMemoryCatalogue.h"

#include "support/FuzzProgram.h"

#include <QResource>

#include <algorithm>
#include <cstdint>

namespace {

// The resource compiler's binary format, version 1, uncompressed: a header, the names, the
// data and a tree of 14-byte nodes whose root directory lists its files sorted by name hash.
constexpr int HeaderSize = 20;
constexpr std::uint16_t DirectoryFlag = 0x02;
constexpr std::uint16_t AnyTerritory = 0;
constexpr std::uint16_t LanguageC = 1;

// Big-endian, like every number in the image; put32 writes its high half first.
void put16(QByteArray& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

void put32(QByteArray& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

// The hash the resource lookup compares first.
std::uint32_t name_hash(const QString& name) {
  std::uint32_t h = 0;
  for (const QChar c : name) {
    // Each character shifts the hash four bits and is added in; the top nibble is folded back down
    // and cut off, so the hash stays within 28 bits. Example: "ab" gives 0x61, then (0x61 << 4) +
    // 0x62 = 0x672.
    h = (h << 4) + c.unicode();
    h ^= (h & 0xF0000000u) >> 23;
    h &= 0x0FFFFFFFu;
  }
  return h;
}

QByteArray rcc_tree(std::vector<std::pair<QString, QByteArray>> files) {
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return name_hash(a.first) < name_hash(b.first); });
  QByteArray names;
  QByteArray data;
  QByteArray tree;
  // Root node: name offset 0, the directory flag, the child count, and children starting at node
  // 1. Each file node after it is 14 bytes: name offset, flags 0, territory, language and data
  // offset.
  put32(tree, 0);
  put16(tree, DirectoryFlag);
  put32(tree, static_cast<std::uint32_t>(files.size()));
  put32(tree, 1);
  for (const auto& [name, content] : files) {
    put32(tree, static_cast<std::uint32_t>(names.size()));
    put16(tree, 0);
    put16(tree, AnyTerritory);
    put16(tree, LanguageC);
    put32(tree, static_cast<std::uint32_t>(data.size()));
    put16(names, static_cast<std::uint16_t>(name.size()));
    put32(names, name_hash(name));
    for (const QChar c : name) put16(names, c.unicode());
    put32(data, static_cast<std::uint32_t>(content.size()));
    data += content;
  }
  QByteArray rcc("qres");
  put32(rcc, 1);
  const auto namesAt = static_cast<std::uint32_t>(HeaderSize);
  const auto dataAt = namesAt + static_cast<std::uint32_t>(names.size());
  const auto treeAt = dataAt + static_cast<std::uint32_t>(data.size());
  put32(rcc, treeAt);
  put32(rcc, dataAt);
  put32(rcc, namesAt);
  return rcc + names + data + tree;
}

const QString MapRoot = QStringLiteral("/catalogue");
QByteArray served;

}  // namespace

void serve_catalogue_files(const std::vector<std::pair<QString, QByteArray>>& files) {
  if (!served.isEmpty()) QResource::unregisterResource(reinterpret_cast<const uchar*>(served.constData()), MapRoot);
  served = rcc_tree(files);
  if (!QResource::registerResource(reinterpret_cast<const uchar*>(served.constData()), MapRoot))
    fuzz_setup_failed("the in-memory catalogue was refused");
}

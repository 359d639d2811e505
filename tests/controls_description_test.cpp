// The controls description and image header parsers, over test fixtures for the edge cases
// and over every description and image that ships.
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/ControlsDescription.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Reads a catalogue entry straight from the Qt resource tree, bypassing the parsers. A failed open
// is only a non-fatal expectation, so the calling test goes on with whatever readAll gives.
QByteArray raw_resource(const QString& name) {
  QFile file(":/catalogue/" + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

// Copies the first count entries of the global ControlLines so they can be compared as one list.
// The caller keeps count within the array, which is why the test below asserts NumParams before
// calling it.
QStringList control_lines(std::uint32_t count) {
  QStringList lines;
  for (std::uint32_t i = 0; i < count; ++i) lines << ControlLines[i];
  return lines;
}

// Takes every slot of ParamAddresses, not only the first NumParams. The tests below expect 24
// slots, with the unused ones included.
QStringList param_addresses() { return QStringList(ParamAddresses.begin(), ParamAddresses.end()); }

// Fills %1 with each integer from `from` to `to` inclusive. For example ("Pot %1", 1, 3) gives Pot
// 1, Pot 2, Pot 3; if from is greater than to, the list is empty.
QStringList numbered(const QString& format, int from, int to) {
  QStringList lines;
  for (int i = from; i <= to; ++i) lines << format.arg(i);
  return lines;
}

// lead followed by k in three hex digits, for k from..to: the fixture images' addresses.
QStringList hex_words(QChar lead, int from, int to) {
  QStringList words;
  // Only the three hex digits are upper-cased, and the lead is prepended. For example lead 'A'
  // with k = 255 gives "0ff", then "0FF", then "A0FF"; 'B' with k = 16 gives "B010".
  for (int k = from; k <= to; ++k) words << lead + QString("%1").arg(k, 3, 16, QChar('0')).toUpper();
  return words;
}

// Builds the log lines the address parser is expected to write, one per address, in slot order and
// including empty ones.
QStringList address_log(const QStringList& addresses) {
  QStringList lines;
  for (const QString& a : addresses) lines << "parameter address: " + a;
  return lines;
}

// 10 pot lines, 12 switch lines and 2 multi-switch lines make 24 entries. These match the header
// AC2 read as the counts 10, 12 and 2.
const QStringList kAc2Lines = numbered("Pot %1", 1, 10) + numbered("Switch %1:Off:On", 1, 12) +
                              QStringList{"Multi 1;A;B;C;D", "Multi 2;A;B;C;D;E"};

}  // namespace

TEST(HexDigitValue, OnlyTheSixteenUpperCaseDigits) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0},  {"9", 9},  {"A", 10}, {"C", 12},  {"F", 15},  {"a", -1}, {"f", -1},
      {"G", -1}, {" ", -1}, {"", -1},  {"00", -1}, {"1A", -1}, {"-", -1},
  };
  // Exactly one character from 0-9 or A-F gives its value. Lower case, other letters, the empty
  // string and two-character strings all give -1.
  for (const auto& [text, value] : cases) EXPECT_EQ(HexDigitValue(text), value) << '"' << text << '"';
}

// ---- LoadControlsDescription over fixtures -------------------------------------------------

struct DescriptionCase {
  // The name stored in SelectedEffectName before loading; PrintTo also shows it in failure output.
  const char* effect;
  // The counts the header should yield. Their sum is the expected NumParams.
  std::uint32_t pots, switches, multiSwitches;
  QStringList lines;  // ControlLines[0 .. NumParams-1]
};

// Lets gtest print a case by its effect name rather than as the struct's raw bytes.
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.effect; }

class Parsers : public LinkTest {};

class ParseDescription : public LinkTest, public ::testing::WithParamInterface<DescriptionCase> {};

// Each case loads one fixture and checks the three counts, the entries and the log. The expected
// log is the three count lines followed by every entry in order.
TEST_P(ParseDescription, CountsLinesAndLog) {
  const DescriptionCase& c = GetParam();
  SelectedEffectName = c.effect;
  LoadControlsDescription();
  EXPECT_EQ(NumPots, c.pots);
  EXPECT_EQ(NumSwitches, c.switches);
  EXPECT_EQ(NumMultiSwitches, c.multiSwitches);
  // A fatal check: control_lines(NumParams) below reads that many entries, so a wrong total stops
  // the test first.
  ASSERT_EQ(NumParams, c.pots + c.switches + c.multiSwitches);
  EXPECT_EQ(control_lines(NumParams), c.lines);
  const QStringList expectedLog =
      QStringList{QString("num of pots: %1").arg(c.pots), QString("num of switches: %1").arg(c.switches),
                  QString("num of multi switch: %1").arg(c.multiSwitches)} +
      c.lines;
  EXPECT_EQ(log(), expectedLog);
}

// The instance name comes from the resource name with its prefix removed. "Fixture AC2" becomes
// "Fixture_AC2", as the address log shows, and then "AC2". The header digits give the counts:
// "300" means 3 pots and none of the rest, and "C10" means 12 pots and 1 switch.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ParseDescription,
    ::testing::Values(DescriptionCase{"Fixture 300", 3, 0, 0, {"Drive", "Tone", "Level"}},
                      DescriptionCase{"Fixture 300 LF", 3, 0, 0, {"Drive", "Tone", "Level"}},
                      DescriptionCase{"Fixture 300 Trailing", 3, 0, 0, {"Drive", "Tone", "Level"}},
                      DescriptionCase{"Fixture AC2", 10, 12, 2, kAc2Lines},
                      DescriptionCase{"Fixture C10", 12, 1, 0, numbered("Pot %1", 1, 12) << "Boost:Off:On"},
                      // The stray line after "000" is neither read nor logged.
                      DescriptionCase{"Fixture 000", 0, 0, 0, {}},
                      // A declared entry without a line gets an empty text, and the counts stay as declared.
                      DescriptionCase{
                          "Fixture Missing Entry", 3, 2, 0, {"Drive", "Tone", "Level", "Boost:Off:On", ""}}),
    [](const auto& info) { return effect_resource_name(info.param.effect).remove("Fixture_").toStdString(); });

// Before each load the globals are seeded with sentinel values (counts 1, 1, 1 and total 3, and
// entry 0 "kept"). If a refused description wrote anything before throwing, the checks after the
// throw would see it.
TEST_F(Parsers, MalformedDescriptionsAreRefusedAndLeaveTheModel) {
  for (const char* effect : {"Fixture Lower Case", "Fixture Letter G", "Fixture Blank", "Fixture Two Digits",
                             "Fixture Four Digits", "Fixture 25 Entries", "Fixture 45 Entries", "Fixture Empty"}) {
    SCOPED_TRACE(effect);
    NumPots = 1;
    NumSwitches = 1;
    NumMultiSwitches = 1;
    NumParams = 3;
    ControlLines[0] = "kept";
    SelectedEffectName = effect;
    EXPECT_THROW(LoadControlsDescription(), EditorError);
    EXPECT_EQ(NumPots, 1u);
    EXPECT_EQ(NumSwitches, 1u);
    EXPECT_EQ(NumMultiSwitches, 1u);
    EXPECT_EQ(NumParams, 3u);
    EXPECT_EQ(ControlLines[0], "kept");
  }
}

TEST_F(Parsers, MissingResourcesEndTheParsers) {
  // Neither name has a loadable description or image, and both parsers must throw EditorError for
  // them.
  for (const char* effect : {"empty", "Fixture Nothing"}) {
    SCOPED_TRACE(effect);
    SelectedEffectName = effect;
    EXPECT_THROW(LoadControlsDescription(), EditorError);
    EXPECT_THROW(LoadParameterAddresses(), EditorError);
  }
  SelectedEffectName = "Fixture Empty";
  // "Fixture Empty" is refused by the address parser as well, not only by the description parser
  // above.
  EXPECT_THROW(LoadParameterAddresses(), EditorError);
}

// ---- LoadParameterAddresses over fixtures --------------------------------------------------

TEST_F(Parsers, AddressesSkipTheSevenWordsBetweenSlots15And16) {
  // 16 words A000 to A00F, then 8 words B010 to B017, fill all 24 slots.
  const QStringList expected = hex_words('A', 0, 15) + hex_words('B', 16, 23);
  SelectedEffectName = "Fixture AC2";
  LoadParameterAddresses();
  EXPECT_EQ(param_addresses(), expected);
  const QString image = QString::fromLatin1(raw_resource("fixture_ac2"));
  // The image is 2560 Latin-1 characters, and the size logged below is 1280, half of that.
  ASSERT_EQ(image.size(), 2560);
  // The image arrives as one resource line holding the whole text.
  EXPECT_EQ(ResourceLines, QStringList{image});
  // The log is the resource name, the raw content and the size, followed by one line per address.
  EXPECT_EQ(log(), QStringList({"resource name: Fixture_AC2", "content: " + image, "file content size: 1280"}) +
                       address_log(expected));
}

TEST_F(Parsers, AddressesPastTheEndOfAShortImageAreCut) {
  SelectedEffectName = "Fixture Short";
  LoadParameterAddresses();
  // Log entry 2 is the size line, here 50 against 1280 for the full image.
  EXPECT_EQ(log().value(2), "file content size: 50");
  const QStringList addresses = param_addresses();
  EXPECT_EQ(addresses.mid(0, 16), hex_words('A', 0, 15));
  // Slot 16 gets only the two characters left in the image, and every slot after it stays empty.
  // The address log still lists all 24 slots.
  EXPECT_EQ(addresses[16], "B0");
  EXPECT_EQ(addresses.mid(17), QStringList(7, QString()));
  EXPECT_EQ(log().mid(3), address_log(addresses));
}

// The description parser writes only its own entries, so after AC2 then 300, entries 3 to 23 still
// hold AC2's lines. The address parser, by contrast, rewrites all 24 slots and leaves "0000" in
// the 21 that 300 does not use.
TEST_F(Parsers, ASmallerEffectKeepsTheLaterControlLinesOfALargerOne) {
  SelectedEffectName = "Fixture AC2";
  LoadControlsDescription();
  LoadParameterAddresses();
  SelectedEffectName = "Fixture 300";
  LoadControlsDescription();
  LoadParameterAddresses();
  EXPECT_EQ(NumParams, 3u);
  EXPECT_EQ(control_lines(24), QStringList({"Drive", "Tone", "Level"}) + kAc2Lines.mid(3));
  EXPECT_EQ(param_addresses(), QStringList({"0301", "0302", "0303"}) + QStringList(21, "0000"));
}

// ---- Every description and image that ships ------------------------------------------------

struct ShippedEffect {
  // The line's position in the effect list, starting at 1.
  int number;
  // The text after the first colon of the line.
  QString name;
};

void PrintTo(const ShippedEffect& e, std::ostream* os) { *os << e.number << ' ' << e.name.toStdString(); }

std::vector<ShippedEffect> shipped_effects() {
  // Runs when the suite is instantiated, before any test. It loads the list into ResourceLines and
  // skips the list's first line.
  load_resource_text("effect_list");
  std::vector<ShippedEffect> effects;
  // section(':', 1) keeps everything after the first colon, so a name that contains colons stays
  // whole.
  for (int i = 1; i < ResourceLines.size(); ++i) effects.push_back({i, ResourceLines[i].section(':', 1)});
  return effects;
}

class ShippedEffectParses : public LinkTest, public ::testing::WithParamInterface<ShippedEffect> {};

// Every shipped description opens through the real parsers within the shipped ranges, and
// its image gives 24 well-formed addresses with the unused slots zero.
TEST_P(ShippedEffectParses, WithinTheShippedRanges) {
  SelectedEffectName = GetParam().name;
  LoadControlsDescription();
  // The description's first line is the header, so its entries start at index 1.
  const QStringList entries = ResourceLines.mid(1);
  EXPECT_GE(NumPots, 2u);
  EXPECT_LE(NumPots, 12u);
  EXPECT_LE(NumSwitches, 12u);
  EXPECT_LE(NumMultiSwitches, 2u);
  EXPECT_GE(NumParams, 3u);
  ASSERT_LE(NumParams, 24u);
  // A file with more entries than NumParams would hold lines the parser never reads, so the test
  // stops there.
  ASSERT_LE(entries.size(), qsizetype(NumParams)) << "lines the parser never reads";
  // value(i) yields an empty string past the end, which matches what the parser leaves for a
  // declared entry that has no line.
  for (qsizetype i = 0; i < qsizetype(NumParams); ++i) EXPECT_EQ(ControlLines[i], entries.value(i)) << "entry " << i;

  // The one description that holds fewer lines than it declares is checked as data below.
  if (entries.size() == qsizetype(NumParams)) {
    // A pot line is one field with no ':' or ';'.
    const QRegularExpression pot("^[^:;]+$");
    // A switch line is exactly three fields joined by colons.
    const QRegularExpression switchLine("^[^:;]+:[^:;]+:[^:;]+$");
    // A multi-switch line is a name followed by 4 to 16 ';'-separated options.
    const QRegularExpression multiSwitch("^[^:;]+(;[^:;]+){4,16}$");
    for (std::uint32_t i = 0; i < NumParams; ++i) {
      // The shape is chosen by index. With AC2's counts 10, 12 and 2, entries 0 to 9 are pots, 10
      // to 21 are switches, and 22 and 23 are multi-switches.
      const QRegularExpression& shape = i < NumPots ? pot : i < NumPots + NumSwitches ? switchLine : multiSwitch;
      EXPECT_TRUE(shape.match(ControlLines[i]).hasMatch()) << "entry " << i << ": " << ControlLines[i].toStdString();
    }
  }

  LoadParameterAddresses();
  // The image is read as a single line.
  ASSERT_EQ(ResourceLines.size(), 1);
  const QStringList addresses = param_addresses();
  const QRegularExpression hex4("^[0-9A-F]{4}$");
  for (const QString& a : addresses) EXPECT_TRUE(hex4.match(a).hasMatch()) << a.toStdString();
  // Every slot from NumParams to 23 must hold "0000".
  EXPECT_EQ(addresses.mid(NumParams), QStringList(24 - NumParams, "0000"));
  // The address log makes up the last 24 lines, after the resource-name, content and size lines.
  EXPECT_EQ(log().mid(log().size() - 24), address_log(addresses));
}

// Instance names are the lower-cased resource names.
INSTANTIATE_TEST_SUITE_P(Catalogue, ShippedEffectParses, ::testing::ValuesIn(shipped_effects()), [](const auto& info) {
  return effect_resource_name(info.param.name).toLower().toStdString();
});

TEST(ShippedDescriptions, LineEnds) {
  int crlf = 0, lf = 0, trailing = 0;
  for (const ShippedEffect& e : shipped_effects()) {
    // Each description's resource is the lower-cased resource name with "_ctrls" appended.
    const QByteArray text = raw_resource(effect_resource_name(e.name).toLower() + "_ctrls");
    SCOPED_TRACE(e.name.toStdString());
    const qsizetype pairs = text.count("\r\n");
    // A file with any CRLF pair must use CRLF throughout, with every '\r' and every '\n' in a
    // pair. A file with no pair must hold no '\r' at all.
    if (pairs) {
      EXPECT_EQ(text.count('\r'), pairs) << "mixed line ends";
      EXPECT_EQ(text.count('\n'), pairs) << "mixed line ends";
      ++crlf;
    } else {
      EXPECT_EQ(text.count('\r'), 0);
      ++lf;
    }
    if (text.endsWith('\n')) ++trailing;
    EXPECT_FALSE(text.contains("\n\n") || text.contains("\r\n\r\n")) << "empty line";
  }
  // 30 CRLF files plus 28 LF files account for 58 shipped descriptions; only 2 of them end in a
  // line break.
  EXPECT_EQ(crlf, 30);
  EXPECT_EQ(lf, 28);
  EXPECT_EQ(trailing, 2);
}

TEST(ShippedDescriptions, Shapes) {
  // The header must be three upper-case hex digits: the counts of pots, switches and
  // multi-switches.
  const QRegularExpression line1("^[0-9A-F]{3}$");
  std::set<int> optionCounts;
  int ac2 = 0;
  qsizetype longest = 0;
  std::vector<QStringList> holdingFewer;
  for (const ShippedEffect& e : shipped_effects()) {
    SCOPED_TRACE(e.name.toStdString());
    const QStringList lines =
        split_resource_lines(QString::fromLatin1(raw_resource(effect_resource_name(e.name).toLower() + "_ctrls")));
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_TRUE(line1.match(lines[0]).hasMatch()) << lines[0].toStdString();
    if (lines[0] == "AC2") ++ac2;
    // For example "720" gives p = 7, s = 2 and n = 9.
    const int p = HexDigitValue(lines[0].mid(0, 1)), s = HexDigitValue(lines[0].mid(1, 1));
    const int n = p + s + HexDigitValue(lines[0].mid(2, 1));
    for (const QString& line : lines) {
      EXPECT_FALSE(line.contains('\t'));
      EXPECT_FALSE(line.endsWith(' ')) << line.toStdString();
      longest = std::max(longest, line.size());
    }
    // Counts the ';' in every line after the pots and switches. For "AC2" that starts at index 1 +
    // 10 + 12 = 23, which covers the two multi-switch lines.
    for (qsizetype i = 1 + p + s; i < lines.size(); ++i) optionCounts.insert(int(lines[i].count(';')));
    // A file whose entry lines number fewer than the header declares.
    if (lines.size() - 1 < n) holdingFewer.push_back(lines);
  }
  EXPECT_EQ(ac2, 1);
  EXPECT_EQ(longest, 47);
  EXPECT_EQ(optionCounts, (std::set<int>{4, 5, 6, 8, 12, 16}));
  // Read by position, its seventh pot is labelled with the first switch line and its second
  // switch has no line.
  ASSERT_EQ(holdingFewer.size(), 1u);
  const QStringList& lines = holdingFewer[0];
  // Header "720" declares 9 entries, but the file has only 8 after the header: six pot-shaped
  // lines, then two switch-shaped lines with two colons each.
  EXPECT_EQ(lines[0], "720");
  ASSERT_EQ(lines.size(), 9);
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(lines[i].contains(':') || lines[i].contains(';')) << i;
  for (int i = 7; i <= 8; ++i) EXPECT_EQ(lines[i].count(':'), 2) << i;
}

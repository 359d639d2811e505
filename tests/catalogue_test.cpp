// The catalogue loader, resource naming, the pedal's effect by number, and the shipped
// lists and images themselves, so that an edit of the data cannot break them silently.
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

// Reads the raw bytes of a catalogue resource. A failed open records a non-fatal failure naming
// the resource and carries on, so the caller's own checks on the bytes fail as well.
QByteArray raw_resource(const QString& name) {
  QFile file(":/catalogue/" + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

// Runs the action and returns the message of the EditorError it throws, or an empty string if it
// throws nothing. Exceptions of any other type pass through to the test.
QString error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const EditorError& error) {
    return QString::fromStdString(error.what());
  }
  return {};
}

// One effect-list entry: number is its line index in effect_list, and base is effect_resource_name
// of the display name in lower case.
struct Effect {
  int number;
  QString name;
  QString base;  // lower case, as stored
};

std::vector<Effect> shipped_effects() {
  load_resource_text("effect_list");
  std::vector<Effect> effects;
  for (int i = 1; i < ResourceLines.size(); ++i) {
    const QString name = ResourceLines[i].section(':', 1);
    effects.push_back({i, name, effect_resource_name(name).toLower()});
  }
  return effects;
}

struct Category {
  const char* resource;
  const char* display;
  int lines;
};

// Resource name, display name and expected line count of each category list. The counts add up to
// 58 (13+16+12+4+2+4+7), one line for each effect.
const Category kCategories[] = {
    {"gain", "Gain", 13},    {"modulation", "Modulation", 16}, {"synthesis", "Synthesis", 12},
    {"filter", "Filter", 4}, {"dynamic", "Dynamic", 2},        {"impulse_response", "Impulse Response", 4},
    {"other", "Other", 7},
};

// Lines joined by CR LF, with no line end after the last.
void expect_crlf_lines(const QByteArray& text, int count, const char* name) {
  SCOPED_TRACE(name);
  // Counting CR and LF on their own, as well as CR LF pairs, rules out a bare CR or LF anywhere.
  // The split count then confirms the number of lines.
  EXPECT_FALSE(text.endsWith('\n') || text.endsWith('\r'));
  EXPECT_EQ(text.count("\r\n"), count - 1);
  EXPECT_EQ(text.count('\n'), count - 1);
  EXPECT_EQ(text.count('\r'), count - 1);
  EXPECT_EQ(text.split('\n').size(), count);
}

// character counts from 1: header_word(image, 71) reads image.mid(70, 4), four hex digits as an
// int.
int header_word(const QString& image, int character) { return image.mid(character - 1, 4).toInt(nullptr, 16); }

// Address k of an image, counting characters from 1 as the header layout does.
QString address(const QString& image, int k) {
  // Slots 0 to 15 take offsets 6 to 69, four characters each. Slots 16 to 23 resume at 98, past
  // the two header words at 71 and 75 (counted from 1) and the twenty zeros from offset 78 to 97.
  return k < 16 ? image.mid(6 + 4 * k, 4) : image.mid(98 + 4 * (k - 16), 4);
}

// Sums the first three characters of the _ctrls resource, each read as one hex digit. "4A2" gives
// 4+10+2 = 16. A character that is not hex adds 0.
int declared_entries(const Effect& effect) {
  const QByteArray line1 = raw_resource(effect.base + "_ctrls").left(3);
  int n = 0;
  for (const char c : line1) n += QByteArray(1, c).toInt(nullptr, 16);
  return n;
}

}  // namespace

// ---- Shipped lists -------------------------------------------------------------------------

TEST(ShippedCatalogue, EffectListHas59LinesWithHexIds) {
  const QByteArray text = raw_resource("effect_list");
  expect_crlf_lines(text, 59, "effect_list");
  load_resource_text("effect_list");
  ASSERT_EQ(ResourceLines.size(), 59);
  EXPECT_EQ(ResourceLines[0], "0:empty");
  EXPECT_TRUE(ResourceLines[26].startsWith("1A:"));
  EXPECT_TRUE(ResourceLines[58].startsWith("3A:"));
  for (int i = 0; i < 59; ++i) {
    const QString id = QString::number(i, 16).toUpper();
    EXPECT_TRUE(ResourceLines[i].startsWith(id + ":")) << ResourceLines[i].toStdString();
    const QString name = ResourceLines[i].mid(id.size() + 1);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(':')) << name.toStdString();
  }
}

TEST(ShippedCatalogue, EveryResourceNameIsUniqueAndPlain) {
  // effect_list and the seven category lists make 8 names, and each of the 58 effects adds three
  // more. A false insert().second reports a name used twice.
  std::set<QString> names = {"effect_list"};
  for (const Category& c : kCategories) names.insert(c.resource);
  const QRegularExpression plain("^[a-z0-9_]+$");
  for (const Effect& e : shipped_effects()) {
    EXPECT_TRUE(plain.match(e.base).hasMatch()) << e.base.toStdString();
    for (const QString& name : {e.base, e.base + "_ctrls", e.base + "_info"})
      EXPECT_TRUE(names.insert(name).second) << "taken twice: " << name.toStdString();
  }
  EXPECT_EQ(names.size(), 8u + 3 * 58);
}

TEST(ShippedCatalogue, DisplayNamesExerciseEveryNamingRule) {
  // Space, '-', '+' and 'X' are the characters effect_resource_name rewrites, and 'x' is the one
  // it keeps. Each must occur in some shipped name so that the naming rules are tested on real
  // data.
  std::map<QChar, int> uses;
  for (const Effect& e : shipped_effects())
    for (const QChar c : QStringLiteral(" -+Xx"))
      if (e.name.contains(c)) ++uses[c];
  for (const QChar c : QStringLiteral(" -+Xx")) EXPECT_GT(uses[c], 0) << "no name holds '" << c.toLatin1() << "'";
}

TEST(ShippedCatalogue, CategoryListsNameEveryEffectOnce) {
  // A multiset keeps duplicates, so a name listed twice, or in two categories, makes the final
  // comparison fail.
  std::multiset<QString> listed;
  for (const Category& c : kCategories) {
    expect_crlf_lines(raw_resource(c.resource), c.lines, c.resource);
    load_resource_text(c.resource);
    const QStringList lines = ResourceLines;
    EXPECT_EQ(lines.size(), c.lines) << c.resource;
    listed.insert(lines.begin(), lines.end());
    // Open FX reaches the lists through the category's display name.
    load_resource_text(effect_resource_name(c.display));
    EXPECT_EQ(ResourceLines, lines) << c.display;
  }
  std::multiset<QString> effects;
  for (const Effect& e : shipped_effects()) effects.insert(e.name);
  EXPECT_EQ(effects.size(), 58u);
  EXPECT_EQ(listed, effects);
}

TEST(ShippedCatalogue, EveryEffectHasItsThreeResources) {
  for (const Effect& e : shipped_effects()) {
    SCOPED_TRACE(e.name.toStdString());
    for (const QString& name : {e.base, e.base + "_ctrls", e.base + "_info"}) {
      const QByteArray text = raw_resource(name);
      EXPECT_FALSE(text.isEmpty()) << name.toStdString();
      // On platforms where char is signed, bytes from 0x80 up are negative, so this rejects them
      // and NUL alike.
      for (const char c : text) ASSERT_TRUE(c > 0) << name.toStdString() << " is not 7-bit ASCII";
    }
    const QString info = QString::fromLatin1(raw_resource(e.base + "_info"));
    EXPECT_TRUE(info.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(info.contains("<title>" + e.name + "</title>"));
  }
  // The placeholder of line 0 has none.
  for (const char* name : {"empty", "empty_ctrls", "empty_info"}) EXPECT_THROW(load_resource_text(name), EditorError);
}

// ---- Shipped images ------------------------------------------------------------------------

TEST(ShippedCatalogue, ImagesAreOneLineOfUpperCaseHexWithinRange) {
  const QRegularExpression hex("^[0-9A-F]+$");
  // The bounds must each be met by some image, not just respected, so a change to the shortest or
  // longest image shows up here.
  int shortest = 1 << 30, longest = 0;
  for (const Effect& e : shipped_effects()) {
    const QByteArray image = raw_resource(e.base);
    SCOPED_TRACE(e.name.toStdString());
    EXPECT_TRUE(hex.match(QString::fromLatin1(image)).hasMatch());
    EXPECT_GE(image.size(), 2560);
    EXPECT_LE(image.size(), 18944);
    EXPECT_EQ(image.size() % 2, 0);
    load_resource_text(e.base);
    EXPECT_EQ(ResourceLines, QStringList{QString::fromLatin1(image)});
    shortest = std::min<int>(shortest, image.size());
    longest = std::max<int>(longest, image.size());
  }
  EXPECT_EQ(shortest, 2560);
  EXPECT_EQ(longest, 18944);
}

TEST(ShippedCatalogue, ImageHeadersHoldTheAddressesAndTheEffectNumber) {
  // Slots past the declared entry count must read "0000". Used slots must hold distinct addresses,
  // apart from "0000", which exactly one used slot across all images holds.
  int zeroAddresses = 0;
  for (const Effect& e : shipped_effects()) {
    SCOPED_TRACE(e.name.toStdString());
    const QString image = QString::fromLatin1(raw_resource(e.base));
    const int n = declared_entries(e);
    std::set<QString> distinct;
    for (int k = 0; k < 24; ++k) {
      if (k >= n) {
        EXPECT_EQ(address(image, k), "0000") << "unused slot " << k;
      } else if (address(image, k) == "0000") {
        ++zeroAddresses;
      } else {
        EXPECT_TRUE(distinct.insert(address(image, k)).second) << "address " << k << " taken twice";
      }
    }
    // Each header holds the effect's own line number at character 71 and a value from 1 to 9 at
    // character 75.
    EXPECT_EQ(header_word(image, 71), e.number);
    EXPECT_GE(header_word(image, 75), 1);
    EXPECT_LE(header_word(image, 75), 9);
    EXPECT_EQ(image.mid(78, 20), QString(20, '0'));
  }
  EXPECT_EQ(zeroAddresses, 1);
}

TEST(ShippedCatalogue, OneLengthFieldDisagreesWithItsImage) {
  std::vector<std::pair<Effect, int>> mismatched;
  load_resource_text("impulse_response");
  const QStringList irEffects = ResourceLines;
  for (const Effect& e : shipped_effects()) {
    const QByteArray image = raw_resource(e.base);
    // The first six hex digits declare the length in bytes. The image holds size()/2 bytes, since
    // each byte takes two characters.
    const int declared = image.left(6).toInt(nullptr, 16);
    if (declared != image.size() / 2) mismatched.push_back({e, declared});
  }
  ASSERT_EQ(mismatched.size(), 1u);
  EXPECT_EQ(mismatched[0].second, 2176);
  // The one mismatch declares 2176 bytes but holds 2048, and it is not an impulse-response effect.
  EXPECT_EQ(raw_resource(mismatched[0].first.base).size(), 2 * 2048);
  EXPECT_FALSE(irEffects.contains(mismatched[0].first.name));
}

TEST(ShippedCatalogue, ImpulseResponseImagesFitTheSpliceTable) {
  // Each row gives an effect number, the image length in characters, the 0-based character offset
  // of the slot, and the slot's length in 8-character words.
  struct Row {
    int number;
    int length;
    int head;
    int words;
    bool marked;  // word 882 of the slot is FF800347
  };
  const Row rows[] = {
      {0x27, 18944, 460, 882, true},
      {0x29, 16896, 724, 703, false},
      {0x2A, 16640, 740, 703, false},
      {0x2B, 18176, 460, 912, true},
  };
  load_resource_text("impulse_response");
  const QStringList list = ResourceLines;
  load_resource_text("effect_list");
  const QStringList effects = ResourceLines;
  ASSERT_EQ(list.size(), 4);
  for (int r = 0; r < 4; ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(r + 1);
    EXPECT_EQ(effects[row.number].section(':', 1), list[r]);
    const QString image = QString::fromLatin1(raw_resource(effect_resource_name(list[r]).toLower()));
    ASSERT_EQ(image.size(), row.length);
    // The last character of the slot, counted from 1. For the first row, 460 + 8*882 + 1 = 7517,
    // within 18944.
    const int tail = row.head + 8 * row.words + 1;  // counting from 1
    EXPECT_LE(tail, image.size());
    for (int w = 0; w < row.words; ++w) {
      // The first slot word is FF800000. In a marked slot, index 881 (word 882) is FF800347. Every
      // other word is zero.
      const QString expected = w == 0 ? "FF800000" : row.marked && w == 881 ? "FF800347" : "00000000";
      ASSERT_EQ(image.mid(row.head + 8 * w, 8), expected) << "slot word " << w + 1;
    }
  }
}

// ---- Loader --------------------------------------------------------------------------------

TEST(ResourceLookup, FoldsOnlyTheLettersAToZ) {
  load_resource_text("gain");
  const QStringList gain = ResourceLines;
  ASSERT_EQ(gain.size(), 13);
  load_resource_text("impulse_response");
  const QStringList ir = ResourceLines;
  struct Case {
    const char* name;
    const QStringList* found;  // nullptr: no resource
  };
  // Names that differ only in ASCII letter case load the same list. Blanks for underscores,
  // hyphens, trailing spaces, paths, extensions and the empty name all throw.
  const Case cases[] = {
      {"GAIN", &gain},
      {"Gain", &gain},
      {"gain", &gain},
      {"gAiN", &gain},
      {"Impulse_Response", &ir},
      {"IMPULSE_RESPONSE", &ir},
      {"Impulse Response", nullptr},
      {"impulse-response", nullptr},
      {"gain ", nullptr},
      {"format.md", nullptr},
      {"catalogue/gain", nullptr},
      {"../catalogue/gain", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sentinel: a failed load must leave the previous lines untouched.
    ResourceLines = QStringList{"before"};
    if (c.found) {
      load_resource_text(c.name);
      EXPECT_EQ(ResourceLines, *c.found);
    } else {
      EXPECT_THROW(load_resource_text(c.name), EditorError);
      EXPECT_EQ(ResourceLines, QStringList{"before"});
    }
  }
}

TEST(ResourceNaming, EffectResourceName) {
  // Space and '-' become '_', '+' becomes "plus", and upper-case X becomes "mult". Lower-case x,
  // digits, colons and every other character are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Alpha-Beta + Gamma", "Alpha_Beta_plus_Gamma"},
      {"Red X Blue", "Red_mult_Blue"},
      {"Red x Blue", "Red_x_Blue"},
      {"A+B", "AplusB"},
      {"Two  Blanks", "Two__Blanks"},
      {"Fuzz X", "Fuzz_mult"},
      {"Phaser X4", "Phaser_mult4"},
      {"Cab 1x12 Open", "Cab_1x12_Open"},
      {"Impulse Response", "Impulse_Response"},
      {"Up+-Down", "Upplus_Down"},
      {"XX", "multmult"},
      {"Wah:Wah", "Wah:Wah"},
      {"", ""},
  };
  for (const auto& [display, base] : cases) EXPECT_EQ(effect_resource_name(display), QString(base)) << display;
}

TEST(ResourceLines, SplitAtEveryLineEnd) {
  // CR LF, LF and CR each end one line, and "\n\r" counts as two ends. A single trailing end adds
  // no empty line, and empty text gives no lines.
  const std::pair<const char*, QStringList> cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"\nb", {"", "b"}},
      {"a", {"a"}},
      {"", {}},
      {"a b\tc ", {"a b\tc "}},
  };
  for (const auto& [text, lines] : cases)
    EXPECT_EQ(split_resource_lines(text), lines) << QByteArray(text).toHex(' ').data();
}

TEST(ResourceLoader, ReadsEveryLineEndOfAResource) {
  load_resource_text("fixture_line_ends");
  EXPECT_EQ(ResourceLines, (QStringList{"one", "two", "three", "four", "", "six"}));
}

TEST(ResourceLoader, MissingResourceKeepsThePreviousLinesAndNamesItself) {
  load_resource_text("dynamic");
  const QStringList before = ResourceLines;
  ASSERT_EQ(before.size(), 2);
  // The error names the missing resource. "Impulse Response" fails because the loader does not
  // apply the naming rules, and the placeholder has no _ctrls resource.
  for (const char* name : {"no_such_list", "Impulse Response", "empty_ctrls"}) {
    const QString error = error_of([&] { load_resource_text(name); });
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
    EXPECT_EQ(ResourceLines, before);
  }
}

// ---- The pedal's effect by number ----------------------------------------------------------

class LookupEffectName : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The backend goes in before start_program, so the program starts against the scripted link.
    install_scripted_backend();
    start_program();
  }
};

// EffectNumber picks the effect_list line by index: 26 gives "1A:Ring Modulator". The lookup logs
// that line and the name, sets both effect names, marks the effect selected, and enables and
// focuses btnRequest.
TEST_F(LookupEffectName, FindsTheLineOfTheEffectNumber) {
  struct Case {
    int number;
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {0, "0:empty", "empty"},
      {1, "1:Overdrive", "Overdrive"},
      {26, "1A:Ring Modulator", "Ring Modulator"},
      {0x27, "27:Cab 1x12 Open", "Cab 1x12 Open"},
      {58, "3A:Detune", "Detune"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ActiveEffectSelected = false;
    SelectedEffectName = "before";
    formMain->btnRequest->setEnabled(false);
    const qsizetype logged = log().size();
    EffectNumber = c.number;
    lookup_effect_name();
    EXPECT_EQ(log().mid(logged), (QStringList{c.line, QString("effetto ottenuto dalla lista: ") + c.name}));
    EXPECT_EQ(PedalEffectName, c.name);
    EXPECT_EQ(SelectedEffectName, c.name);
    EXPECT_TRUE(ActiveEffectSelected);
    EXPECT_TRUE(formMain->btnRequest->isEnabled());
    EXPECT_EQ(formMain->focusWidget(), formMain->btnRequest);
  }
}

TEST_F(LookupEffectName, NumberOutsideTheListChangesNothing) {
  // Any number outside 0 to 58 throws an EditorError that names the number and the range. Nothing
  // is logged, and the names, the selection and the button are left as they were.
  for (const int number : {59, -1, 255}) {
    SCOPED_TRACE(number);
    PedalEffectName = "Chorus";
    SelectedEffectName = "Phaser";
    ActiveEffectSelected = false;
    const QStringList logged = log();
    EffectNumber = number;
    const QString error = error_of(lookup_effect_name);
    EXPECT_TRUE(error.contains(QString::number(number))) << error.toStdString();
    EXPECT_TRUE(error.contains("0 to 58")) << error.toStdString();
    EXPECT_EQ(log(), logged);
    EXPECT_EQ(PedalEffectName, "Chorus");
    EXPECT_EQ(SelectedEffectName, "Phaser");
    EXPECT_FALSE(ActiveEffectSelected);
    EXPECT_FALSE(formMain->btnRequest->isEnabled());
  }
}

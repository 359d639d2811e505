// The configuration file's text: lines and encodings, the fields, the percent
// conversions and the layout of the five sections.
#include "platform/Guard.h"
#include "protocol/ConfigurationFile.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Makes UTF-16 little-endian from ASCII by putting a zero byte after each character, with the FF
// FE mark first unless bom is false; "5\n" gives FF FE 35 00 0A 00.
QByteArray utf16le(const char* ascii, bool bom = true) {
  QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  for (const char* c = ascii; *c; ++c) {
    out += *c;
    out += '\0';
  }
  return out;
}

// The big-endian form: mark FE FF, then a zero byte before each character.
QByteArray utf16be(const char* ascii) {
  QByteArray out("\xFE\xFF", 2);
  for (const char* c = ascii; *c; ++c) {
    out += '\0';
    out += *c;
  }
  return out;
}

// The 3-pot, 1-switch, 1-multi-switch effect as a save sees it.
ConfigurationSnapshot three_one_one() {
  ConfigurationSnapshot s;
  s.numParams = 5;
  s.numPots = 3;
  // One value per parameter (5), while minimums and maximums below have one entry per pot (3); -1
  // in assignedControls is written as NA.
  s.values = {0, 512, 1023, 1023, 682};
  s.assignedControls = {1, -1, 6, -1, 0};
  s.reverseFlags = {false, true, false, true, false};
  s.minimums = {0, 10, 512};
  s.maximums = {1023, 1013, 1024};
  return s;
}

}  // namespace

TEST(ConfigurationText, LinesEndAtLfCrLfOrCrAndAByteOrderMarkChoosesTheEncoding) {
  const struct {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"LF", "1\nEXP\n", {"1", "EXP"}},
      {"CR LF", "1\r\nEXP\r\n", {"1", "EXP"}},
      {"CR", "1\rEXP\r", {"1", "EXP"}},
      {"mixed", "1\r\n2\n3\r4", {"1", "2", "3", "4"}},
      {"no final line end", "1\nEXP", {"1", "EXP"}},
      {"empty lines stay", "1\n\n\nT\n", {"1", "", "", "T"}},
      {"CR CR is two line ends", "1\r\r2\n", {"1", "", "2"}},
      {"empty file", "", {}},
      {"one line end", "\n", {""}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "12\nNA\n", {"12", "NA"}},
      {"UTF-16 LE mark", utf16le("12\r\nNA\r\n"), {"12", "NA"}},
      {"UTF-16 BE mark", utf16be("12\nNA\n"), {"12", "NA"}},
  };
  for (const auto& c : cases) EXPECT_EQ(configuration_file_lines(c.bytes), c.lines) << c.name;
}

TEST(ConfigurationText, WithoutAMarkTheTextIsUtf8) {
  EXPECT_EQ(configuration_file_lines("\xC3\xA9\n"), QStringList{QString::fromUtf8("\xC3\xA9")});
  // UTF-16 without its mark is not recognised: the NULs stay in the line and no number reads.
  const QStringList lines = configuration_file_lines(utf16le("5\n", false));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_FALSE(configuration_integer(lines[0]).has_value());
}

TEST(ConfigurationText, IntegersAreSigned32BitDecimalsAndNothingElse) {
  const struct {
    QString line;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"1023", 1023},
      {"-3", -3},
      {"+5", 5},
      {"007", 7},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"1.5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"--1", std::nullopt},
      {QString::fromUtf8("\xD9\xA3"), std::nullopt},  // an Arabic-Indic three
  };
  for (const auto& c : cases) EXPECT_EQ(configuration_integer(c.line), c.value) << c.line.toStdString();
}

TEST(ConfigurationText, PercentagesAndPositionsAreNotInverse) {
  // Saving turns a position into a percent: 0 and 10 both give 1, 11 gives 2, 512 gives 51, 1023
  // gives 100 and 1024 gives 101.
  const std::pair<std::uint32_t, std::uint32_t> saved[] = {{0, 1},    {10, 1},    {11, 2},    {512, 51},
                                                            {1013, 99}, {1014, 100}, {1023, 100}, {1024, 101}};
  for (const auto& [position, percent] : saved) EXPECT_EQ(position_to_percent(position), percent) << position;
  // Loading turns a percent back into a position, so a save and a load shift values: 512 becomes
  // 51 and then 522, and 0 becomes 1 and then 10.
  const std::pair<std::uint32_t, std::uint32_t> loaded[] = {{1, 10},    {2, 20},      {50, 512},  {51, 522},
                                                             {99, 1013}, {100, 1024}, {0, 0},    {101, 1034},
                                                             {201, 2058}};
  for (const auto& [percent, position] : loaded) EXPECT_EQ(percent_to_position(percent), position) << percent;
  // The highest a save writes, from a reply byte of 255, stays where it is.
  EXPECT_EQ(position_to_percent(2048), 201u);
  // 201 loads as 2058 and saves back as 201, so the highest saved percent stays put.
  EXPECT_EQ(position_to_percent(percent_to_position(201)), 201u);
  const std::pair<std::uint32_t, std::uint32_t> roundTrips[] = {{0, 10}, {512, 522}, {1023, 1024}, {1024, 1034}};
  for (const auto& [before, after] : roundTrips)
    EXPECT_EQ(percent_to_position(position_to_percent(before)), after) << before;
}

TEST(ConfigurationText, MultiSwitchValuesSelectOptionsAsARepliesDo) {
  const struct {
    std::int32_t value;
    std::uint32_t options;
    int option;
  } cases[] = {
      {0, 3, 0},       {340, 3, 0},   {341, 3, 1},   {682, 3, 2},  {1023, 3, 2},
      {1023, 5, 4},    {768, 4, 3},   {1023, 16, 15}, {-100, 4, 0}, {-300, 4, -2}, {5000, 4, 18},
      {std::numeric_limits<std::int32_t>::min(), 1024, std::numeric_limits<int>::min()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(multi_switch_option_for(c.value, c.options), c.option) << c.value << " of " << c.options;
  // Both 0 and 1025 options throw EditorError with this text; another exception type would leave
  // the test and fail it.
  for (const std::uint32_t noStep : {0u, 1025u}) {
    try {
      multi_switch_option_for(0, noStep);
      ADD_FAILURE() << noStep << " options gave a step";
    } catch (const EditorError& e) {
      EXPECT_STREQ(e.what(), "Division by zero");
    }
  }
}

TEST(ConfigurationText, AssignmentAndReverseLinesMatchWholeAndCaseSensitive) {
  // Only these exact, case-sensitive names map to a control; anything else, including a trailing
  // space, a digit or an empty line, gives -1.
  const std::pair<QString, int> assignments[] = {{"I", 0},   {"EXP", 1}, {"II", 2},   {"III", 3},  {"SWT", 4},
                                                 {"SWR", 5}, {"SW", 6},  {"NA", -1},  {"exp", -1}, {"EXP ", -1},
                                                 {"", -1},   {"7", -1},  {"IIII", -1}};
  for (const auto& [line, control] : assignments)
    EXPECT_EQ(configuration_assignment(line), control) << line.toStdString();
  const std::pair<QString, std::optional<bool>> flags[] = {
      {"T", true}, {"F", false}, {"t", std::nullopt}, {"True", std::nullopt}, {"", std::nullopt}, {"T ", std::nullopt}};
  for (const auto& [line, flag] : flags) EXPECT_EQ(configuration_reverse_flag(line), flag) << line.toStdString();
}

TEST(ConfigurationText, ThreePotsASwitchAndAMultiSwitchGiveTwentyOneLines) {
  const QStringList lines = configuration_lines(three_one_one());
  // 5 values, 5 assignments and 5 flags, then 3 minimums and 3 maximums converted to percents: 0,
  // 10 and 512 give 1, 1 and 51, and 1023, 1013 and 1024 give 100, 99 and 101.
  const QStringList expected = {"0",   "512", "1023", "1023", "682",           // values, lines 1-5
                                "EXP", "NA",  "SW",   "NA",   "I",             // assignments, 6-10
                                "F",   "T",   "F",    "T",    "F",             // reverse flags, 11-15
                                "1",   "1",   "51",                            // minimums, 16-18
                                "100", "99",  "101"};                          // maximums, 19-21
  EXPECT_EQ(lines, expected);
  // Each line, the last included, ends with LF.
  EXPECT_EQ(configuration_file_text(lines),
            "0\n512\n1023\n1023\n682\nEXP\nNA\nSW\nNA\nI\nF\nT\nF\nT\nF\n1\n1\n51\n100\n99\n101\n");
}

TEST(ConfigurationText, NoParametersGiveAnEmptyFileAndNegativeValuesKeepTheirSign) {
  // With no parameters nothing at all is written.
  EXPECT_TRUE(configuration_file_text(configuration_lines(ConfigurationSnapshot{})).isEmpty());
  ConfigurationSnapshot s;
  s.numParams = 1;
  s.values = {-1};
  s.assignedControls = {-1};
  s.reverseFlags = {false};
  // With no pots, only the three per-parameter sections are written.
  EXPECT_EQ(configuration_lines(s), (QStringList{"-1", "NA", "F"}));
}

TEST(ConfigurationText, ValuesShortOfTheParametersAreRefusedNotReadPast) {
  ConfigurationSnapshot s = three_one_one();
  s.values.resize(2);
  try {
    configuration_lines(s);
    FAIL() << "a file was built from 2 values for 5 parameters";
  } catch (const EditorError& e) {
    // The refusal names both counts, 2 values for 5 parameters.
    EXPECT_STREQ(e.what(), "the pedal's reply gave values for only 2 of the 5 parameters, so the file was not written");
  }
}

TEST(ConfigurationText, ReadingCutsSectionsWhereTheFileEnds) {
  const QByteArray text = configuration_file_text(configuration_lines(three_one_one()));
  const ConfigurationReading whole = read_configuration(text + "extra\nlines\n", 5, 3);
  EXPECT_EQ(whole.lineCount, 23);
  ASSERT_EQ(whole.values.size(), 5u);
  EXPECT_EQ(whole.values[1].line, 2);
  EXPECT_EQ(whole.values[1].value, 512);
  EXPECT_EQ(whole.assignments, (std::vector<int>{1, -1, 6, -1, 0}));
  EXPECT_EQ(whole.reverseFlags, (std::vector<std::optional<bool>>{false, true, false, true, false}));
  ASSERT_EQ(whole.minimums.size(), 3u);
  EXPECT_EQ(whole.minimums[2].line, 18);
  EXPECT_EQ(whole.minimums[2].text, "51");
  ASSERT_EQ(whole.maximums.size(), 3u);
  EXPECT_EQ(whole.maximums[0].line, 19);
  EXPECT_EQ(whole.maximums[2].value, 101);

  // Seven lines fill the 5 values and 2 of the assignments, and later sections stay empty. Section
  // starts come from the counts rather than the file: 6, 11, 16 and 19 for 5 parameters and 3
  // pots.
  const ConfigurationReading shortFile = read_configuration("1\n2\n3\n4\n5\nEXP\nNA\n", 5, 3);
  EXPECT_EQ(shortFile.values.size(), 5u);
  EXPECT_EQ(shortFile.assignments.size(), 2u);
  EXPECT_TRUE(shortFile.reverseFlags.empty());
  EXPECT_TRUE(shortFile.minimums.empty());
  EXPECT_EQ(configuration_section_start(shortFile, ConfigurationSection::Assignments), 6);
  EXPECT_EQ(configuration_section_start(shortFile, ConfigurationSection::ReverseFlags), 11);
  EXPECT_EQ(configuration_section_start(shortFile, ConfigurationSection::Minimums), 16);
  EXPECT_EQ(configuration_section_start(shortFile, ConfigurationSection::Maximums), 19);
}

TEST(ConfigurationText, CountsBeyondTheSlotsAreCut) {
  // The counts are cut to 24 slots, and entries for all 24 are read even though every line is
  // empty; the pots are also cut to the number of parameters, so 9 pots with 3 parameters become
  // 3.
  const ConfigurationReading r = read_configuration(QByteArray(200, '\n'), 40, 30);
  EXPECT_EQ(r.numParams, 24u);
  EXPECT_EQ(r.numPots, 24u);
  EXPECT_EQ(r.values.size(), 24u);
  EXPECT_EQ(r.maximums.size(), 24u);
  EXPECT_EQ(read_configuration("", 3, 9).numPots, 3u);
}

TEST(ConfigurationText, MessagesNameTheLineAndQuoteItsText) {
  const ConfigurationNumber bad{4, QString("x\ty") + QString(60, 'z'), std::nullopt};
  // The tab is quoted as \x09, and the quote stops after 40 shown characters (x, the
  // four-character escape, y and 34 z), followed by the 63-byte length of the whole line.
  EXPECT_EQ(configuration_bad_number(bad, "the value of parameter 4"),
            "Line 4 of the configuration file, the value of parameter 4, is not a valid number: \"x\\x09y" +
                QString(34, 'z') + "... (63 bytes)\". The lines before it were applied.");
  EXPECT_EQ(configuration_missing_line(8, 7, "the assignment of parameter 3"),
            "The configuration file ends after line 7: line 8, the assignment of parameter 3, is missing. The lines "
            "before it were applied.");
}

TEST(ConfigurationText, AParameterIsSavedWithItsFirstAssignedControl) {
  // Assignments is shared state, so it is cleared before setting entries indexed by control, then
  // parameter.
  for (auto& control : Assignments) std::fill(std::begin(control), std::end(control), 0u);
  Assignments[1][4] = 1;  // EXP
  Assignments[6][4] = 1;  // SW
  Assignments[5][23] = 9;
  // The lowest control with a nonzero entry wins, so EXP (1) beats SW (6); parameter 24 lies past
  // the slots and gives -1.
  EXPECT_EQ(first_assigned_control(4), 1);
  EXPECT_EQ(first_assigned_control(3), -1);
  EXPECT_EQ(first_assigned_control(23), 5);
  EXPECT_EQ(first_assigned_control(24), -1);
}

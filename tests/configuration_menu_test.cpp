// Save Configuration and Load Configuration through the main window, over a scripted
// pedal, with the documents folder in a temporary home.
#include "link/Exchange.h"
#include "link/ReplyReader.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/ControlsDescription.h"
#include "protocol/DocumentsFolders.h"
#include "protocol/HexText.h"
#include "protocol/ParameterModel.h"
#include "support/Fixtures.h"
#include "support/PipeWithWriter.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <set>

#include <sys/resource.h>

namespace {

// A parameter reply for t parameters: positions, assignments (control, slot), reversed
// slots, and the minimum and maximum bytes of the pots.
QByteArray parameter_reply(const std::vector<int>& positions, const std::set<std::pair<int, int>>& assigned,
                           const std::set<int>& reversed, const std::map<int, int>& minBytes,
                           const std::map<int, int>& maxBytes) {
  // The reply is built as a flat list of small numbers, one per line: four bytes per position,
  // then the assignment flags, the reversed flags, 48 zeros, and the minimum and maximum bytes of
  // every slot.
  std::vector<int> numbers;
  for (int v : positions) {
    // Positions are scaled by 8192 and split big-endian, so 512 gives 0x00400000, that is 0, 64,
    // 0, 0; a negative position wraps through uint32, so -1 gives FF FF E0 00.
    const auto raw = static_cast<std::uint32_t>(v) * 8192u;
    for (int shift : {24, 16, 8, 0}) numbers.push_back(static_cast<int>((raw >> shift) & 0xFF));
  }
  // Flags run control by control with one flag per slot in each, so a pair {c, p} in assigned sets
  // flag number c × NumSlots + p of this block.
  for (int c = 0; c < NumControls; ++c)
    for (int p = 0; p < NumSlots; ++p) numbers.push_back(assigned.count({c, p}) ? 1 : 0);
  for (int p = 0; p < NumSlots; ++p) numbers.push_back(reversed.count(p) ? 1 : 0);
  // These 48 numbers sit between the reversed flags and the minimum bytes and are always zero
  // here.
  for (int k = 0; k < 48; ++k) numbers.push_back(0);
  // Slots missing from a map give byte 0; in ThreeOneOneReply only slots 0 and 2 have minimum
  // bytes, and only slot 2 a maximum byte.
  for (int p = 0; p < NumSlots; ++p) numbers.push_back(minBytes.count(p) ? minBytes.at(p) : 0);
  for (int p = 0; p < NumSlots; ++p) numbers.push_back(maxBytes.count(p) ? maxBytes.at(p) : 0);
  QByteArray reply;
  // Each number goes out as decimal text ending in CR LF, so 64 becomes the four bytes "64\r\n".
  for (int n : numbers) reply += QByteArray::number(n) + "\r\n";
  return reply;
}

// Builds the bytes a load is expected to send for one parameter: command 01, the address in four
// hex digits, then position × 8192 in eight, so write_of(0xA1, 512) gives 01 00A1 00400000.
QByteArray write_of(int address, int position) {
  return QByteArray::fromHex(("01" + hex_digits(static_cast<std::uint32_t>(address), 4) +
                              hex_digits(static_cast<std::uint32_t>(position) * 8192u, 8))
                                 .toLatin1());
}

// The leading "311" gives the counts of pots, switches and multi-switches; the switch name carries
// its two labels after colons and the multi-switch its three options after semicolons.
const QStringList ThreeOneOne = {"311", "Gain", "Tone", "Level", "Bright:Off:On", "Voice;A;B;C"};

// The pedal's settings of the 3-pot, 1-switch, 1-multi-switch effect: pot 0 on EXP,
// pot 2 on I, the multi-switch on SWT; parameters 1 and 3 reversed.
const QByteArray ThreeOneOneReply =
    parameter_reply({100, 512, 1023, 1023, 682}, {{1, 0}, {0, 2}, {4, 4}}, {1, 3}, {{0, 63}, {2, 0}}, {{2, 126}});

// The 21 lines a save writes from ThreeOneOneReply: five values, five assignments as a control
// name or NA, five reversed flags as T or F, then the minimum and the maximum percentage of each
// of the three pots; the reply's minimum byte 63 for pot 0 appears here as 51.
const QByteArray ThreeOneOneFile =
    "100\n512\n1023\n1023\n682\nEXP\nNA\nI\nNA\nSWT\nF\nT\nF\nT\nF\n51\n1\n1\n100\n100\n100\n";

// What a load can change, gathered to compare one state with another.
struct WindowState {
  // Slider positions of the pots, read back as doubles.
  std::vector<double> pots;
  std::vector<bool> switches;
  std::vector<QString> switchLabels;
  std::vector<int> options;
  std::vector<int> assignBoxes;
  std::vector<bool> reverse;
  std::vector<QString> minTexts, maxTexts;
  std::vector<bool> minEnabled, maxEnabled;
  std::vector<std::uint32_t> minValues, maxValues;
  // The values the load stores for every parameter, kept as the file's signed numbers even where a
  // control clamps them.
  std::vector<std::int32_t> values;
  // The defaulted comparison checks every field, so a difference in any one of them makes two
  // states unequal.
  bool operator==(const WindowState&) const = default;
};

// Each test runs the main window from OpenBridgeWindowTest with `home` as its home folder and a
// scripted backend whose arrivals, writes and polls the tests set.
class ConfigurationMenuTest : public OpenBridgeWindowTest {
 protected:
  void SetUp() override {
    OpenBridgeWindowTest::SetUp();
    // Checks that the documents path resolves under the fixture's home, so the tests never write
    // into the user's own documents folder.
    ASSERT_TRUE(documents_path("TARKO", "R-Ivo").startsWith(home.path()));
    // The folder is made here because a save does not create it, as the missing-folder test
    // checks.
    ASSERT_TRUE(QDir().mkpath(folder()));
  }

  QString folder() const { return home.path() + "/Documents/TARKO/R-Ivo"; }
  // The file is named after SelectedEffectName, so changing the name changes the file every helper
  // reads and writes.
  QString file() const { return folder() + "/" + SelectedEffectName + ".txt"; }

  // Shows the parameter window with the rows of a controls description, without the catalogue.
  void build(const QStringList& description, const QString& name = "Test FX") {
    // The name decides the file path through file(); the rows of the window come only from the
    // description given.
    SelectedEffectName = name;
    ActiveEffectSelected = true;
    build_parameter_window(description);
  }

  void save() {
    // Triggering the menu action runs the whole save: the request to the pedal, the reply from
    // backend->arrivals, then the file.
    formMain->menuSaveConfiguration->trigger();
  }
  void load() { formMain->menuLoadConfiguration->trigger(); }

  // Saves the 3-1-1 effect from the pedal's reply; what the save wrote is forgotten.
  void save_three_one_one() {
    build(ThreeOneOne);
    // Queues the reply for the save's request; with no arrival queued the pedal does not answer.
    backend->arrivals = {ThreeOneOneReply};
    save();
    ASSERT_EQ(ui().messages, QStringList{"FX Configuration File Saved"});
    // Cleared so a test sees only the messages and writes of the steps it runs after this save.
    ui().messages.clear();
    backend->writes.clear();
  }

  void put_file(const QByteArray& text) const {
    QFile f(file());
    // Truncate makes the given text the whole file, however long the old one was.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  QByteArray file_text() const {
    QFile f(file());
    // The marker keeps a missing file apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
  }

  static WindowState state() {
    WindowState s;
    // Parameters are indexed pots first, then switches, then multi-switches; only pots have
    // minimum and maximum buttons, while every parameter has an assign box and a reverse flag.
    for (std::uint32_t i = 0; i < NumParams; ++i) {
      if (i < NumPots) {
        s.pots.push_back(GetPotPosition(i));
        s.minTexts.push_back(MinButtons[i]->text());
        s.maxTexts.push_back(MaxButtons[i]->text());
        s.minEnabled.push_back(MinButtons[i]->isEnabled());
        s.maxEnabled.push_back(MaxButtons[i]->isEnabled());
        s.minValues.push_back(MinValues[i]);
        s.maxValues.push_back(MaxValues[i]);
      } else if (i < NumPots + NumSwitches) {
        s.switches.push_back(GetSwitchState(i));
        s.switchLabels.push_back(SwitchStateLabels[i]->text());
      } else {
        s.options.push_back(GetMultiSwitchOption(i));
      }
      s.assignBoxes.push_back(GetAssignIndex(i));
      s.reverse.push_back(GetReverseFlag(i));
    }
    // ParamValues is copied whole, so its length is compared as well as its values.
    s.values = ParamValues;
    return s;
  }

  // Moves every control of the 3-1-1 effect away from the file's settings.
  void scramble() {
    // Each setting here differs from the file's, so a load that skips any line leaves a visible
    // difference.
    SetPotPosition(0, 7);
    SetPotPosition(1, 8);
    SetPotPosition(2, 9);
    SetSwitchState(3, false);
    // The label is refreshed too, so the scrambled state shows the switch off with its matching
    // label.
    formFXParameters->UpdateSwitchStateLabel(3);
    SetMultiSwitchOption(4, 0);
    SetAssignIndex(0, 7);  // "NA": pot 0 loses its control
    SetAssignIndex(2, 3);
    SetAssignIndex(4, 5);
    // Only parameter 0 ends up reversed, the opposite of the file's F T F T F.
    for (std::uint32_t i = 0; i < 5; ++i) SetReverseFlag(i, i == 0);
    for (std::uint32_t j = 0; j < 3; ++j) {
      SetMinButton(j, "?", false);
      SetMaxButton(j, "?", false);
      // Pot 1 has no assignment in the file, so a load leaves its 3 and 4 in place, which the load
      // test expects.
      MinValues[j] = 3;
      MaxValues[j] = 4;
    }
    // A value of -9 everywhere shows whether a load sets each value.
    ParamValues.assign(5, -9);
    // Cleared so the test counts only what the following load sends.
    backend->writes.clear();
  }
};

}  // namespace

TEST_F(ConfigurationMenuTest, SaveAsksThePedalThenWritesTheTwentyOneLines) {
  build(ThreeOneOne);
  backend->arrivals = {ThreeOneOneReply};
  save();
  ASSERT_FALSE(backend->writes.empty());
  EXPECT_EQ(backend->writes[0], QByteArray::fromHex("0205")) << "the parameter request goes first";
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Saved"});
  EXPECT_EQ(file_text(), ThreeOneOneFile);
  // Five values, five assignments, five reversed flags, three minimum and three maximum
  // percentages make 21 lines.
  EXPECT_EQ(file_text().count('\n'), 21);
}

TEST_F(ConfigurationMenuTest, SaveReplacesALongerFileWhole) {
  build(ThreeOneOne);
  // The old text is far longer than the new one, so any tail left behind would show in the
  // comparison.
  put_file(QByteArray(4000, 'x') + "\nold\nlines\n");
  backend->arrivals = {ThreeOneOneReply};
  save();
  EXPECT_EQ(file_text(), ThreeOneOneFile);
  // Hidden entries are counted too, so a leftover dot-file would also fail the check.
  EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no temporary file is left";
}

TEST_F(ConfigurationMenuTest, LoadBringsBackEveryKindOfParameter) {
  save_three_one_one();
  const WindowState saved = state();
  scramble();
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  const WindowState loaded = state();
  EXPECT_EQ(loaded.pots, saved.pots);
  // The switch's value 1023 is above zero, so it comes back on and its label reads "On".
  EXPECT_EQ(loaded.switches, (std::vector<bool>{true}));
  EXPECT_EQ(loaded.switchLabels, (std::vector<QString>{"On"}));
  // The value 682 selects index 2, the last of the options A, B and C.
  EXPECT_EQ(loaded.options, (std::vector<int>{2}));
  EXPECT_EQ(loaded.values, (std::vector<std::int32_t>{100, 512, 1023, 1023, 682}));
  // "NA" lines leave their boxes: pot 1 and the switch keep what they showed.
  EXPECT_EQ(loaded.assignBoxes, (std::vector<int>{1, -1, 0, -1, 4}));
  EXPECT_EQ(loaded.reverse, saved.reverse);
  // EXP's flag for slot 0 is set again from the file's first assignment line.
  EXPECT_EQ(Assignments[1][0], 1u);
  EXPECT_EQ(ParamAssigned[0], 1) << "the file's assignment comes before its minimum and maximum";
  // Pot 1 is NA in the file, so both its buttons show a dash and are disabled.
  EXPECT_EQ(loaded.minTexts, (std::vector<QString>{"51%", "-", "1%"}));
  EXPECT_EQ(loaded.maxTexts, (std::vector<QString>{"100%", "-", "100%"}));
  EXPECT_EQ(loaded.minEnabled, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(loaded.maxEnabled, (std::vector<bool>{true, false, true}));
  // Percentages come back as positions a little above the saved ones; pot 1 keeps its own.
  EXPECT_EQ(loaded.minValues, (std::vector<std::uint32_t>{522, 3, 10}));
  EXPECT_EQ(loaded.maxValues, (std::vector<std::uint32_t>{1024, 4, 1024}));
}

TEST_F(ConfigurationMenuTest, LoadSendsOneWritePerChangedPotAndMultiSwitchAndNoneWhenNothingChanges) {
  save_three_one_one();
  SetPotPosition(1, 0);
  SetMultiSwitchOption(4, 0);
  SetSwitchState(3, false);
  SetReverseFlag(0, true);
  SetAssignIndex(1, 2);
  backend->writes.clear();
  load();
  // Addresses are 0xA0 plus the parameter index, so A1 is pot 1 and A4 the multi-switch; the
  // switch, reverse and assignment changes send nothing.
  EXPECT_EQ(backend->writes, (std::vector<QByteArray>{write_of(0xA1, 512), write_of(0xA4, 682)}));
  backend->writes.clear();
  load();
  // The second load finds every control already as the file says, so it writes nothing but still
  // reports the load.
  EXPECT_TRUE(backend->writes.empty());
  EXPECT_EQ(ui().messages, (QStringList{"FX Configuration File Loaded", "FX Configuration File Loaded"}));
}

TEST_F(ConfigurationMenuTest, CrLfAndByteOrderMarkFilesLoadLikeTheSavedOne) {
  save_three_one_one();
  scramble();
  load();
  // The expected state is what the saved file itself loads to from a scrambled start.
  const WindowState expected = state();
  QByteArray crlf = ThreeOneOneFile;
  crlf.replace("\n", "\r\n");
  QByteArray utf16 = "\xFF\xFE";
  // After the FF FE mark each byte of the ASCII text is followed by a zero byte, which gives
  // little-endian UTF-16.
  for (const char c : crlf) utf16 += QByteArray(1, c) + QByteArray(1, '\0');
  const std::pair<const char*, QByteArray> variants[] = {
      {"CR LF", crlf},
      {"UTF-8 mark", "\xEF\xBB\xBF" + ThreeOneOneFile},
      {"UTF-16 mark, CR LF", utf16},
      {"lines past the layout", ThreeOneOneFile + "7\nEXP\nT\n"},
  };
  for (const auto& [name, text] : variants) {
    // Scrambled again before each variant, so no variant can pass on what the one before it set.
    scramble();
    put_file(text);
    ui().messages.clear();
    load();
    EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"}) << name;
    EXPECT_TRUE(state() == expected) << name;
  }
}

TEST_F(ConfigurationMenuTest, FailedWriteShowsTheReasonAndKeepsWhatWasThere) {
  build(ThreeOneOne);
  // A folder where the file should be: nothing can replace it.
  ASSERT_TRUE(QDir().mkpath(file()));
  // A file inside the folder shows that the failed save neither removed nor replaced the folder.
  QFile inside(file() + "/keep.txt");
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.write("kept");
  inside.close();
  backend->arrivals = {ThreeOneOneReply};
  save();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Error saving file: ")) << ui().messages[0].toStdString();
  EXPECT_TRUE(ui().messages[0].contains(file())) << ui().messages[0].toStdString();
  EXPECT_TRUE(QFileInfo(file()).isDir());
  EXPECT_TRUE(QFileInfo::exists(file() + "/keep.txt"));
  // The folder in the way is not a file, so no file entry is left at all.
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "no temporary file is left";
}

// Files of this process may grow to `bytes` while it lives, as on a disk that is full; a
// write past it fails with "File too large" instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring SIGXFSZ turns a write past the limit into a failed write with EFBIG instead of
    // ending the test process.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
    // limit back.
    small.rlim_cur = bytes;
    // A refused setrlimit is recorded rather than reported, so the test asserts on set() before
    // relying on the limit.
    set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    // The limit is lifted before the old handler comes back, so no write can exceed it while
    // SIGXFSZ is handled again.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool set_ = false;
};

TEST_F(ConfigurationMenuTest, WriteThatFailsForWantOfSpaceKeepsTheOldFileWhole) {
  build(ThreeOneOne);
  const QByteArray old = "1\n2\n3\n0\n0\nNA\nNA\nNA\nNA\nNA\nF\nF\nF\nF\nF\n1\n1\n1\n100\n100\n100\n";
  put_file(old);
  backend->arrivals = {ThreeOneOneReply};
  {
    // Eight bytes is far below the 21-line file, so the save's write fails partway through.
    FileSizeLimit full(8);
    ASSERT_TRUE(full.set());
    save();
  }
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Error saving file: ")) << ui().messages[0].toStdString();
  EXPECT_TRUE(ui().messages[0].endsWith(" [" + file() + "]")) << ui().messages[0].toStdString();
  // Longer than the message with an empty reason, so some reason stands between the prefix and the
  // path.
  EXPECT_GT(ui().messages[0].size(), QString("Error saving file:  [" + file() + "]").size()) << "with the reason";
  // The old file is left exactly as it was after the failed write.
  EXPECT_EQ(file_text(), old);
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

TEST_F(ConfigurationMenuTest, WithoutAHomeFolderThereIsNoDocumentsPath) {
  build(ThreeOneOne);
  put_file(ThreeOneOneFile);
  const QByteArray home = qgetenv("HOME");
  // Unset, empty, relative and root HOME are each refused by both the save and the load.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home", "/"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    if (value)
      qputenv("HOME", value);
    else
      qunsetenv("HOME");
    ui().messages.clear();
    backend->arrivals = {ThreeOneOneReply};
    save();
    load();
    // HOME is put back before the checks, so a failing check cannot leave later cases without
    // their home.
    qputenv("HOME", home);
    EXPECT_EQ(ui().messages, (QStringList{"Error: Could not retrieve the user documents path.",
                                          "Error: Could not retrieve the user documents path."}));
  }
  // None of the refused saves touched the file written before them.
  EXPECT_EQ(file_text(), ThreeOneOneFile);
}

TEST_F(ConfigurationMenuTest, AFileThatIsNotARegularFileIsNotOpened) {
  build(ThreeOneOne);
  // The first two values differ from the saved file, so a load that read through the pipe would
  // move pot 0.
  QByteArray other = ThreeOneOneFile;
  other.replace("100\n512\n", "101\n513\n");
  PipeWithWriter pipe(file(), other);
  ASSERT_TRUE(pipe.made());
  // Pot 0 is set to 7 so that any applied line would show.
  SetPotPosition(0, 7);
  backend->writes.clear();
  load();
  EXPECT_EQ(ui().messages, QStringList{"Cannot read the configuration file: it is a named pipe, not a regular file [" +
                                       file() + "]"});
  EXPECT_EQ(GetPotPosition(0), 7.0);
  EXPECT_TRUE(backend->writes.empty());
}

TEST_F(ConfigurationMenuTest, MissingFolderIsAnErrorAndNoFolderIsMade) {
  build(ThreeOneOne);
  ASSERT_TRUE(QDir(folder()).removeRecursively());
  backend->arrivals = {ThreeOneOneReply};
  save();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("Error saving file: ")) << ui().messages[0].toStdString();
  // The failed save does not create the folder it found missing.
  EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ConfigurationMenuTest, ReplyShortOfTheValuesKeepsTheOldFile) {
  build(ThreeOneOne);
  put_file("old\n");
  ParamValues.clear();
  // Only five numbers arrive where the request expects 308, so the reply is refused before the
  // file is touched.
  backend->arrivals = {"0\r\n0\r\n0\r\n0\r\n0\r\n"};
  save();
  ASSERT_EQ(ui().messages.size(), 2) << ui().messages.join(" | ").toStdString();
  EXPECT_TRUE(ui().messages[0].contains("5 numbers came of the 308 expected")) << ui().messages[0].toStdString();
  EXPECT_EQ(ui().messages[1], "The pedal's settings could not be read; the configuration file was not saved.");
  EXPECT_EQ(file_text(), "old\n");
}

TEST_F(ConfigurationMenuTest, PedalThatDoesNotAnswerSavesNothing) {
  // A short deadline keeps the wait for the silent pedal brief; no reply is queued.
  ReplyDeadlineMs = 30;
  build(ThreeOneOne);
  put_file("old\n");
  ParamValues.assign(5, 0);
  save();
  EXPECT_TRUE(ui().messages.contains("The pedal's settings could not be read; the configuration file was not saved."))
      << ui().messages.join(" | ").toStdString();
  EXPECT_TRUE(ui().messages.join(" | ").contains("did not answer")) << ui().messages.join(" | ").toStdString();
  EXPECT_EQ(file_text(), "old\n");
}

TEST_F(ConfigurationMenuTest, WindowClosedDuringTheRequestSavesNothing) {
  build(ThreeOneOne);
  backend->quietPolls = 3;
  backend->arrivals = {ThreeOneOneReply};
  // The hook closes the parameter window while the request is waiting; the Visible check makes
  // later dispatches do nothing.
  ui().onDispatch = [] {
    if (formFXParameters->Visible()) formFXParameters->Close();
  };
  save();
  // Cleared so the hook cannot act after this test's save.
  ui().onDispatch = nullptr;
  EXPECT_TRUE(ui().messages.contains("The parameter window closed or changed while the pedal was asked for its "
                                     "settings; the configuration file was not saved."))
      << ui().messages.join(" | ").toStdString();
  // No file existed before, so any save would have created one.
  EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(ConfigurationMenuTest, ClosedWindowOrRunningExchangeTouchesNothing) {
  SelectedEffectName = "Test FX";
  // One pot, so a load would have a line to apply if it went ahead.
  NumPots = NumParams = 1;
  put_file("5\nEXP\nT\n1\n100\n");
  save();
  load();
  EXPECT_EQ(ui().messages,
            (QStringList{"The parameter window is closed: choose an effect first, then save its configuration.",
                         "The parameter window is closed: choose an effect first, then load its configuration."}));
  EXPECT_TRUE(backend->writes.empty());
  // ParamValues stays empty, so the load stopped before storing any value.
  EXPECT_TRUE(ParamValues.empty());

  build({"100", "Gain"});
  ui().messages.clear();
  {
    // While busy lives an exchange counts as running, and both actions refuse.
    ExchangeScope busy;
    save();
    load();
  }
  EXPECT_EQ(ui().messages,
            (QStringList{"The pedal is still answering another request: save the configuration again once it has "
                         "finished.",
                         "The pedal is still answering another request: load the configuration again once it has "
                         "finished."}));
  EXPECT_TRUE(backend->writes.empty());
  // The file's 5 for pot 0 was not applied.
  EXPECT_EQ(GetPotPosition(0), 0.0);
  EXPECT_EQ(file_text(), "5\nEXP\nT\n1\n100\n");
}

TEST_F(ConfigurationMenuTest, NamesThatCannotBeFileNamesAndMissingFilesAreToldApart) {
  build({"100", "Gain"}, "A/B");
  backend->arrivals = {parameter_reply({1}, {}, {}, {}, {})};
  save();
  load();
  const QString refusal = "The effect name \"A/B\" cannot be a file name: it holds \"/\" or a NUL character.";
  EXPECT_EQ(ui().messages, (QStringList{refusal, refusal}));
  // Neither the save nor the load made a file.
  EXPECT_TRUE(QDir(folder()).isEmpty());

  ui().messages.clear();
  SelectedEffectName = "Never Saved";
  load();
  // An empty name gives the documents-path error rather than a missing-file message.
  SelectedEffectName.clear();
  load();
  backend->arrivals = {parameter_reply({1}, {}, {}, {}, {})};
  save();
  EXPECT_EQ(ui().messages, (QStringList{"No configuration file has been saved for Never Saved",
                                        "Error: Could not retrieve the user documents path.",
                                        "Error: Could not retrieve the user documents path."}));
  // The one-parameter request goes out even though the empty name then stops the save.
  EXPECT_EQ(backend->writes.front(), QByteArray::fromHex("0201")) << "the save asks the pedal all the same";
}

TEST_F(ConfigurationMenuTest, ShortFileStopsAtItsFirstMissingLineAfterApplyingWhatCameBefore) {
  build(ThreeOneOne);
  put_file("100\n200\n300\n1\n2\nEXP\nII");
  load();
  EXPECT_EQ(ui().messages, QStringList{"The configuration file ends after line 7: line 8, the assignment of "
                                       "parameter 3, is missing. The lines before it were applied."});
  // The lines before the gap were applied: 300 for pot 2, the switch's 1 turns it on, and 2 leaves
  // the multi-switch at its first option.
  EXPECT_EQ(GetPotPosition(2), 300.0);
  EXPECT_TRUE(GetSwitchState(3));
  EXPECT_EQ(GetMultiSwitchOption(4), 0);
  EXPECT_EQ(GetAssignIndex(0), 1);
  EXPECT_EQ(GetAssignIndex(1), 2);
  // Pot 2's assignment line is the missing one, so its box stays at -1.
  EXPECT_EQ(GetAssignIndex(2), -1);
  EXPECT_EQ(backend->writes.size(), 4u) << "three pots and the multi-switch were written";

  ui().messages.clear();
  put_file("");
  load();
  EXPECT_EQ(ui().messages, QStringList{"The configuration file ends after line 0: line 1, the value of parameter 1, "
                                       "is missing. The lines before it were applied."});
}

TEST_F(ConfigurationMenuTest, BadNumberStopsAtItsLine) {
  build(ThreeOneOne);
  put_file("100\nabc\n300\n");
  // Cleared so the check shows the load refills it with one zero per parameter before reading
  // lines.
  ParamValues.clear();
  load();
  EXPECT_EQ(ui().messages, QStringList{"Line 2 of the configuration file, the value of parameter 2, is not a valid "
                                       "number: \"abc\". The lines before it were applied."});
  EXPECT_EQ(GetPotPosition(0), 100.0);
  EXPECT_EQ(GetPotPosition(2), 0.0);
  EXPECT_EQ(ParamValues, (std::vector<std::int32_t>{100, 0, 0, 0, 0}));
  EXPECT_EQ(backend->writes, (std::vector<QByteArray>{write_of(0xA0, 100)}));
}

TEST_F(ConfigurationMenuTest, PercentagesOfAssignedPotsMustBeNumbersFromZeroToTwoHundredAndOne) {
  build({"200", "Gain", "Tone"});
  const QString line8 = "Line 8 of the configuration file, the minimum percentage of pot 2, ";
  const QString line10 = "Line 10 of the configuration file, the maximum percentage of pot 2, ";
  const QString after = ". The lines before it were applied.";
  const struct {
    QByteArray file;
    QString message;
    QString minText;
  } cases[] = {
      {"0\n0\nEXP\nEXP\nF\nF\n1\nx\n", line8 + "is not a valid number: \"x\"" + after, "kept"},
      {"0\n0\nEXP\nEXP\nF\nF\n1\n-5\n", line8 + "is outside 0 to 201: \"-5\"" + after, "kept"},
      {"0\n0\nEXP\nEXP\nF\nF\n1\n202\n", line8 + "is outside 0 to 201: \"202\"" + after, "kept"},
      {"0\n0\nEXP\nEXP\nF\nF\n1\n4194305\n", line8 + "is outside 0 to 201: \"4194305\"" + after, "kept"},
      {"0\n0\nEXP\nEXP\nF\nF\n1\n0\n100\n202\n", line10 + "is outside 0 to 201: \"202\"" + after, "0%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ui().messages.clear();
    // Reset for each case, so a refused line shows as an unchanged 77, 88 or "kept".
    MinValues[1] = 77;
    MaxValues[1] = 88;
    SetMinButton(1, "kept", true);
    SetMaxButton(1, "kept", true);
    put_file(c.file);
    load();
    EXPECT_EQ(ui().messages, QStringList{c.message});
    EXPECT_EQ(MinButtons[1]->text(), c.minText);
    EXPECT_EQ(MaxButtons[1]->text(), "kept") << "a refused line never shows on its button";
    EXPECT_EQ(MinValues[0], 10u);
    EXPECT_EQ(MinValues[1], c.minText == "0%" ? 0u : 77u) << "no position from a refused line";
    EXPECT_EQ(MaxValues[1], 88u);
  }

  // What saves write above 100 % loads back.
  ui().messages.clear();
  // 101 and 201 lie inside the accepted range and give positions 1034 and 2058 by the same × 1024
  // / 100 rule.
  put_file("0\n0\nEXP\nEXP\nF\nF\n0\n101\n100\n201\n");
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  EXPECT_EQ((std::vector<QString>{MinButtons[1]->text(), MaxButtons[1]->text()}),
            (std::vector<QString>{"101%", "201%"}));
  EXPECT_EQ((std::vector<std::uint32_t>{MinValues[0], MinValues[1], MaxValues[0], MaxValues[1]}),
            (std::vector<std::uint32_t>{0, 1034, 1024, 2058}));
}

TEST_F(ConfigurationMenuTest, ValueLinesTakeAnySigned32BitNumberAsTheControlsAllow) {
  // "312" gives three pots, one switch and two multi-switches.
  const QStringList threeOneTwo = {"312", "Gain", "Tone", "Level", "Bright:Off:On", "Voice;A;B;C", "Mode;X;Y;Z"};
  build(threeOneTwo);
  SetPotPosition(1, 8);
  SetSwitchState(3, true);
  SetMultiSwitchOption(4, 1);
  SetMultiSwitchOption(5, 1);
  backend->writes.clear();
  put_file("5000\n-1\n-2147483648\n-3\n-400\n2147483647\n"
           "NA\nNA\nNA\nNA\nNA\nNA\nF\nF\nF\nF\nF\nF\n1\n1\n1\n100\n100\n100\n");
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  EXPECT_EQ(ParamValues, (std::vector<std::int32_t>{5000, -1, INT32_MIN, -3, -400, INT32_MAX}));
  // 5000 is stored as it is but the slider clamps it to 1023; -1 and INT32_MIN stop the next two
  // pots at 0.
  EXPECT_EQ(GetPotPosition(0), 1023.0) << "the slider stops at its end";
  EXPECT_EQ(GetPotPosition(1), 0.0);
  EXPECT_EQ(GetPotPosition(2), 0.0);
  EXPECT_FALSE(GetSwitchState(3));
  EXPECT_EQ(SwitchStateLabels[3]->text(), "Off");
  EXPECT_EQ(GetMultiSwitchOption(4), 1) << "an option below the first leaves the box";
  EXPECT_EQ(GetMultiSwitchOption(5), 1) << "an option past the last leaves the box";
  // Pot 2 was at 0 already and both multi-switches kept their boxes, so only pots 0 and 1 are
  // written.
  EXPECT_EQ(backend->writes, (std::vector<QByteArray>{write_of(0xA0, 1023), write_of(0xA1, 0)}));

  ui().messages.clear();
  // 2147483648 is one past INT32_MAX, so it fails as a number.
  put_file("1\n2147483648\n");
  load();
  EXPECT_EQ(ui().messages, QStringList{"Line 2 of the configuration file, the value of parameter 2, is not a valid "
                                       "number: \"2147483648\". The lines before it were applied."});
}

TEST_F(ConfigurationMenuTest, WhatASaveWritesFromAnyReplyLoadsBackWithoutARefusal) {
  build(ThreeOneOne);
  // A switch the pedal reports as FF FF E0 00, and the lowest, middle and highest min/max bytes.
  backend->arrivals = {parameter_reply({0, 512, 1023, -1, 341}, {{1, 0}, {1, 1}, {1, 2}}, {},
                                       {{0, 0}, {1, 127}, {2, 255}}, {{0, 255}, {1, 127}, {2, 0}})};
  save();
  ASSERT_EQ(ui().messages, QStringList{"FX Configuration File Saved"});
  // Position -1 from FF FF E0 00 saves as "-1"; minimum bytes 0, 127 and 255 become 1, 101 and
  // 201, and maximum bytes 255, 127 and 0 become 201, 101 and 100.
  EXPECT_EQ(file_text(), "0\n512\n1023\n-1\n341\nEXP\nEXP\nEXP\nNA\nNA\nF\nF\nF\nF\nF\n1\n101\n201\n201\n101\n100\n");
  const WindowState saved = state();
  ui().messages.clear();
  scramble();
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  const WindowState loaded = state();
  EXPECT_EQ(loaded.values, saved.values);
  EXPECT_EQ(loaded.pots, saved.pots);
  // -1 is not above zero, so the switch comes back off.
  EXPECT_EQ(loaded.switches, (std::vector<bool>{false}));
  EXPECT_EQ(loaded.options, saved.options);
  EXPECT_EQ(loaded.minTexts, (std::vector<QString>{"1%", "101%", "201%"}));
  EXPECT_EQ(loaded.maxTexts, (std::vector<QString>{"201%", "101%", "100%"}));
  EXPECT_EQ(loaded.minValues, (std::vector<std::uint32_t>{10, 1034, 2058}));
  EXPECT_EQ(loaded.maxValues, (std::vector<std::uint32_t>{2058, 1034, 1024}));
  // Saved again, they give lines that load again: 1, 101, 201, 201, 101, 101.
  for (const auto* positions : {&loaded.minValues, &loaded.maxValues})
    for (const std::uint32_t v : *positions) EXPECT_LE(position_to_percent(v), 201u) << v;
}

TEST_F(ConfigurationMenuTest, UnassignedPotShowsADashWhateverItsLinesHold) {
  build({"200", "Gain", "Tone"});
  MinValues[1] = 77;
  // Pot 2 is NA, so its "not a number" minimum and its empty maximum line are never checked.
  put_file("0\n0\nEXP\nNA\nF\nF\n50\nnot a number\n100\n\n");
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  EXPECT_EQ(MinButtons[1]->text(), "-");
  EXPECT_FALSE(MinButtons[1]->isEnabled());
  EXPECT_EQ(MaxButtons[1]->text(), "-");
  EXPECT_EQ(MinValues[1], 77u);
  // Pot 1's 50 gives 512, as 50 × 1024 / 100.
  EXPECT_EQ(MinValues[0], 512u);
  EXPECT_EQ(MaxValues[0], 1024u);
}

TEST_F(ConfigurationMenuTest, SwitchLinesAboveZeroSwitchOnAndTheLabelFollows) {
  // "040" gives four switches and nothing else.
  build({"040", "A:off:ON", "B:off:ON", "C:off:ON", "D:off:ON"});
  SetSwitchState(0, true);
  SetSwitchState(1, true);
  // Parameters 0, 1 and 3 start reversed, so a reverse line that is neither T nor F shows by
  // leaving its flag as it was.
  for (std::uint32_t i = 0; i < 4; ++i) SetReverseFlag(i, i != 2);
  // -3 is not above zero, so switch 1 turns off; 1 and 1023 turn switches 2 and 3 on.
  put_file("0\n-3\n1\n1023\nNA\nNA\nNA\nNA\nt\nTrue\nT\nF\n");
  load();
  EXPECT_EQ(ui().messages, QStringList{"FX Configuration File Loaded"});
  const bool on[] = {false, false, true, true};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(GetSwitchState(i), on[i]) << i;
    EXPECT_EQ(SwitchStateLabels[i]->text(), on[i] ? "ON" : "off") << i;
  }
  EXPECT_TRUE(GetReverseFlag(0)) << "a lower-case t leaves the box";
  EXPECT_TRUE(GetReverseFlag(1)) << "True leaves the box";
  EXPECT_TRUE(GetReverseFlag(2));
  EXPECT_FALSE(GetReverseFlag(3));
  EXPECT_TRUE(backend->writes.empty()) << "switches are not sent by a load";
}

TEST_F(ConfigurationMenuTest, MultiSwitchWithNoOptionsIsTheErrorReport) {
  build({"101", "Gain", "Voice"});
  ui().messages.clear();
  put_file("20\n512\nNA\nNA\nF\nF\n1\n100\n");
  load();
  // With no options the multi-switch value cannot be divided among them, and this error is the
  // only message.
  EXPECT_EQ(ui().messages, QStringList{"Division by zero"});
  EXPECT_EQ(GetPotPosition(0), 20.0);
  // Both values were stored before the error, and the pot's 20 was applied.
  EXPECT_EQ(ParamValues, (std::vector<std::int32_t>{20, 512}));
}

/*
 * Checks the client's shared helper routines against worked values: colours, texts, lenient
 * conversions, rounding, string scanning, process counting, file deletion and version reading.
 * Tests that change shared state, such as the params pointer or the strip characters, put it back
 * before they end. Tests whose results depend on decimal signs or date order hold a
 * ScopedFormatSettings first. The process and deletion tests work on real processes and files in a
 * scratch directory.
 */
#include "client/common_routines.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "child_process.h"
#include "client/params_list.h"
#include "foundation/char_sets.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/locale_settings.h"
#include "platform/process.h"
#include "platform/ui/services.h"
#include "scratch_dir.h"

namespace qx::client {
namespace {

using platform::Utf8ToAnsi;

TEST(CommonRoutines, Colours) {
  // Mode 0 moves blue, 1 green, 2 red and 3 all three. The limit looks at all channels, even those
  // that do not move: with a darkest channel of 10, -20 shrinks to -10 and green goes from 200 to
  // 190; with a lightest of 200, 100 shrinks to 55 and red goes from 10 to 65. For -300 the
  // remainder is -44, so 100 becomes 56.
  const struct {
    TColor color;
    int mode;
    int amount;
    TColor expected;
  } shifts[] = {
      {platform::clWhite, 3, 18, platform::clWhite},
      {MakeRGB(10, 200, 30), 1, -20, MakeRGB(10, 190, 30)},  // limited by the darkest channel
      {MakeRGB(10, 200, 30), 0, 40, MakeRGB(10, 200, 70)},
      {MakeRGB(10, 200, 30), 2, 100, MakeRGB(65, 200, 30)},  // limited by the lightest
      {MakeRGB(10, 200, 30), 3, -256, MakeRGB(10, 200, 30)},
      {MakeRGB(100, 100, 100), 3, -300, MakeRGB(56, 56, 56)},  // amount taken mod 256
      {platform::clWindow, 3, -18, MakeRGB(237, 237, 237)},
  };
  for (const auto& s : shifts)
    EXPECT_EQ(ShiftColor(s.color, s.mode, s.amount), s.expected) << s.color << " " << s.mode << " " << s.amount;
  // False shifts all channels by -18 (255 to 237), true by +18 (0 to 18).
  EXPECT_EQ(LightenColor(platform::clWindow, false), MakeRGB(237, 237, 237));
  EXPECT_EQ(LightenColor(MakeRGB(0, 0, 0), true), MakeRGB(18, 18, 18));
  // The selector differs from ShiftColor's: 1 is blue, the top byte (0 + 224 = 0xE0), 4 is red and
  // 8 all three. Channels are not limited together: in the last case 5 and 10 end at 0 while 20
  // still drops to 10.
  EXPECT_EQ(ShiftColorChannels(0x00FFFF, 1, 224), 0xE0FFFFu);
  EXPECT_EQ(ShiftColorChannels(MakeRGB(255, 10, 0), 4, 1), MakeRGB(0, 10, 0));     // wraps
  EXPECT_EQ(ShiftColorChannels(MakeRGB(5, 10, 20), 8, -10), MakeRGB(0, 0, 10));     // negative becomes 0
  EXPECT_EQ(KindColor(1), 0x208000u);
  EXPECT_EQ(KindColor(2), 0x0020A0u);
  EXPECT_EQ(KindColor(3), 0xC04000u);
  EXPECT_EQ(KindColor(7), platform::clWindowText);
  std::uint8_t r, g, b;
  SplitRGB(platform::clBtnFace, r, g, b);
  EXPECT_EQ(MakeRGB(r, g, b), platform::ColorToRGB(platform::clBtnFace));
}

TEST(CommonRoutines, Texts) {
  EXPECT_EQ(NormalizePartNumber("ab-12.3 /x"), "AB123X");
  // The literals are UTF-8 but the routine works on ANSI text, one byte a letter, so both sides
  // are converted.
  EXPECT_EQ(NormalizePartNumber(Utf8ToAnsi("№ов#\"[]{}()~^&*-=/\\|:;,. 'a")), Utf8ToAnsi("ОВA"));
  EXPECT_EQ(ClientKeyStripText().size(), 24u);
  EXPECT_EQ(JoinWithDash("A", "B"), "A - B");
  EXPECT_EQ(DiscountKindText(1, true), Utf8ToAnsi("спеццена"));
  EXPECT_EQ(DiscountKindText(3, false), Utf8ToAnsi("К"));
  EXPECT_EQ(DiscountKindText(4, true), "");
  EXPECT_EQ(DiscountKindTextEx(2, false, true), Utf8ToAnsi("С"));
  EXPECT_EQ(DiscountKindTextEx(2, false, false), Utf8ToAnsi("Р"));
  EXPECT_EQ(AmountText(10), ">10");
  EXPECT_EQ(AmountText(0), "");
  EXPECT_EQ(AmountText(7), "7");
  // The amount is taken as a signed byte: 200 - 256 = -56.
  EXPECT_EQ(AmountText(200), "-56");

  TParamsList params("unused.ini", "");
  params.WriteValue("Settings", "Site", platform::TVariant::String("shop.example"));
  SetParams(&params);
  const std::string message = MakeUpdateMessage("New version at ");
  // The shared pointer refers to a local object, so it is cleared before that object goes out of
  // scope.
  SetParams(nullptr);
  EXPECT_EQ(message.rfind("New version at shop.example\r\r", 0), 0u);
  EXPECT_NE(message.find(Utf8ToAnsi("странице Контакты")), std::string::npos);
}

TEST(CommonRoutines, ClientKeyStripCharsReplaceTheEngines) {
  // KeyStripChars gives a reference to shared state, so this must be a copy. The checks use
  // EXPECT, so a failed one does not skip the restoring at the end.
  const TQXCharSet saved = KeyStripChars();
  SetClientKeyStripChars();
  EXPECT_EQ(CharSetToStr(KeyStripChars()).size(), 24u);
  EXPECT_TRUE(CharInSet('\xB9', KeyStripChars()));
  EXPECT_FALSE(CharInSet('!', KeyStripChars()));
  KeyStripChars() = saved;
}

TEST(CommonRoutines, LenientConversions) {
  platform::ScopedFormatSettings locale;  // "," decimal, no-break space thousands
  // Spaces and letters count for nothing and a text without digits gives 0, but a minus between
  // digits is still an error.
  EXPECT_EQ(LenientToInt64("1 234abc"), 1234);
  EXPECT_EQ(LenientToInt64("abc"), 0);
  EXPECT_EQ(LenientToInt64("  -17 "), -17);
  EXPECT_EQ(LenientToInt64(""), 0);
  EXPECT_THROW(LenientToInt64("1-2"), platform::EConvertError);
  EXPECT_DOUBLE_EQ(LenientToFloat("3.5"), 3.5);
  EXPECT_DOUBLE_EQ(LenientToFloat("3,5"), 3.5);
  // The literal is split because the hex escape would otherwise take in the digits 234 as well.
  EXPECT_DOUBLE_EQ(LenientToFloat("1\xA0" "234,5"), 1234.5);
  EXPECT_DOUBLE_EQ(LenientToFloat("x"), 0.0);
  // Numbers are true when not zero, hence -1, while "yes" is not a known word.
  const struct {
    const char* text;
    bool expected;
  } booleans[] = {{"t", true}, {"1", true}, {"yes", false}, {" true ", true}, {"F", false}, {"", false},
                  {"0", false}, {"-1", true}};
  for (const auto& c : booleans) EXPECT_EQ(LenientToBoolean(c.text), c.expected) << c.text;
  EXPECT_DOUBLE_EQ(LenientToDateTime(""), kLenientNoDate);
  EXPECT_DOUBLE_EQ(LenientToDateTime("nonsense"), kLenientNoDate);
  // The time is dropped; 10:30 would have added 0.4375 to the date.
  EXPECT_DOUBLE_EQ(LenientToDateTime("15.12.2026 10:30"), platform::EncodeDate(2026, 12, 15));
}

TEST(CommonRoutines, TimeTextsAndRounding) {
  platform::ScopedFormatSettings locale;
  // The hour is padded and missing seconds are filled in, but a one-digit minute stays as it is.
  EXPECT_EQ(NormaliseTimeText("9:5"), "09:5:00");
  EXPECT_EQ(NormaliseTimeText("12:30:"), "12:30:00");
  EXPECT_EQ(NormaliseTimeText("abc"), "");
  // Halves go away from zero on both sides: 2.5 gives 3, where rounding to even would give 2.
  const struct {
    int decimals;
    platform::TExtended value;
    const char* expected;
  } rounding[] = {{2, 2.345L, "2,35"}, {2, -2.345L, "-2,35"}, {2, 2.344L, "2,34"},
                  {0, 2.5L, "3"},      {1, 0.05L, "0,1"},     {2, 391.4L, "391,4"}};
  for (const auto& c : rounding)
    EXPECT_EQ(platform::FloatToStrGeneral(RoundThroughText(c.decimals, c.value), 15), c.expected)
        << c.decimals << " " << static_cast<double>(c.value);
}

TEST(CommonRoutines, StringRoutines) {
  // Fields count from 1, and a number past the end, or 0, gives the last field.
  EXPECT_EQ(NthField("2.5.0", '.', 3), "0");
  EXPECT_EQ(NthField("2.5", '.', 3), "5");
  EXPECT_EQ(NthField("2.5", '.', 0), "5");
  EXPECT_EQ(NthField("2.5", '.', 1), "2");
  EXPECT_EQ(NthField("", '.', 2), "");
  // Matches do not overlap: two pairs use up four of the five letters.
  EXPECT_EQ(CountSubStr("aa", "aaaaa"), 2);
  EXPECT_EQ(CountSubStr("", "abc"), 0);
  EXPECT_EQ(RemoveChars("-.", "a-b.c"), "abc");
  EXPECT_EQ(RemoveChars("", "a-b"), "a-b");
  // Positions count from 1, which leaves 0 free for "not found".
  EXPECT_EQ(LastCharPos('.', "a.b.c"), 4);
  EXPECT_EQ(LastCharPos('x', "abc"), 0);
}

// A copy of sleep under a name of its own, so that other tests running at
// the same time cannot change the counts: started by this user it counts,
// started as another user it never does.
TEST(CommonRoutines, CountsProcessesOfTheSameExecutableForTheSameUserOnly) {
  test::ScratchDir dir;
  const std::string name = "qxsleep-" + std::to_string(getpid());
  const std::string copy = dir / name;
  ASSERT_TRUE(platform::CopyFileName("/bin/sleep", copy, true));
  // The other user must be able to enter the folder and run the copy.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  // Waits until the count is what a started program makes it (the exec
  // takes a moment); answers the last count.
  auto countReaching = [&](int wanted) {
    int n = -1;
    // Up to 1000 tries with 10 ms between them, about ten seconds before giving up.
    for (int i = 0; i < 1000 && (n = CountProcessesByExeName(name)) != wanted; ++i) usleep(10000);
    return n;
  };
  auto start = [&](unsigned uid) {
    return std::make_unique<test::ChildProcess>([&, uid](test::ChildProcess&) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it.
      if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) return 1;
      // execl returns only when it fails, so exit code 2 means the copy did not start and 1 that
      // the user could not be changed.
      execl(copy.c_str(), copy.c_str(), "60", static_cast<char*>(nullptr));
      return 2;
    });
  };
  EXPECT_EQ(CountProcessesByExeName(name), 0);
  auto mine = start(getuid());
  EXPECT_EQ(countReaching(1), 1);
  EXPECT_EQ(CountProcessesByExeName(platform::AnsiUpperCase(name)), 1);  // case ignored
  // Only root can start a process as another user, so this part is skipped for anyone else.
  if (getuid() == 0) {
    auto others = start(65534);
    // The other user's copy runs (its /proc entry names the program) ...
    bool running = false;
    // An unchanged count proves nothing until the other copy is known to run, so wait for its
    // entry first.
    for (int i = 0; i < 1000 && !running; ++i) {
      for (const auto& p : platform::ProcessSnapshot())
        running = running || (p.Pid == others->Pid() && p.ExeFile == name && p.UserId == 65534);
      if (!running) usleep(10000);
    }
    EXPECT_TRUE(running);
    // ... and is not counted.
    EXPECT_EQ(CountProcessesByExeName(name), 1);
    others->Kill();
    others->Join();
  }
  mine->Kill();
  // A killed child stays in the process table until it is waited for, so this comes before the
  // last count.
  mine->Join();
  EXPECT_EQ(CountProcessesByExeName(name), 0);
}

TEST(CommonRoutines, DeleteFilesByMaskDeletesMatchingFilesOnly) {
  test::ScratchDir dir;
  for (const char* n : {"FMain.STM", "fsearch.stm", "Order.ini", "keep.STM.bak"}) {
    ASSERT_TRUE(platform::ReplaceFileContents(dir / n, "x", 1));
  }
  // A folder whose name fits the mask must survive.
  ASSERT_EQ(mkdir((dir / "Folder.STM").c_str(), 0700), 0);
  DeleteFilesByMask(dir.Path(), "*.STM");
  std::vector<std::string> left = platform::ListDirectory(dir.Path(), "*");
  // The order of a directory listing is not fixed, so sort before comparing; capitals come before
  // small letters.
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected = {"Folder.STM", "Order.ini", "keep.STM.bak"};
  EXPECT_EQ(left, expected);
  DeleteFilesByMask("", "*");  // nothing for no folder
}

TEST(CommonRoutines, FileVersionsComeFromTheProgramsOwnVersionBlock) {
  const std::string exe = platform::ExecutablePath();
  const auto& v = platform::ProgramVersion();
  // The second argument is how many parts to give, and 0 gives an empty text. The expected text is
  // built from the running program's own version, so it needs no change when that version does.
  EXPECT_EQ(FileVersionText(exe, 3, "."),
            std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release));
  EXPECT_EQ(FileVersionText(exe, 1, "-"), std::to_string(v.Major));
  EXPECT_EQ(FileVersionText(exe, 0, "."), "");
  EXPECT_EQ(FileVersionValue(exe, "ProductName"), v.Value("ProductName"));
  // A program without a version block gives empty texts, not an error.
  EXPECT_EQ(FileVersionText("/bin/sh", 3, "."), "");
  EXPECT_EQ(FileVersionValue("/bin/sh", "ProductName"), "");
}

}  // namespace
}  // namespace qx::client

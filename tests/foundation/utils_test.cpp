/*
 * Pins down the exact results of the utility helpers, mostly by calling them with fixed inputs and
 * comparing with literal values. The bit, colour, comparison and report checks need no setup,
 * while the Windows version check also depends on what the platform layer reports. The message box
 * and sleep checks run through the application singleton, so a fixture installs a scripted
 * answerer before each of them and clears the shared state afterwards. Answers have to be queued
 * before the call that consumes them.
 */
#include "foundation/utils.h"

#include <gtest/gtest.h>

#include "platform/application.h"

namespace qx {
namespace {

TEST(Utils, LibraryTagAndEnumerations) {
  char buf[4] = "xxx";
  WriteLibraryTag(buf);
  EXPECT_STREQ(buf, "QUB");
  EXPECT_EQ(qcpISO8859_4, 8);
  EXPECT_EQ(qcpKOI8_UNI, 2);
}

TEST(Utils, WindowsVersionCodes) {
  // The platform is weighed along with the version number: 4.0 gives 1 on NT but 3 or 2 on the
  // Windows line, where the build decides. NT 3.51 falls through to 0.
  struct Row {
    std::uint32_t major, minor;
    int platform;
    std::uint32_t build;
    int code;
  } rows[] = {
      {6, 1, kPlatformWin32NT, 7601, 10}, {10, 0, kPlatformWin32NT, 19045, 10}, {6, 0, kPlatformWin32NT, 6000, 9},
      {5, 1, kPlatformWin32NT, 2600, 8},  {5, 0, kPlatformWin32NT, 2195, 6},    {3, 51, kPlatformWin32NT, 0, 0},
      {4, 0, kPlatformWin32NT, 1381, 1},  {4, 90, kPlatformWin32Windows, 3000, 7},
      {4, 10, kPlatformWin32Windows, 0x04002222, 5},                              // low 16 bits of the build
      {4, 10, kPlatformWin32Windows, 1998, 4}, {4, 0, kPlatformWin32Windows, 1111, 3},
      {4, 0, kPlatformWin32Windows, 950, 2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WindowsVersionCodeOf(r.major, r.minor, r.platform, r.build), r.code) << r.major << "." << r.minor;
  // Holds only while the platform layer reports a version that maps to 10, such as 6.1 or 10.0 on
  // NT.
  EXPECT_EQ(GetWindowsVersion(), 10);
  EXPECT_EQ(WindowsVersionCode, 10);
  EXPECT_EQ(ZeroTimeText(), " 00:00:00");
}

TEST(Utils, BitFields) {
  // Arguments are value, start bit and width: 0xABCD shifted right by 4 is 0xABC, and its low 4
  // bits are 0xC.
  EXPECT_EQ(GetBits16(0xABCD, 4, 4), 0x0C);
  EXPECT_EQ(GetBits16(0xABCD, 4, 0), 0);
  EXPECT_EQ(GetBits8(0xF0, 4, 8), 0x0F);
  EXPECT_EQ(GetBits32(0x80000000u, 31, 1), 1u);
  EXPECT_EQ(GetBits8(0xFF, 9, 1), 0);  // shifted out of a byte
  std::uint32_t v = 0x12345678;
  // Bits 26 to 31 are the upper six of the top byte, so 0x12 becomes 0xFE when they are set and
  // 0x02 when cleared; its low two bits survive both calls.
  SetBits32(v, 26, 6, 0xFFFFFFFF);
  EXPECT_EQ(v, 0xFE345678u);
  SetBits32(v, 26, 6, 0);
  EXPECT_EQ(v, 0x02345678u);
  std::uint16_t w = 0;
  SetBits16(w, 4, 4, 0x1F);  // only the low Width bits are taken
  EXPECT_EQ(w, 0x00F0);
  std::uint8_t b = 0;
  SetBit8(b, 7, true);
  SetBit8(b, 0, true);
  EXPECT_EQ(b, 0x81);
  SetBit8(b, 7, false);
  EXPECT_EQ(b, 0x01);
  EXPECT_EQ(GetBit8(b, 0), 1);
  EXPECT_EQ(GetBit16(0x8000, 15), 1);
  std::uint32_t d = 0;
  SetBit32(d, 31, true);
  EXPECT_EQ(d, 0x80000000u);
}

TEST(Utils, Colours) {
  std::uint8_t r, g, b;
  SplitColorRGB(0x00123456, r, g, b);
  EXPECT_EQ(r, 0x56);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(MakeColorRGB(0x56, 0x34, 0x12), 0x00123456u);
  // With no red, the switch to black text falls between green 191 and 192. With red at 1, green
  // 142 is enough, yet 141 is too little even at red 255.
  EXPECT_EQ(ContrastTextColor(MakeColorRGB(0, 0, 255)), 0xFFFFFFu);  // blue is not weighed
  EXPECT_EQ(ContrastTextColor(MakeColorRGB(0, 192, 0)), 0u);
  EXPECT_EQ(ContrastTextColor(MakeColorRGB(0, 191, 0)), 0xFFFFFFu);
  EXPECT_EQ(ContrastTextColor(MakeColorRGB(1, 142, 0)), 0u);
  EXPECT_EQ(ContrastTextColor(MakeColorRGB(255, 141, 255)), 0xFFFFFFu);

  std::uint8_t buf[8];
  std::uint8_t* p = buf;
  std::uint32_t n = 10;
  IncOffsetAndPointer(n, p, 3);
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(p, buf + 3);
  // The 16-bit offset wraps, 0xFFFF + 2 giving 1, while the pointer still moves on by the full 2
  // bytes.
  std::uint16_t n16 = 0xFFFF;
  IncOffsetAndPointer16(n16, p, 2);
  EXPECT_EQ(n16, 1);
  EXPECT_EQ(p, buf + 5);
}

TEST(Utils, GuidAndVariantComparison) {
  std::uint8_t a[16] = {}, b[16] = {};
  // 0xFF must rank above 0, which holds only if bytes are compared as unsigned.
  b[15] = 0xFF;
  EXPECT_EQ(CompareGUID(a, b), -1);
  EXPECT_EQ(CompareGUID(b, a), 1);
  EXPECT_EQ(CompareGUID(a, a), 0);
  platform::TGUID g1, g2;
  g1.D1 = 0x100;  // memory image 00 01 ...: the first byte decides
  g2.D1 = 0x001;
  EXPECT_EQ(CompareGUID(g1, g2), -1);
  EXPECT_TRUE(SameGUID(g1, g1));

  using platform::TVariant;
  EXPECT_EQ(CompareVariants(TVariant(1), TVariant(2)), -1);
  EXPECT_EQ(CompareVariants(TVariant(2.5), TVariant(2)), 1);
  EXPECT_EQ(CompareVariants(TVariant("b"), TVariant("b")), 0);
  // Not comparable: the side with a value sorts after.
  EXPECT_EQ(CompareVariants(TVariant(5), TVariant::Null()), 1);
  EXPECT_EQ(CompareVariants(TVariant::Null(), TVariant(5)), -1);
  EXPECT_EQ(CompareVariants(TVariant(), TVariant(5)), -1);
  TQXValues values = {TVariant(1), TVariant("x")};
  EXPECT_EQ(values.size(), 2u);
}

TEST(Utils, SameFont) {
  platform::TFont a, b;
  EXPECT_TRUE(SameFont(&a, &a));
  EXPECT_FALSE(SameFont(&a, nullptr));
  // Two null fonts do not count as equal, so a null on either side means false.
  EXPECT_FALSE(SameFont(nullptr, nullptr));
  // Surrounding blanks and letter case in the name are ignored.
  a.SetName(" arial ");
  b.SetName("ARIAL");
  EXPECT_TRUE(SameFont(&a, &b));
  struct Change {
    void (*apply)(platform::TFont&);
  } changes[] = {
      {[](platform::TFont& f) { f.SetCharset(platform::RUSSIAN_CHARSET); }},
      {[](platform::TFont& f) { f.SetSize(10); }},
      {[](platform::TFont& f) { f.SetColor(0xFF); }},
      {[](platform::TFont& f) { f.SetStyle(platform::fsBold); }},
      {[](platform::TFont& f) { f.SetName("Arial Black"); }},
  };
  for (const Change& c : changes) {
    // Starting from a fresh copy of b, which matches a, proves that each attribute alone is enough
    // to break equality.
    platform::TFont other = b;
    c.apply(other);
    EXPECT_FALSE(SameFont(&a, &other));
  }
}

struct BoxTest : ::testing::Test {
  void SetUp() override {
    auto& app = platform::Application::Instance();
    app.SetTitle("Orders");
    app.SetMessageBoxHandler(&boxes);
  }
  void TearDown() override {
    auto& app = platform::Application::Instance();
    // The singleton outlives the fixture, so it must not keep a pointer to the boxes member.
    app.SetMessageBoxHandler(nullptr);
    app.ResetTerminated();
    // The callback set in the sleep test captures a local by reference, and that local is gone
    // once the test body returns.
    app.SetProcessMessages(nullptr);
  }
  platform::ScriptedMessageBoxes boxes;
};

TEST_F(BoxTest, WrappersGoThroughTheApplication) {
  boxes.Answer(platform::IDNO);
  EXPECT_EQ(AppMessageBox("t", "c", platform::MB_YESNO), platform::IDNO);
  boxes.Answer(platform::IDOK);
  EXPECT_TRUE(ConfirmWarning("Close %s?", "conn"));
  boxes.Answer(platform::IDCANCEL);
  EXPECT_FALSE(ConfirmWarning("Close %s?", "conn"));
  ASSERT_EQ(boxes.Shown().size(), 3u);
  EXPECT_EQ(boxes.Shown()[1].Text, "Close conn?");
  EXPECT_EQ(boxes.Shown()[1].Caption, "Orders");
  EXPECT_EQ(boxes.Shown()[1].Flags, platform::MB_ICONWARNING | platform::MB_OKCANCEL);
  EXPECT_EQ(ShowMessageBox("x", "y", platform::MB_OK), platform::IDOK);
  TerminateApplication();
  EXPECT_TRUE(platform::Application::Instance().Terminated());
}

TEST_F(BoxTest, AConfirmationPromptIsNoFormat) {
  // Only "%s" takes the argument; every other character stands as it is.
  boxes.Answer(platform::IDOK);
  // The same argument fills both places, and the lone percent sign after the second one stays.
  EXPECT_TRUE(ConfirmWarning("100% of %s; %d %n %% %s%", "x"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "100% of x; %d %n %% x%");
}

TEST_F(BoxTest, SleepRepeatedProcessesMessagesEachTime) {
  int calls = 0;
  platform::Application::Instance().SetProcessMessages([&] { ++calls; });
  SleepRepeated(1, true, 3);
  EXPECT_EQ(calls, 3);
  // None of these three calls may pump messages: the flag is off, the interval is zero, or the
  // repeat count is zero.
  SleepRepeated(1, false, 2);
  SleepRepeated(0, true, 5);
  SleepRepeated(1, true, 0);
  EXPECT_EQ(calls, 3);
}

TEST(Utils, ReportLines) {
  TQXObjectReport report;
  EXPECT_EQ(report.GetReport(0), "");
  EXPECT_EQ(report.GetIndexPrefix(3), "3.");
  EXPECT_EQ(report.GetIndexPrefix(-1), "");
  report.Prefix = "Dir";
  // The last argument is a size in bytes, two hex digits for each, so 255 in 2 bytes prints as
  // 00FF. The flag before it picks a line break instead of a trailing space.
  EXPECT_EQ(report.FormatInteger("Size", 255, true, 2), "Dir.Size: 255 [00FF]\r\n");
  // The size sets only a minimum width: 0x12345 keeps its five digits although one byte was asked
  // for.
  EXPECT_EQ(report.FormatInteger("Id", 0x12345, false, 1), "Dir.Id: 74565 [12345] ");
  EXPECT_EQ(report.FormatText("Name", "Root", false), "Dir.Name: Root ");
  const std::uint8_t bytes[] = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(report.FormatBytes("B", bytes, true, 3), "Dir.B: [0A FF 00]\r\n");
  EXPECT_EQ(report.FormatBytes("B", bytes, false, 0), "Dir.B: [] ");
  // The array holds three bytes, so a length of 129 has to be turned down before anything is read;
  // the result is the same empty list as for zero.
  EXPECT_EQ(report.FormatBytes("B", bytes, false, 129), "Dir.B: [] ");
  EXPECT_EQ(report.FormatBoolean("Ok", true, false), "Dir.Ok: True ");
}

}  // namespace
}  // namespace qx

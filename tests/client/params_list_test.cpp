#include "client/params_list.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "child_process.h"
#include "client/common_routines.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/locale_settings.h"
#include "scratch_dir.h"

namespace qx::client {
namespace {

using platform::TVariant;
using platform::Utf8ToAnsi;

std::string ReadBytes(const std::string& name) {
  std::string data;
  platform::ReadWholeFile(name, data);
  return data;
}

void WriteBytes(const std::string& name, const std::string& data) {
  ASSERT_TRUE(platform::ReplaceFileContents(name, data.data(), static_cast<std::int64_t>(data.size())));
}

// The start-up defaults the main routine sets before loading.
void SetStartDefaults(TParamsList& p) {
  p.SetApplicationDefaults(Utf8ToAnsi("Заказы"));
  p.SetDefault("Settings", "Rate", TVariant::Currency(68100));
  p.SetDefault("Settings", "AddPercent", TVariant::Byte(0));
  p.SetDefault("Settings", "DetCntMax", TVariant::Byte(20));
  p.SetDefault("Settings", "Site", TVariant::String("example.org"));
  p.SetDefault("Settings", "CliPriceEUR", TVariant::Boolean(false));
  p.SetIntegerRange("Settings", "AddPercent", -99, 999);
}

class ParamsListTest : public ::testing::Test {
 protected:
  std::string Ini() const { return dir_ / "Order.ini"; }
  test::ScratchDir dir_;
  platform::ScopedFormatSettings locale_;  // decimal comma, as on the users' machines
};

// An existing settings file in Windows-1251 with keys the store has no kind
// for and comments, updated in place and read back by python3's
// configparser: the foreign keys stay with their values, in their order.
TEST_F(ParamsListTest, UpdatesAnExistingCp1251FileInPlaceKeepingForeignKeys) {
  WriteBytes(Ini(), Utf8ToAnsi(
                        "; настройки пользователя\r\n"
                        "[Application]\r\n"
                        "s:Title=Мои заказы\r\n"
                        "x:Legacy=старое значение\r\n"
                        "[Settings]\r\n"
                        "i:DetCntMax=25\r\n"
                        "f:Rate=6,81\r\n"
                        "s:Site=example.org\r\n"));
  TParamsList p(Ini(), dir_.Path());
  SetStartDefaults(p);
  ASSERT_TRUE(p.Load());
  EXPECT_EQ(p.ReadValue("Application", "Title").ToString(), Utf8ToAnsi("Мои заказы"));
  EXPECT_EQ(p.ReadValue("settings", "DetCntMax").ToInt64(), 25);
  EXPECT_EQ(p.ReadValue("Settings", "DetCntMax").VarType(), platform::varInt64);
  p.WriteValue("Settings", "Rate", TVariant::Double(41.2));
  p.WriteValue("Settings", "Note", TVariant::String(Utf8ToAnsi("ёЁ №5")));
  ASSERT_TRUE(p.Save());

  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(delimiters=('=',),interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='cp1251')\n"
      "out=sys.stdout.buffer\n"
      "for s in c.sections():\n"
      "  for k,v in c.items(s): out.write(('%s|%s|%s\\n'%(s,k,v)).encode('utf-8'))\n";
  const auto r = test::RunCommand(std::string(QX_PYTHON3) + " -c " + test::ShellQuote(script) + " " +
                                  test::ShellQuote(Ini()));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Output,
            "Application|s:Title|Мои заказы\n"
            "Application|x:Legacy|старое значение\n"
            "Application|i:CharSet|204\n"
            "Application|s:IconFile|\n"
            "Application|i:Color|-16777201\n"
            "Application|i:ButtonSize|24\n"
            "Application|i:Indent|3\n"
            "Application|s:Legacy|старое значение\n"
            "Settings|i:DetCntMax|25\n"
            "Settings|f:Rate|41,2\n"
            "Settings|s:Site|example.org\n"
            "Settings|i:AddPercent|0\n"
            "Settings|b:CliPriceEUR|0\n"
            "Settings|s:Note|ёЁ №5\n");
  // The comment line stays where it was.
  EXPECT_EQ(ReadBytes(Ini()).rfind(Utf8ToAnsi("; настройки пользователя\r\n[Application]\r\n"), 0), 0u);
}

TEST_F(ParamsListTest, LoadsKeysByTheirPrefixes) {
  WriteBytes(Ini(),
             "[settings]\r\n"
             "s:Title=A=B\r\n"
             "i:rate=7\r\n"
             "i:AddPercent=5\r\n"
             "f:Share=3.5\r\n"
             "t:When=15.12.2026 10:30:00\r\n"
             "b:Flag=t\r\n"
             "q:Other=text\r\n"
             "i:NoDigits=abc\r\n");
  TParamsList p(Ini(), dir_.Path());
  SetStartDefaults(p);
  ASSERT_TRUE(p.Load());
  EXPECT_TRUE(p.SkippedValues().empty());
  EXPECT_EQ(p.CurrentSection(), "Application");
  EXPECT_EQ(p.ReadValue("Settings", "Title").ToString(), "A=B");
  // Names are case-sensitive: rate and Rate are two values.
  EXPECT_EQ(p.ReadValue("Settings", "rate").ToInt64(), 7);
  EXPECT_EQ(p.ReadValue("Settings", "Rate").VarType(), platform::varCurrency);
  EXPECT_EQ(p.ReadValue("Settings", "AddPercent").VarType(), platform::varInt64);
  EXPECT_DOUBLE_EQ(p.ReadValue("Settings", "Share").ToDouble(), 3.5);
  EXPECT_EQ(platform::DateTimeToStr(p.ReadValue("Settings", "When").ToDate()), "15.12.2026 10:30:00");
  EXPECT_TRUE(p.ReadValue("Settings", "Flag").ToBoolean());
  EXPECT_EQ(p.ReadValue("Settings", "Other").VarType(), platform::varString);
  EXPECT_EQ(p.ReadValue("Settings", "NoDigits").ToInt64(), 0);
  ASSERT_TRUE(p.Save());
  const std::string saved = ReadBytes(Ini());
  for (const char* line : {"i:AddPercent=5\r\n", "i:rate=7\r\n", "f:Rate=6,81\r\n", "f:Share=3,5\r\n",
                           "t:When=15.12.2026 10:30:00\r\n", "b:Flag=1\r\n", "q:Other=text\r\n", "s:Other=text\r\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
}

// A value that does not convert is skipped and reported once; the rest of
// the file loads; the user's text stays in the file instead of the default.
TEST_F(ParamsListTest, ABadValueIsSkippedReportedOnceAndKeptInTheFile) {
  WriteBytes(Ini(),
             "[Settings]\r\n"
             "i:DetCntMax=1-2\r\n"
             "i:AddPercent=5000\r\n"
             "s:Site=shop.example\r\n"
             "f:Rate=4-1\r\n");
  TParamsList p(Ini(), dir_.Path());
  SetStartDefaults(p);
  std::vector<std::string> reports;
  p.OnLoadReport = [&](const std::string& r) { reports.push_back(r); };
  ASSERT_TRUE(p.Load());
  ASSERT_EQ(reports.size(), 1u);
  const std::vector<std::string> skipped = {"Settings/i:DetCntMax", "Settings/i:AddPercent", "Settings/f:Rate"};
  EXPECT_EQ(p.SkippedValues(), skipped);
  EXPECT_NE(reports[0].find("i:DetCntMax"), std::string::npos);
  EXPECT_EQ(reports[0].find("1-2"), std::string::npos) << "values stay out of reports";
  EXPECT_EQ(p.ReadValue("Settings", "Site").ToString(), "shop.example");  // loading went on
  EXPECT_EQ(p.ReadValue("Settings", "DetCntMax").ToInt64(), 20);         // the default stays in use
  EXPECT_EQ(p.ReadCheckedInteger("Settings", "AddPercent", -1), 0);
  // The program sets the rate again (a server answer): that one is written.
  p.WriteValue("Settings", "Rate", TVariant::Double(41.2));
  ASSERT_TRUE(p.Save());
  const std::string saved = ReadBytes(Ini());
  EXPECT_NE(saved.find("i:DetCntMax=1-2\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("i:AddPercent=5000\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("f:Rate=41,2\r\n"), std::string::npos) << saved;
}

// A markup in range is used; out of range, or not an integer, it is not.
TEST_F(ParamsListTest, TheMarkupIsCheckedBeforeUse) {
  TParamsList p(Ini(), dir_.Path());
  p.SetIntegerRange("Settings", "AddPercent", -99, 999);
  const struct {
    TVariant value;
    std::int64_t expected;
  } cases[] = {{TVariant::Int64(20), 20},   {TVariant::Int64(-5), -5},  {TVariant::Int64(1000), 0},
               {TVariant::Int64(-100), 0},  {TVariant::Double(5.5), 0}, {TVariant::String("7"), 0},
               {TVariant::Boolean(true), 0}};
  for (const auto& c : cases) {
    p.WriteValue("Settings", "AddPercent", c.value);
    EXPECT_EQ(p.ReadCheckedInteger("Settings", "AddPercent", 0), c.expected) << c.value.ToString();
  }
}

// A file that cannot be read fails the load, and the save after it leaves
// the user's file alone.
TEST_F(ParamsListTest, AFailedLoadIsNeverFollowedByDefaultsOverTheFile) {
  const std::string broken = "[Settings]\r\ni:DetCntMax=25\r\n[Windows\r\ni:FMain.Left=3\r\n";
  WriteBytes(Ini(), broken);
  TParamsList p(Ini(), dir_.Path());
  SetStartDefaults(p);
  std::vector<std::string> reports;
  p.OnLoadReport = [&](const std::string& r) { reports.push_back(r); };
  EXPECT_FALSE(p.Load());
  EXPECT_TRUE(p.LoadFailed());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("line 3"), std::string::npos) << reports[0];
  EXPECT_FALSE(p.Save());
  EXPECT_EQ(ReadBytes(Ini()), broken);
}

TEST_F(ParamsListTest, DeletedValuesLeaveTheFileAtTheNextSave) {
  WriteBytes(Ini(), "[Windows]\r\ni:FMain.Left=3\r\ni:FMain.Top=4\r\ni:FOther.Left=5\r\n");
  TParamsList p(Ini(), dir_.Path());
  ASSERT_TRUE(p.Load());
  p.ForgetClassPlacement("TFMain");
  EXPECT_FALSE(p.ValueExists("Windows", "FMain.Left"));
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(ReadBytes(Ini()), "[Windows]\r\ni:FOther.Left=5\r\n");
}

// A second process saves the store and is killed right before its k-th
// file operation, for every k until one save finishes: the settings file is
// always the old one or the new one, and the next save clears what the
// killed one left beside it.
TEST_F(ParamsListTest, AKillDuringSaveLeavesTheOldFileOrTheNewOne) {
  const std::string old = "[Settings]\r\ni:DetCntMax=25\r\nx:Foreign=1\r\n";
  auto change = [&](TParamsList& p) {
    p.WriteValue("Settings", "DetCntMax", TVariant::Byte(30));
    p.WriteValue("Settings", "Site", TVariant::String("new.example"));
  };
  WriteBytes(Ini(), old);
  {
    TParamsList p(Ini(), dir_.Path());
    ASSERT_TRUE(p.Load());
    change(p);
    ASSERT_TRUE(p.Save());
  }
  const std::string fresh = ReadBytes(Ini());
  ASSERT_NE(fresh, old);
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 50 && !finished; ++k) {
    WriteBytes(Ini(), old);
    test::ChildProcess child([&](test::ChildProcess&) {
      TParamsList p(Ini(), dir_.Path());
      if (!p.Load()) return 3;
      change(p);
      int ops = 0;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      const bool saved = p.Save();
      platform::SetFileFaultHook(nullptr);
      return saved ? 0 : 4;
    });
    const int rc = child.Join();
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    const std::string now = ReadBytes(Ini());
    if (now == old) {
      ++sawOld;
    } else {
      ASSERT_EQ(now, fresh) << "k=" << k;
      ++sawNew;
    }
  }
  EXPECT_GT(finished, 1);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  TParamsList p(Ini(), dir_.Path());
  ASSERT_TRUE(p.Load());
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(platform::ListDirectory(dir_.Path(), "*.~*").size(), 0u);
}

}  // namespace
}  // namespace qx::client

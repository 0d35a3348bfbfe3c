/*
 * Checks how the client picks its program folder and how it stores its deployment settings, using
 * real files in a scratch folder. The folder test switches the sources on and off to show their
 * order: option, environment setting, the executable's folder, the user's data folder. The
 * settings tests write an ini file, load it back and compare, then feed in damaged or unknown
 * values. Environment variables, the file fault hook and the format settings belong to the whole
 * process, so a test that changes them has to put them back.
 */
#include "client/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "client/deployment_settings.h"
#include "platform/file_permissions.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/named_locales.h"
#include "platform/number_text.h"
#include "scratch_dir.h"

namespace qx::client {
namespace {

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied at once, because the setenv or unsetenv that follows may invalidate the pointer
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_.empty() ? unsetenv(name_) : setenv(name_, old_.c_str(), 1); }

 private:
  // Kept as a pointer, not copied, so the name has to outlive the object.
  const char* name_;
  std::string old_;
};

TEST(ProgramFolder, TheOptionTakesItsPlaceInTheArguments) {
  std::vector<std::string> args = {"--folder=/a", "Order.ini", "--folder=/b"};
  // Both options are taken out and the last one wins: /b is returned and only Order.ini stays.
  EXPECT_EQ(TakeFolderOption(args), std::optional<std::string>("/b"));
  EXPECT_EQ(args, std::vector<std::string>{"Order.ini"});
  EXPECT_EQ(TakeFolderOption(args), std::nullopt);
}

TEST(ProgramFolder, ChosenByOptionSettingExecutableFolderThenUserData) {
  test::ScratchDir dir;
  const std::string bin = dir / "bin";
  const std::string data = dir / "data";
  ASSERT_TRUE(platform::ForceDirectoriesName(bin));
  const std::string exe = bin + "/qxorders";
  ScopedEnv noSetting(kFolderEnvironment, nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", data.c_str());

  EXPECT_EQ(ChooseProgramFolder(std::string(dir / "opt/nested"), exe), dir / "opt/nested/");
  EXPECT_TRUE(platform::DirectoryExistsName(dir / "opt/nested"));
  EXPECT_EQ(ChooseProgramFolder(std::nullopt, exe), bin + "/");
  {
    // The temporary path dies at the end of this statement, which is enough because setenv copies
    // the value.
    ScopedEnv setting(kFolderEnvironment, (dir / "set").c_str());
    EXPECT_EQ(ChooseProgramFolder(std::nullopt, exe), dir / "set/");
  }
  // The executable's folder refuses new files (as it does for a user of a
  // system-wide installation): the user's data folder is made and used.
  platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
    platform::FileFault f;
    // Only names inside bin are refused, so the folder under data can still be made while the hook
    // is set.
    if (std::string(op) == "create" && name.rfind(bin + "/", 0) == 0) f.Allow = 0, f.ErrorCode = 13;
    return f;
  });
  EXPECT_FALSE(FolderIsWritable(bin));
  EXPECT_EQ(ChooseProgramFolder(std::nullopt, exe), data + "/qxorders/");
  // The hook refers to locals of this test, so it must be gone before they are.
  platform::SetFileFaultHook(nullptr);
  EXPECT_TRUE(platform::DirectoryExistsName(data + "/qxorders"));
  EXPECT_EQ(platform::FilePermissionBits(data + "/qxorders"), 0700);
  {
    ScopedEnv noXdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", dir.Path().c_str());
    // The executable's folder does not exist and a relative XDG_DATA_HOME does not count, so the
    // choice falls to .local/share under HOME.
    EXPECT_EQ(ChooseProgramFolder(std::nullopt, dir / "missing/qxorders"), dir / ".local/share/qxorders/");
  }
  EXPECT_TRUE(platform::ListDirectory(bin, "*").empty()) << "the probe file is removed";
}

TEST(DeploymentSettings, WrittenForItsOwnerAloneAndNeverShownInClear) {
  test::ScratchDir dir;
  const std::string name = dir / kDeploymentFileName;
  // 24 is the length in bytes: 14 for the section line and 10 for the key, line ends included.
  ASSERT_TRUE(platform::ReplaceFileContents(name, "[Deployment]\r\nFuture=1\r\n", 24));
  TDeploymentSettings s;
  s.LocalDatabasePassword = "local-secret";
  s.DataClientUser = "client";
  s.DataClientPassword = "remote-secret";
  s.Endpoints = {"orders.example:2024", "backup.example:2024"};
  s.Site = "shop.example";
  // Ends in "secret" like both passwords, so one search of the described text covers all three
  // values.
  s.Hello = "00112233445566778899aabbccsecret";
  s.RefusalValue = -1234;
  ASSERT_TRUE(s.Save(name));
  EXPECT_EQ(platform::FilePermissionBits(name), 0600);
  platform::TIniFile ini(name);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("Deployment", "Future"), "1");  // a key of a later version stays

  TDeploymentSettings back;
  ASSERT_TRUE(back.Load(name));
  EXPECT_EQ(back.DataClientPassword, "remote-secret");
  EXPECT_EQ(back.Endpoints, s.Endpoints);
  EXPECT_EQ(back.Hello, s.Hello);
  EXPECT_EQ(back.RefusalValue, -1234);
  const std::string shown = back.Describe();
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DataClientUser=client"), std::string::npos);
  EXPECT_NE(shown.find("RefusalValue=-1234"), std::string::npos);
  // A missing file gives a plain false, while bad content raises.
  EXPECT_FALSE(TDeploymentSettings().Load(dir / "none.ini"));
  // A refusal value that is no 32-bit number is an error, not a 0.
  for (const char* bad : {"12x", "", "99999999999"}) {
    const std::string text = std::string("[Deployment]\r\nRefusalValue=") + bad + "\r\n";
    ASSERT_TRUE(platform::ReplaceFileContents(name, text.data(), static_cast<std::int64_t>(text.size())));
    // A trailing letter, no digits at all, and a number above 2147483647.
    EXPECT_THROW(TDeploymentSettings().Load(name), platform::EIniFileError) << bad;
  }
  // A damaged file is refused on reading and left alone on writing.
  ASSERT_TRUE(platform::ReplaceFileContents(name, "[Deployment\r\n", 13));
  EXPECT_THROW(back.Load(name), platform::EIniFileError);
  // Save answers False for a damaged file where Load raises, so callers have to check its result.
  EXPECT_FALSE(s.Save(name));
  std::string bytes;
  platform::ReadWholeFile(name, bytes);
  EXPECT_EQ(bytes, "[Deployment\r\n");
}

TEST(DeploymentSettings, TheLocaleDefaultsToOneWithoutACurrencySignAndAnUnknownOneIsRefused) {
  test::ScratchDir dir;
  const std::string name = dir / kDeploymentFileName;
  platform::ScopedFormatSettings saved;
  struct Case {
    const char* line;  // the file's Locale line, or none
    const char* amount;  // 1 234,50 formatted as money, "" when the file is refused
  };
  // The text is split after \xA0 because a hex escape would otherwise swallow the digits 234 as
  // well.
  const Case cases[] = {
      {"", "1\xA0" "234,50"},
      {"Locale=ru-UA\r\n", "1\xA0" "234,50"},
      {"Locale=ru-RU\r\n", "1\xA0" "234,50 \xF0."},  // "р." in Windows-1251
      {"Locale=en-XX\r\n", ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[Deployment]\r\nEMail=desk@shop.example\r\n") + c.line;
    ASSERT_TRUE(platform::ReplaceFileContents(name, text.data(), static_cast<std::int64_t>(text.size())));
    TDeploymentSettings s;
    if (!*c.amount) {
      EXPECT_THROW(s.Load(name), platform::EIniFileError) << c.line;
      continue;
    }
    ASSERT_TRUE(s.Load(name));
    EXPECT_EQ(s.EMail, "desk@shop.example");
    // Set before ApplyLocale, so that a locale overwriting the zone would show.
    platform::FormatSettings().TimeZone = "Europe/Kiev";
    s.ApplyLocale();
    // The amount is scaled by 10000, so 12345000 is 1234.50; the 2 asks for two decimals.
    EXPECT_EQ(platform::CurrToStrCurrency(12345000, 2), c.amount) << c.line;
    EXPECT_EQ(platform::FormatSettings().TimeZone, "Europe/Kiev") << "the zone is not the locale's";
  }
}

}  // namespace
}  // namespace qx::client

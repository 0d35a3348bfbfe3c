/*
 * Checks an INI text edited in memory: Parse takes the text in, reads and writes find keys by
 * section and name, and Text gives the whole back for an exact comparison, line ends included.
 * Input that breaks the format is expected to raise EIniFileError and leave nothing behind. Only
 * the last case goes through Load and Save, in a scratch folder.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "scratch_dir.h"

namespace qx::platform {
namespace {

TEST(IniFile, UpdatesKeysInPlaceAndKeepsEverythingElseInItsOrder) {
  TIniFile ini("unused");
  ini.Parse(
      "; written by hand\r\n"
      "[Settings]\r\n"
      "i:DetCntMax=20\r\n"
      "Unknown = kept as it is \r\n"
      "\r\n"
      "[windows]\r\n"
      "i:FMain.Left=10\r\n");
  // The line is rewritten with the caller's spelling of the key, while a section header that
  // matches in another case, as [windows] does below, keeps its own.
  ini.WriteString("Settings", "I:DETCNTMAX", "30");  // keys compare without regard to case
  // The key goes above the blank line that closes the section, so the gap before [windows]
  // survives.
  ini.WriteString("Settings", "f:Rate", "41,2");     // new key after the section's last key
  ini.WriteString("Windows", "i:FMain.Top", "5");
  ini.WriteString("Application", "s:Title", "T");    // new section at the end
  EXPECT_EQ(ini.Text(),
            "; written by hand\r\n"
            "[Settings]\r\n"
            "I:DETCNTMAX=30\r\n"
            "Unknown = kept as it is \r\n"
            "f:Rate=41,2\r\n"
            "\r\n"
            "[windows]\r\n"
            "i:FMain.Left=10\r\n"
            "i:FMain.Top=5\r\n"
            "[Application]\r\n"
            "s:Title=T\r\n");
  // Blanks around the key and the value are dropped on reading, though Text still holds them.
  EXPECT_EQ(ini.ReadString("SETTINGS", "unknown"), "kept as it is");
  ini.DeleteKey("settings", "unknown");
  EXPECT_FALSE(ini.ValueExists("Settings", "Unknown"));
  const std::vector<std::string> sections = {"Settings", "windows", "Application"};
  EXPECT_EQ(ini.Sections(), sections);
}

TEST(IniFile, KeepsTheLineEndsOfTheFileItRead) {
  TIniFile ini("unused");
  ini.Parse("[A]\nx=1");
  ini.WriteString("A", "y", "2");
  // The added line takes the bare \n used above it, and the text still ends without a line end.
  EXPECT_EQ(ini.Text(), "[A]\nx=1\ny=2");
}

TEST(IniFile, ValuesKeepEqualSignsAndListInFileOrder) {
  TIniFile ini("unused");
  // Only the first = splits the line: "s:Title = A=B " gives the key "s:Title" and the value
  // "A=B".
  ini.Parse("[S]\r\ns:Title = A=B \r\nb=2\r\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"s:Title", "A=B"}, {"b", "2"}};
  EXPECT_EQ(ini.ReadSection("s"), expected);
}

TEST(IniFile, MalformedFilesAreRefusedWithTheLineNamed) {
  const struct {
    const char* title;
    // A std::string, because a plain C string would stop at the NUL byte one case needs.
    std::string text;
    const char* says;
  } cases[] = {
      {"unterminated section", "[A]\r\n[B\r\n", "line 2"},
      {"key before any section", "x=1\r\n[A]\r\n", "before the first section"},
      {"line without =", "[A]\r\njust text\r\n", "neither"},
      {"empty key", "[A]\r\n=1\r\n", "without a key"},
      {"duplicate section", "[A]\r\n[a]\r\n", "appears twice"},
      {"duplicate key", "[A]\r\nk=1\r\nK=2\r\n", "appears twice"},
      {"NUL byte", std::string("[A]\r\nk=\0\r\n", 9), "NUL"},
      {"lone carriage return", "[A]\rk=1\n", "carriage return"},
  };
  for (const auto& c : cases) {
    TIniFile ini("unused");
    try {
      ini.Parse(c.text);
      ADD_FAILURE() << c.title << ": accepted";
    } catch (const EIniFileError& e) {
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.title << ": " << e.Message();
    }
    // Holds even where valid lines came before the bad one: a failed Parse keeps no part of the
    // text.
    EXPECT_TRUE(ini.Sections().empty()) << c.title;
  }
}

TEST(IniFile, RefusesWhatNoLineCanHold) {
  TIniFile ini("unused");
  // Written out, each of these would read back as something else: a shifted split, a section
  // header, an extra line, a header closed early.
  EXPECT_THROW(ini.WriteString("A", "k=", "1"), EIniFileError);
  EXPECT_THROW(ini.WriteString("A", "[k", "1"), EIniFileError);
  EXPECT_THROW(ini.WriteString("A", "k", "1\r\n[B]"), EIniFileError);
  EXPECT_THROW(ini.WriteString("A]", "k", "1"), EIniFileError);
  // The refused writes have not left an empty section A behind either.
  EXPECT_EQ(ini.Text(), "");
}

TEST(IniFile, LoadsAndSavesThroughTheFileLayer) {
  test::ScratchDir dir;
  const std::string name = dir / "a.ini";
  TIniFile ini(name);
  EXPECT_FALSE(ini.Load());  // missing: nothing read, no error
  ini.WriteString("A", "k", "v");
  ASSERT_TRUE(ini.Save());
  TIniFile again(name);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.ReadString("A", "k"), "v");
  // Too large to be a settings file.
  const std::string big(TIniFile::kMaxIniFileSize + 1, ';');
  // The content is one long comment line, so only its size, one byte over the limit, can be the
  // reason for refusal.
  ASSERT_TRUE(ReplaceFileContents(name, big.data(), static_cast<std::int64_t>(big.size())));
  EXPECT_THROW(again.Load(), EIniFileError);
}

}  // namespace
}  // namespace qx::platform

// Documents named in the ANSI code page: the file on disk carries the UTF-8
// spelling other programs show, and the file layer and the document writers
// agree on which file an ANSI name means.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "doc_check_util.h"
#include "documents/sheet_report.h"
#include "documents/zip.h"
#include "foundation/object.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "ansi_text.h"

namespace qx {
namespace {

using testing::Quote;
using testing::ReadWholeFile;
using testing::RunPythonCheck;
using testing::ScratchDir;

using qx::test::A;

// The names in the folder as the system stores them (bytes).
std::set<std::string> Listing(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  return names;
}

// Every writer path: tab text and the binary image go through one
// replacing writer, a workbook through the compound file, an XLSX through
// the ZIP archive.
TEST(AnsiFileNames, EveryFormatLandsUnderTheUtf8NameAndLoadsByTheAnsiName) {
  struct Case {
    std::uint8_t format;
    const char* ext;
  };
  const Case cases[] = {{qsrTabText, ".txt"}, {qsrBinary, ".QRS"}, {qsrXLS, ".xls"}, {qsrXLSX, ".xlsx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    ScratchDir dir;
    TQXSheetReport r;
    r.GetCell(0, 0)->SetAsString(A("Свеча зажигания"));
    r.GetCell(0, 1)->SetAsInteger(7);
    r.SetFormat(c.format);
    const std::string ansi = dir / (A("Прайс") + c.ext);
    ASSERT_NE(ansi, dir / (std::string("Прайс") + c.ext));  // the two spellings really differ
    r.SaveToFile(ansi);

    // Exactly one entry, under the UTF-8 spelling: no raw ANSI bytes, no
    // temporary file left beside it.
    EXPECT_EQ(Listing(dir), std::set<std::string>{std::string("Прайс") + c.ext});

    TQXSheetReport back;
    back.LoadFromFile(ansi);
    EXPECT_EQ(back.GetCell(0, 0)->GetAsString(), A("Свеча зажигания"));
    EXPECT_EQ(back.GetCell(0, 1)->ConvertToInt64(), 7);
  }
}

TEST(AnsiFileNames, OutsideReadersOpenTheUtf8Name) {
  ScratchDir dir;
  TQXSheetReport r;
  r.GetCell(0, 0)->SetAsString(A("Деталь"));
  r.SetFormat(qsrXLS);
  r.SaveToFile(dir / A("Прайс.xls"));
  auto dump = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "Прайс.xls"));
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("0,0|text|Деталь|"), std::string::npos) << dump.output;

  // And the listing python sees is the same UTF-8 name.
  auto ls = testing::RunCommand(std::string(QX_PYTHON3) + " -c " +
                                Quote("import os,sys; print(os.listdir(sys.argv[1]))") + " " + Quote(dir.Path()));
  ASSERT_EQ(ls.status, 0) << ls.output;
  EXPECT_EQ(ls.output, "['Прайс.xls']\n");
}

// The file layer and the writers resolve a name by one rule: a file the
// layer made is what a report loads, and saving under another case of an
// existing name replaces that file instead of making a second spelling.
TEST(AnsiFileNames, WritersAndTheFileLayerMeanTheSameFile) {
  ScratchDir dir;
  const std::string made = dir / A("Остатки.txt");
  auto h = platform::CreateFileHandle(made);
  ASSERT_NE(h, platform::kInvalidFileHandle);
  const std::string text = A("Фильтр\t3\t\r\n");
  ASSERT_EQ(platform::WriteFileHandle(h, text.data(), static_cast<std::int64_t>(text.size())),
            static_cast<std::int64_t>(text.size()));
  platform::CloseFileHandle(h);

  TQXSheetReport r;
  r.LoadFromFile(dir / A("ОСТАТКИ.TXT"));
  EXPECT_EQ(r.GetCell(0, 0)->GetAsString(), A("Фильтр"));

  r.GetCell(0, 1)->SetAsInteger(5);
  r.SaveToFile(dir / A("остатки.txt"));
  EXPECT_EQ(Listing(dir), std::set<std::string>{"Остатки.txt"});
  EXPECT_EQ(ReadWholeFile(dir / "Остатки.txt"), A("Фильтр\t5\t\r\n"));
  EXPECT_TRUE(platform::FileExistsName(made));

  // A ZIP archive that must not overwrite sees the existing file too.
  TQXZIPArchive zip;
  zip.SetFileName(dir / A("ОСТАТКИ.txt"));
  EXPECT_FALSE(zip.CreateArchive(false));
  EXPECT_EQ(Listing(dir), std::set<std::string>{"Остатки.txt"});
}

// Errors name the file as the caller spelled it.
TEST(AnsiFileNames, ErrorsShowTheCallersName) {
  ScratchDir dir;
  TQXSheetReport r;
  r.GetCell(0, 0)->SetAsString("x");
  const std::string missing = dir / A("Нет.txt");
  const std::string noFolder = dir / A("Папка/Отчёт.txt");
  for (const std::string& name : {missing, noFolder}) {
    SCOPED_TRACE(name);
    try {
      if (name == missing) r.LoadFromFile(name);
      else r.SaveToFile(name);
      ADD_FAILURE() << "no error raised";
    } catch (const TQXException& e) {
      EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
    }
  }
  EXPECT_TRUE(Listing(dir).empty());
}

}  // namespace
}  // namespace qx

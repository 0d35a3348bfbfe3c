// A second process saves a report and is killed with SIGKILL right before
// its k-th write, flush, rename or directory flush, for every k until one
// save runs through. After each death the target must hold the old bytes or
// the whole new export, never a part of it; once a save has run through, it
// holds the new export.
#include <gtest/gtest.h>
#include <signal.h>

#include "child_process.h"
#include "doc_check_util.h"
#include "documents/sheet_report.h"
#include "foundation/memory_cell.h"
#include "platform/files.h"

namespace qx {
namespace {

using test::ChildProcess;
using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;

struct Format {
  const char* name;
  std::uint8_t code;
  const char* file;
};

const Format kFormats[] = {{"TabText", qsrTabText, "k.txt"}, {"Html", qsrHTML, "k.htm"}, {"Binary", qsrBinary, "k.qrs"},
                           {"Xls", qsrXLS, "k.xls"},          {"Xlsx", qsrXLSX, "k.xlsx"}};

void Fill(TQXSheetReport& r) {
  for (int i = 0; i < 40; ++i) {
    r.GetCell(i, 0)->SetAsString("row " + std::to_string(i));
    r.GetCell(i, 1)->SetAsInteger(i * 7);
    r.GetCell(i, 2)->SetAsDouble(i / 4.0);
  }
  r.SetName("END");
}

// What a file says: the bytes of a text format, the cells of a workbook as
// read back.
std::string Content(const std::string& file, std::uint8_t code) {
  if (code != qsrXLS && code != qsrXLSX) return ReadWholeFile(file);
  TQXSheetReport back;
  back.LoadFromFile(file);
  std::string s = back.GetName() + "\n";
  for (std::int32_t r = 0; r < back.GetRowCount(); ++r) {
    for (std::int32_t c = 0; c < back.GetColCount(); ++c) s += back.GetCell(r, c)->GetAsString() + "|";
    s += "\n";
  }
  return s;
}

class ReportCrash : public ::testing::TestWithParam<Format> {};

TEST_P(ReportCrash, TargetIsTheOldFileOrTheWholeNewExport) {
  const Format& format = GetParam();
  ScratchDir dir;
  const std::string target = dir / format.file;
  const std::string reference = dir / (std::string("ref") + format.file);
  {
    TQXSheetReport r;
    Fill(r);
    r.SetFormat(format.code);
    r.SaveToFile(reference);
  }
  const std::string fresh = Content(reference, format.code);
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 2000 && !finished; ++k) {
    WriteWholeFile(target, "old");
    ChildProcess child([&](ChildProcess&) {
      TQXSheetReport r;
      Fill(r);
      r.SetFormat(format.code);
      int ops = 0;
      platform::SetFileFaultHook([&](const char*, const std::string&, std::int64_t) {
        if (++ops == k) raise(SIGKILL);
        return platform::FileFault{};
      });
      r.SaveToFile(target);
      platform::SetFileFaultHook(nullptr);
      return 0;
    });
    const int rc = child.Join();
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (ReadWholeFile(target) == "old") {
      EXPECT_NE(rc, 0) << "a save that ran through left the old file";
      ++sawOld;
    } else {
      EXPECT_EQ(Content(target, format.code), fresh) << "killed before operation " << k;
      ++sawNew;
    }
    if (rc == 0) finished = k;
  }
  EXPECT_GT(finished, 3) << "the save runs through several operations";
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReportCrash, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx

// The history window's exports without the window: a line list as its grid
// shows it, and the reconciliation of a period with the period dialog's
// checks; the files read back by xlrd and byte by byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/export_test_host.h"
#include "client/history_export.h"
#include "documents/sheet_report.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "platform/codepage.h"

namespace qx::client {
namespace {

using platform::TVariant;
using qx::testing::Quote;
using qx::testing::ReadWholeFile;
using qx::testing::RunPythonCheck;
using qx::testing::ScratchDir;

using testing::A;
using testing::Has;

// The package lines' grid: the unbound mark column, the hidden discount.
std::vector<TListExportColumn> DetailColumns() {
  return {{A("|)"), "", 17},
          {A("|Производитель"), "MAN_NAME", 150},
          {A("№|производителя"), "INDEKS", 85},
          {A("Кол-|во"), "NUMB", 30},
          {A("Входная|цена, грн."), "PRICE_GRN", 59},
          {A("Скидка,|%"), "PERCENT", 0},
          {A("Входная|сумма, EUR"), "SumDM", 63},
          {A("|Описание"), "DESC", 323}};
}

// Rows as a table walk gives them: the values of the exported columns.
TListRowReader Rows(std::vector<std::vector<TVariant>> rows) {
  auto at = std::make_shared<std::size_t>(0);
  auto all = std::make_shared<std::vector<std::vector<TVariant>>>(std::move(rows));
  return [at, all](std::vector<TVariant>& values) {
    if (*at >= all->size()) return false;
    values = (*all)[(*at)++];
    return true;
  };
}

class HistoryExport : public testing::ExportTest {};

TEST_F(HistoryExport, TitlesLoseTheirLineBarAndOnlyBoundVisibleColumnsAreExported) {
  EXPECT_EQ(ExportColumnTitle(A("Кол-|во")), A("Кол- во"));
  EXPECT_EQ(ExportColumnTitle(A("|Производитель")), A("Производитель"));
  EXPECT_EQ(ExportColumnTitle(A("Комментарий|к заказу")), A("Комментарий к заказу"));
  EXPECT_EQ(ExportColumnTitle("|"), "");
  std::vector<std::string> fields;
  for (const TListExportColumn& c : ExportedColumns(DetailColumns())) fields.push_back(c.FieldName);
  EXPECT_EQ(fields, (std::vector<std::string>{"MAN_NAME", "INDEKS", "NUMB", "PRICE_GRN", "SumDM", "DESC"}));
}

// One header row and one row per table row, as tab text and as a workbook.
TEST_F(HistoryExport, ALineListHasOneTitleRowAndARowPerTableRowInBothFormats) {
  const std::vector<std::vector<TVariant>> rows = {
      {TVariant("BOSCH"), TVariant("0986452041"), TVariant(2), TVariant::Currency(1255000), TVariant(3.5),
       TVariant(A("Фильтр"))},
      {TVariant("MANN"), TVariant("W712"), TVariant(1), TVariant::Currency(800000), TVariant(1.25), TVariant("")}};
  dialogs.Queue({true, dir / "lines.txt", 2, platform::clBlack});
  EXPECT_EQ(ExportLineList(host, false, DetailColumns(), Rows(rows)), TExportOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(dir / "lines.txt"),
            A("Производитель\t№ производителя\tКол- во\tВходная цена, грн.\tВходная сумма, EUR\tОписание\t\r\n") +
                "BOSCH\t0986452041\t2\t" + A("125,50 р.") + "\t3,5\t" + A("Фильтр") + "\t\r\nMANN\tW712\t1\t" +
                A("80,00 р.") + "\t1,25\t\t\r\n");

  dialogs.Queue({true, dir / "lines", 1, platform::clBlack});
  EXPECT_EQ(ExportLineList(host, false, DetailColumns(), Rows(rows)), TExportOutcome::Saved);
  const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "lines.XLS"));
  ASSERT_EQ(xlrd.status, 0) << xlrd.output;
  EXPECT_FALSE(Has(xlrd.output, "WARNING")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "|3x6\n")) << xlrd.output;
  for (const char* line : {"0,2|text|Кол- во|", "1,0|text|BOSCH|", "1,2|number|2.0|", "1,3|number|125.5|",
                           "2,4|number|1.25|"})
    EXPECT_TRUE(Has(xlrd.output, line)) << line << "\n" << xlrd.output;
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(HistoryExport, AnEmptyListOpensNoDialog) {
  EXPECT_EQ(ExportLineList(host, true, DetailColumns(), Rows({})), TExportOutcome::Cancelled);
  EXPECT_TRUE(dialogs.files.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

TEST_F(HistoryExport, ThePeriodDialogsBounds) {
  using platform::EncodeDate;
  using platform::EncodeDateTime;
  const platform::TDateTime now = EncodeDateTime(2016, 3, 5, 14, 30, 0, 0);
  struct Case {
    platform::TDateTime from, to;
    const char* expected;
  } cases[] = {
      {EncodeDate(2016, 3, 1), EncodeDate(2016, 3, 6), texts::kPeriodBadTo},                 // tomorrow
      {EncodeDate(2016, 3, 1), EncodeDateTime(2016, 3, 5, 23, 0, 0, 0), ""},                  // today
      {EncodeDate(2016, 3, 5), EncodeDate(2016, 3, 4), texts::kPeriodBadFrom},
      {EncodeDate(2015, 3, 5), EncodeDate(2016, 3, 5), ""},                                   // one year back
      {EncodeDate(2015, 3, 4), EncodeDate(2016, 3, 5), texts::kPeriodTooLong},                // a day more
      {EncodeDate(2016, 3, 7), EncodeDate(2016, 3, 6), texts::kPeriodBadTo},                  // the first check wins
  };
  for (const Case& c : cases) EXPECT_STREQ(CheckReconciliationPeriod(c.from, c.to, now), c.expected) << c.from;
  // A leap day's year back is the last day of February.
  const platform::TDateTime leap = EncodeDate(2016, 2, 29);
  EXPECT_STREQ(CheckReconciliationPeriod(EncodeDate(2015, 2, 28), leap, leap), "");
  EXPECT_STREQ(CheckReconciliationPeriod(EncodeDate(2015, 2, 27), leap, leap), texts::kPeriodTooLong);
}

// The request carries both dates as day numbers; the answer's sheet is
// saved as the special offer is, its dates and money kept as such.
TEST_F(HistoryExport, TheReconciliationSendsThePeriodAndSavesTheAnswersSheet) {
  answer = std::make_unique<TQXMemoryBook>();
  TQXMemorySheet& comp = *answer->ForceSheetByName(kExportSheet);
  comp.GetCell(0, 0)->SetAsDate(platform::EncodeDate(2016, 2, 1));
  comp.GetCell(0, 1)->SetAsAnsiString(A("Пакет 12"));
  comp.GetCell(0, 2)->SetAsCurrency(1234500);
  comp.GetCell(0, 3)->SetAsCurrency(0);
  dialogs.Queue({true, dir / "recon", 1, platform::clBlack});
  const platform::TDateTime from = platform::EncodeDate(2016, 1, 1), to = platform::EncodeDate(2016, 3, 5);
  EXPECT_EQ(ExportReconciliation(host, from, to), TExportOutcome::Saved);
  EXPECT_EQ(requests, std::vector<std::string>{"Reconciliation"});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].VarType(), platform::varDouble);
  EXPECT_EQ(sent[0].ToDouble(), from);
  EXPECT_EQ(sent[1].ToDouble(), to);
  EXPECT_EQ(progress, (std::vector<bool>{true, false}));
  const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "recon.XLS"));
  ASSERT_EQ(xlrd.status, 0) << xlrd.output;
  EXPECT_FALSE(Has(xlrd.output, "WARNING")) << xlrd.output;
  for (const char* line : {"0,0|date|42401.0|", "0,1|text|Пакет 12|", "0,2|number|123.45|", "0,3|number|0.0|"})
    EXPECT_TRUE(Has(xlrd.output, line)) << line << "\n" << xlrd.output;

  // A failed request writes nothing.
  answer.reset();
  dialogs.Queue({true, dir / "failed", 1, platform::clBlack});
  EXPECT_EQ(ExportReconciliation(host, from, to), TExportOutcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "failed.XLS"));
}

}  // namespace
}  // namespace qx::client

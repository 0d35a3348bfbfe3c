// The main window's exports: the answer sheet as the server sends it, the
// save dialog answered by the test, and the files read back by independent
// readers (xlrd with formatting information, LibreOffice headless) or byte
// by byte for the tab text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/export_test_host.h"
#include "documents/sheet_report_formatted.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"

namespace qx::client {
namespace {

using platform::TVariant;
using qx::testing::Quote;
using qx::testing::ReadWholeFile;
using qx::testing::RunCommand;
using qx::testing::RunPythonCheck;
using qx::testing::ScratchDir;
using qx::testing::WriteWholeFile;

using testing::A;
using testing::Has;

bool Exists(const std::string& name) { return std::filesystem::exists(name); }

// The price or stock list as the orders server answers it: part number,
// maker, name (Cyrillic, ANSI), price and quantity, one row a part.
void FillPriceSheet(TQXMemorySheet& sheet, std::int32_t rows) {
  static const char* const makers[] = {"BOSCH", "VALEO", "SACHS", "FEBI"};
  const std::string name = A("Фильтр масляный");
  for (std::int32_t r = 0; r < rows; ++r) {
    sheet.GetCell(r, 0)->SetAsAnsiString("P" + std::to_string(r));
    sheet.GetCell(r, 1)->SetAsAnsiString(makers[r % 4]);
    sheet.GetCell(r, 2)->SetAsAnsiString(name);
    sheet.GetCell(r, 3)->SetAsInt64(100 + r % 1000);
    sheet.GetCell(r, 4)->SetAsInt64(r % 7);
  }
}

// An answer book with sheet "Comp" of so many price rows.
std::unique_ptr<TQXMemoryBook> PriceAnswer(std::int32_t rows) {
  auto book = std::make_unique<TQXMemoryBook>();
  FillPriceSheet(*book->ForceSheetByName(kExportSheet), rows);
  return book;
}

// The titles line the price and stock lists begin with, for a sheet of so
// many columns, in Windows-1251 (written out here, not taken from the code).
std::string TitlesLine(int columns) {
  std::string line = platform::Utf8ToAnsi("№ производителя\tПроизводитель\tОписание\tЦена продажи, EUR\tНаличие\t");
  for (int c = 5; c < columns; ++c) line += "\t";
  return line + "\r\n";
}

class Exports : public testing::ExportTest {};

// ---------------------------------------------------------------- names

TEST_F(Exports, ProposedNamesCarryTheServersDateAndTheClientWithNoWayIntoAnotherFolder) {
  const platform::TDateTime day = platform::EncodeDate(2016, 3, 5);
  struct Case {
    const char* prefix;
    const char* client;  // UTF-8
    const char* shortDate;
    const char* expected;  // UTF-8
  } cases[] = {
      {texts::kPriceListPrefix, "ООО Ромашка", "dd.MM.yyyy", "Прайс лист Кестра от 05.03.2016 для ООО Ромашка"},
      {texts::kPriceListPrefix, "", "dd.MM.yyyy", "Прайс лист Кестра от 05.03.2016"},
      {texts::kStockListPrefix, "Авто", "dd.MM.yyyy", "Наличие Кестра от 05.03.2016 для Авто"},
      // A date separator or a client's name that would name folders, and
      // control characters, are replaced.
      {texts::kStockListPrefix, "", "dd/MM/yyyy", "Наличие Кестра от 05_03_2016"},
      {texts::kPriceListPrefix, "../..\\Windows/x", "dd.MM.yyyy", "Прайс лист Кестра от 05.03.2016 для .._.._Windows_x"},
      {texts::kPriceListPrefix, "A\tB\rC\nD\x7F", "dd.MM.yyyy", "Прайс лист Кестра от 05.03.2016 для A_B_C_D_"},
      // Quotes the save dialog would read as a list of names become
      // guillemets; what a file name cannot hold, or end with, becomes "_".
      {texts::kPriceListPrefix, "ООО \"Автодеталь\"", "dd.MM.yyyy",
       "Прайс лист Кестра от 05.03.2016 для ООО «Автодеталь»"},
      {texts::kStockListPrefix, "\"A\" <1>: B*C?|D.", "dd.MM.yyyy", "Наличие Кестра от 05.03.2016 для «A» _1__ B_C__D_"},
  };
  for (const Case& c : cases) {
    platform::TFormatSettings& fs = platform::FormatSettings();
    const platform::TFormatSettings saved = fs;
    fs.ShortDateFormat = c.shortDate;
    fs.DateSeparator = c.shortDate[2];
    EXPECT_EQ(ProposedExportName(c.prefix, day, A(c.client)), A(c.expected)) << c.client;
    fs = saved;
  }
}

TEST_F(Exports, TheDialogOffersXlsFirstAndTheFormatFollowsTheChosenEntry) {
  EXPECT_EQ(dialog.DefaultExt(), "XLS");
  EXPECT_EQ(dialog.Filter(), A("Файл Microsoft Excel (*.XLS)|*.XLS|Текстовый файл (*.TXT)|*.TXT"));
  EXPECT_EQ(dialog.Title(), A("Укажите имя файла для экспорта"));
  EXPECT_EQ(dialog.Options(), platform::ofOverwritePrompt | platform::ofHideReadOnly);
  EXPECT_EQ(ExportFormatOf(1), qsrXLS);
  EXPECT_EQ(ExportFormatOf(2), qsrTabText);
  EXPECT_EQ(ExportFormatOf(0), qsrTabText);
  // A known extension stays whatever the format; none gets the format's.
  EXPECT_EQ(ExportTargetName("a/list", qsrXLS), "a/list.XLS");
  EXPECT_EQ(ExportTargetName("a/list.05.03.2016", qsrTabText), "a/list.05.03.2016.TXT");
  EXPECT_EQ(ExportTargetName("a/list.txt", qsrXLS), "a/list.txt");
}

// ---------------------------------------------------------------- price list

// The 100 000-part price list: the dialog proposes the dated name and text
// files only, the request carries the text-only flag and the markup as
// stored, and the file is Windows-1251 tab text: the columns' titles, then
// a line per part, nothing after the last. The dialog's own choice comes
// back afterwards.
TEST_F(Exports, PriceListOfAHundredThousandPartsIsTabTextInWindows1251UnderItsTitles) {
  answer = PriceAnswer(100000);
  clientName = A("ООО Ромашка");
  dialog.SetFileName("earlier.xls");
  dialog.SetFilterIndex(2);
  const std::string chosen = dir / "prices";
  dialogs.QueueText(chosen);

  EXPECT_EQ(ExportPriceList(host), TExportOutcome::Saved);

  ASSERT_EQ(dialogs.files.size(), 1u);
  const platform::TFileDialogRequest& shown = dialogs.files[0];
  EXPECT_EQ(shown.FileName, A("Прайс лист Кестра от 05.03.2016 для ООО Ромашка"));
  EXPECT_EQ(shown.Filter, A("Текстовый файл (*.TXT)|*.TXT"));
  EXPECT_EQ(shown.FilterIndex, 1);
  EXPECT_EQ(requests, std::vector<std::string>{"PriceExport"});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].VarType(), platform::varBoolean);
  EXPECT_TRUE(sent[0].ToBoolean());
  EXPECT_EQ(sent[1].VarType(), platform::varInt64);
  EXPECT_EQ(sent[1].ToInt64(), 12);
  EXPECT_EQ(progress, (std::vector<bool>{true, false}));
  EXPECT_EQ(repaints, 1);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(dialog.FileName(), "earlier.xls");
  EXPECT_EQ(dialog.Filter(), A("Файл Microsoft Excel (*.XLS)|*.XLS|Текстовый файл (*.TXT)|*.TXT"));
  EXPECT_EQ(dialog.FilterIndex(), 2);
  EXPECT_EQ(dialog.DefaultExt(), "XLS");

  const std::string text = ReadWholeFile(chosen + ".TXT");
  const std::string name1251 = "\xD4\xE8\xEB\xFC\xF2\xF0 \xEC\xE0\xF1\xEB\xFF\xED\xFB\xE9";  // Фильтр масляный
  EXPECT_EQ(text.substr(0, text.find("\r\nP1\t") + 2), TitlesLine(5) + "P0\tBOSCH\t" + name1251 + "\t100\t0\t\r\n");
  const std::string last = "\r\nP99999\tFEBI\t" + name1251 + "\t1099\t4\t\r\n";
  ASSERT_GT(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 100001u);
  // No byte of UTF-8's Cyrillic lead bytes: the text is in the ANSI code page.
  EXPECT_FALSE(Has(text, "\xD0\xA4")) << "UTF-8 in the file";
}

// The price list is text even when the dialog comes back on its first entry.
TEST_F(Exports, PriceListIsTextWhateverEntryTheDialogAnswers) {
  answer = PriceAnswer(3);
  dialogs.Queue({true, dir / "p.xls", 1, platform::clBlack});
  EXPECT_EQ(ExportPriceList(host), TExportOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(dir / "p.xls").substr(0, TitlesLine(5).size() + 3), TitlesLine(5) + "P0\t");
}

// The price list holds the values a copy through variants gives: cells of
// the types a variant keeps stay as they are, the others (a date, a single,
// an unsigned 64-bit number, bytes) come out as the variant carries them.
TEST_F(Exports, PriceListCellsAreTheValuesAVariantCopyGives) {
  answer = std::make_unique<TQXMemoryBook>();
  TQXMemorySheet& comp = *answer->ForceSheetByName(kExportSheet);
  const std::vector<std::function<void(TQXMemoryCell&)>> fills = {
      [](TQXMemoryCell& c) { c.SetAsAnsiString(A("Фильтр")); },
      [](TQXMemoryCell& c) { c.SetAsInt64(-7); },
      [](TQXMemoryCell& c) { c.SetAsCurrency(125000); },
      [](TQXMemoryCell& c) { c.SetAsDate(platform::EncodeDate(2016, 3, 5)); },
      [](TQXMemoryCell& c) { c.SetAsTime(0.25); },
      [](TQXMemoryCell& c) { c.SetAsDateTime(42434.5); },
      [](TQXMemoryCell& c) { c.SetAsSingle(1.5f); },
      [](TQXMemoryCell& c) { c.SetAsUInt64(18000000000000000000ull); },
      [](TQXMemoryCell& c) { c.SetAsBoolean(true); },
      [](TQXMemoryCell& c) { c.SetAsBytes("ab"); },
      [](TQXMemoryCell& c) { c.SetAsWideString(u"\u0416"); },
  };
  std::string expected = TitlesLine(static_cast<int>(fills.size()));
  for (std::size_t i = 0; i < fills.size(); ++i) {
    TQXMemoryCell source, copy;
    fills[i](source);
    copy.SetAsVariant(source.GetAsVariant());
    expected += copy.GetAsString() + "\t";
    fills[i](*comp.GetCell(0, static_cast<std::int32_t>(i)));
  }
  expected += "\r\n";
  dialogs.QueueText(dir / "values");
  EXPECT_EQ(ExportPriceList(host), TExportOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(dir / "values.TXT"), expected);
  // The cells went over whole: the answer's sheet is spent.
  EXPECT_EQ(given.FindSheetByName(kExportSheet)->GetRowCount(), 0);
}

// ---------------------------------------------------------------- stock list

TEST_F(Exports, StockListAsXlsIsAWorkbookWhoseSheetCarriesTheAnswersSheetName) {
  answer = PriceAnswer(4);
  dialog.SetFileName("kept.xls");
  dialogs.Queue({true, dir / "stock", 1, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Saved);

  ASSERT_EQ(dialogs.files.size(), 1u);
  EXPECT_EQ(dialogs.files[0].FileName, A("Наличие Кестра от 05.03.2016"));
  // The stock list keeps both formats on offer.
  EXPECT_EQ(dialogs.files[0].Filter, A("Файл Microsoft Excel (*.XLS)|*.XLS|Текстовый файл (*.TXT)|*.TXT"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].ToBoolean());
  EXPECT_EQ(dialog.FileName(), "kept.xls");

  const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(dir / "stock.XLS"));
  ASSERT_EQ(xlrd.status, 0) << xlrd.output;
  EXPECT_FALSE(Has(xlrd.output, "WARNING")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "sheet|Comp|5x5\n")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "0,0|text|№ производителя|")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "0,3|text|Цена продажи, EUR|")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "4,0|text|P3|")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "4,2|text|Фильтр масляный|")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "4,3|number|103.0|")) << xlrd.output;
}

TEST_F(Exports, StockListAsTextWithTheSecondEntry) {
  answer = PriceAnswer(2);
  dialogs.Queue({true, dir / "stock.txt", 2, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(dir / "stock.txt"),
            TitlesLine(5) + "P0\tBOSCH\t" + A("Фильтр масляный") + "\t100\t0\t\r\nP1\tVALEO\t" +
                A("Фильтр масляный") + "\t101\t1\t\r\n");
  // The user's choice of format stays for the next time.
  EXPECT_EQ(dialog.FilterIndex(), 2);
}

// A name typed without an extension takes the chosen entry's: a text list
// is a .TXT file, a workbook a .XLS one, never text under a workbook's name.
TEST_F(Exports, AStockListNamedWithoutExtensionTakesTheChosenFormatsOne) {
  answer = PriceAnswer(2);
  dialogs.Queue({true, dir / "stock", 2, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Saved);
  EXPECT_TRUE(std::filesystem::exists(dir / "stock.TXT"));
  EXPECT_FALSE(std::filesystem::exists(dir / "stock.XLS"));
  EXPECT_EQ(ReadWholeFile(dir / "stock.TXT").substr(0, TitlesLine(5).size() + 9), TitlesLine(5) + "P0\tBOSCH\t");
  answer = PriceAnswer(2);
  dialogs.Queue({true, dir / "book", 1, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Saved);
  ASSERT_TRUE(std::filesystem::exists(dir / "book.XLS"));
  // An XLS workbook starts with the compound-file signature.
  EXPECT_EQ(ReadWholeFile(dir / "book.XLS").substr(0, 4), "\xD0\xCF\x11\xE0");
}

// A workbook sheet holds 65 536 rows, the titles' row among them: one more
// is refused before anything is written, with the file's name in the
// message, and a file already there stays as it was; 65 535 parts under
// their titles are saved.
TEST_F(Exports, StockListOverAWorkbooksRowsIsRefusedBeforeAnythingIsWritten) {
  answer = std::make_unique<TQXMemoryBook>();
  TQXMemorySheet& sheet = *answer->ForceSheetByName(kExportSheet);
  for (std::int32_t r = 0; r < kMaxXlsRows; ++r) sheet.GetCell(r, 0)->SetAsInt64(r);
  const std::string target = dir / "stock.XLS";
  dialogs.Queue({true, dir / "stock", 1, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::TooManyRows);
  const platform::MessageBoxRecord& box = OnlyBox();
  EXPECT_TRUE(Has(box.Text, target)) << box.Text;
  EXPECT_TRUE(Has(box.Text, "65537")) << box.Text;
  EXPECT_TRUE(Has(box.Text, A("текстовый файл"))) << box.Text;
  EXPECT_EQ(box.Flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
  EXPECT_EQ(progress, (std::vector<bool>{true, false}));

  WriteWholeFile(target, "old");
  dialog.SetOptions(platform::ofHideReadOnly);  // no overwrite question in the way
  dialogs.Queue({true, target, 1, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::TooManyRows);
  EXPECT_EQ(ReadWholeFile(target), "old");

  sheet.SetRowCount(kMaxXlsRows - 1);
  dialogs.Queue({true, target, 1, platform::clBlack});
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Saved);
  const auto xlrd = RunCommand(std::string(QX_PYTHON3) + " -c " +
                               Quote("import xlrd; s = xlrd.open_workbook('" + target +
                                     "').sheet_by_index(0); print(s.nrows, s.cell_value(65535, 0))"));
  EXPECT_EQ(xlrd.output, "65536 65534.0\n");
}

// ---------------------------------------------------------------- special offer

// The special offer keeps every cell's type: numbers stay numbers, dates
// dates, texts texts; the sheet has the report's default name. xlrd reads it
// without a warning and LibreOffice shows the answer's values.
TEST_F(Exports, SpecialOfferXlsKeepsTheAnswersCellsForXlrdAndLibreOffice) {
  answer = std::make_unique<TQXMemoryBook>();
  TQXMemorySheet& comp = *answer->ForceSheetByName(kExportSheet);
  comp.GetCell(0, 0)->SetAsAnsiString("0986452041");
  comp.GetCell(0, 1)->SetAsAnsiString(A("Фильтр масляный"));
  comp.GetCell(0, 2)->SetAsInt64(7);
  comp.GetCell(0, 3)->SetAsCurrency(125000);  // 12.5
  comp.GetCell(0, 4)->SetAsDouble(0.25);
  comp.GetCell(0, 5)->SetAsDate(platform::EncodeDate(2016, 3, 5));
  comp.GetCell(1, 0)->SetAsAnsiString("W712");
  comp.GetCell(1, 1)->SetAsAnsiString("MANN");
  comp.GetCell(1, 2)->SetAsInt64(-3);
  comp.GetCell(1, 4)->SetAsDouble(1.0 / 3);
  dialogs.Queue({true, dir / "offer", 1, platform::clBlack});

  EXPECT_EQ(ExportSpecialOffer(host), TExportOutcome::Saved);
  EXPECT_EQ(requests, std::vector<std::string>{"SpecProposition"});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(progress, (std::vector<bool>{true, false}));
  EXPECT_TRUE(boxes.Shown().empty());

  const std::string file = dir / "offer.XLS";
  const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(file));
  ASSERT_EQ(xlrd.status, 0) << xlrd.output;
  EXPECT_FALSE(Has(xlrd.output, "WARNING")) << xlrd.output;
  EXPECT_TRUE(Has(xlrd.output, "sheet|Лист1|2x6\n")) << xlrd.output;
  for (const char* line : {"0,0|text|0986452041|", "0,1|text|Фильтр масляный|", "0,2|number|7.0|",
                           "0,3|number|12.5|", "0,4|number|0.25|", "0,5|date|42434.0|", "1,0|text|W712|",
                           "1,2|number|-3.0|", "1,4|number|0.3333333333333333|"})
    EXPECT_TRUE(Has(xlrd.output, line)) << line << "\n" << xlrd.output;

  const std::string profile = dir / "profile";
  const auto lo = RunCommand("timeout 300 soffice -env:UserInstallation=file://" + profile +
                             " --headless --norestore --nologo --nodefault --nolockcheck --convert-to "
                             "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false' --outdir " +
                             Quote(dir / "csv") + " " + Quote(file));
  ASSERT_EQ(lo.status, 0) << lo.output;
  EXPECT_EQ(ReadWholeFile(dir / "csv/offer.csv"),
            "0986452041,Фильтр масляный,7, 12.50 ,0.25,3/5/2016\n"
            "W712,MANN,-3,,0.333333333333333,\n");
}

// ---------------------------------------------------------------- nothing, failures

// An answer without rows, or without its sheet, tells the user there is
// nothing to export and leaves no file, in either format.
TEST_F(Exports, AnEmptyAnswerTellsTheUserAndWritesNothing) {
  for (bool missingSheet : {false, true})
    for (int entry : {1, 2}) {
      answer = std::make_unique<TQXMemoryBook>();
      if (!missingSheet) answer->ForceSheetByName(kExportSheet);
      boxes.Clear();
      dialogs.Queue({true, dir / "empty", entry, platform::clBlack});
      EXPECT_EQ(ExportSpecialOffer(host), TExportOutcome::Nothing);
      const platform::MessageBoxRecord& box = OnlyBox();
      EXPECT_EQ(box.Text, A(texts::kNothingToExport));
      EXPECT_EQ(box.Flags & platform::MB_ICONMASK, platform::MB_ICONINFORMATION);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
    }
}

// A folder that does not exist: the user is told which file failed and why;
// the progress bar returns to 0.
TEST_F(Exports, AFailedSaveNamesTheFileAndLeavesNothing) {
  answer = PriceAnswer(3);
  for (int entry : {1, 2}) {
    boxes.Clear();
    progress.clear();
    const std::string chosen = dir / (entry == 1 ? "missing/list" : "missing/list.txt");
    dialogs.Queue({true, chosen, entry, platform::clBlack});
    EXPECT_EQ(ExportStockList(host), TExportOutcome::Failed);
    const platform::MessageBoxRecord& box = OnlyBox();
    EXPECT_TRUE(Has(box.Text, A("Не удалось сохранить файл ") + chosen + (entry == 1 ? ".XLS:\n" : ":\n")))
        << box.Text;
    // In the program's words, without the writer's internals.
    EXPECT_TRUE(Has(box.Text, A(":\nпапка \"") + (dir / "missing") + A("\" не существует. Выберите другую папку.")))
        << box.Text;
    EXPECT_FALSE(Has(box.Text, "Directory")) << box.Text;
    EXPECT_FALSE(Has(box.Text, "TQX")) << box.Text;
    EXPECT_EQ(box.Flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_EQ(progress, (std::vector<bool>{true, false}));
  }
  EXPECT_FALSE(Exists(dir / "missing"));
}

// A cancelled dialog sends nothing; a failed request writes nothing and
// returns the progress bar to 0.
TEST_F(Exports, ACancelledDialogSendsNothingAndAFailedRequestWritesNothing) {
  answer = PriceAnswer(3);
  dialogs.QueueCancel();
  EXPECT_EQ(ExportSpecialOffer(host), TExportOutcome::Cancelled);
  dialogs.QueueCancel();
  EXPECT_EQ(ExportPriceList(host), TExportOutcome::Cancelled);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(progress.empty());

  answer.reset();  // the executor answers a failure
  dialogs.QueueText(dir / "failed");
  EXPECT_EQ(ExportStockList(host), TExportOutcome::Cancelled);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(progress, std::vector<bool>{false});
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

}  // namespace
}  // namespace qx::client

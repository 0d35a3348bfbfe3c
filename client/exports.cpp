#include "client/exports.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>

#include "documents/sheet_report_formatted.h"
#include "foundation/buffered_file.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "foundation/object.h"
#include "platform/abort_error.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/locale_settings.h"

namespace qx::client {

namespace {

using platform::Utf8ToAnsi;

// The report shapes (rows, columns, row growth, column growth): the special
// offer's sheet is narrow, the price sheet wide and long.
constexpr std::int32_t kSheetRows = 1024, kSheetCols = 6, kSheetRowDelta = 256, kSheetColDelta = 1;
constexpr std::int32_t kPriceRows = 512, kPriceCols = 16, kPriceRowDelta = 7, kPriceColDelta = 1;

void Tell(const std::string& text, unsigned icon) {
  platform::Application& app = platform::Application::Instance();
  app.MessageBox(text, app.Title(), platform::MB_OK | icon);
}

// The progress bar returns to 0 on every way out of a command.
class TProgressReset {
 public:
  explicit TProgressReset(const TExportHost& host) : host_(host) {}
  ~TProgressReset() {
    if (host_.SetProgress) host_.SetProgress(false);
  }
  TProgressReset(const TProgressReset&) = delete;
  TProgressReset& operator=(const TProgressReset&) = delete;

 private:
  const TExportHost& host_;
};

// After a successful request: the bar full, and the window repainted once
// before the copying keeps the message loop waiting.
void ShowAnswerArrived(const TExportHost& host) {
  if (host.SetProgress) host.SetProgress(true);
  platform::Application::Instance().ProcessMessages();
}

void Repaint(const TExportHost& host) {
  if (host.Repaint) host.Repaint();
}

// The common body of the price and stock lists.
TExportOutcome PriceExport(const TExportHost& host, bool textOnly) {
  platform::TSaveDialog& dialog = *host.SaveDialog;
  if (!dialog.Execute()) return TExportOutcome::Cancelled;
  Repaint(host);
  const std::vector<platform::TVariant> values{platform::TVariant(textOnly),
                                               host.AddPercent ? host.AddPercent() : platform::TVariant()};
  TProgressReset reset(host);
  TQXMemoryBook* answer = host.ExecuteRequest(kPriceExportRequest, values);
  if (!answer) return TExportOutcome::Cancelled;
  ShowAnswerArrived(host);
  const std::uint8_t format = textOnly ? std::uint8_t{qsrTabText} : ExportFormatOf(dialog.FilterIndex());
  return ExportPriceSheet(*answer, dialog.FileName(), format);
}

// The dialog's name as it was before a list proposed its own, and with
// keepFilter its filter, filter entry and default extension too (the price
// list offers text files only; the stock list keeps the user's choice of
// format).
class TDialogChoiceKeeper {
 public:
  TDialogChoiceKeeper(platform::TSaveDialog& dialog, bool keepFilter)
      : dialog_(dialog), keepFilter_(keepFilter), name_(dialog.FileName()), filter_(dialog.Filter()),
        ext_(dialog.DefaultExt()), index_(dialog.FilterIndex()) {}
  ~TDialogChoiceKeeper() {
    dialog_.SetFileName(name_);
    if (!keepFilter_) return;
    dialog_.SetFilter(filter_);
    dialog_.SetDefaultExt(ext_);
    dialog_.SetFilterIndex(index_);
  }
  TDialogChoiceKeeper(const TDialogChoiceKeeper&) = delete;
  TDialogChoiceKeeper& operator=(const TDialogChoiceKeeper&) = delete;

 private:
  platform::TSaveDialog& dialog_;
  bool keepFilter_;
  std::string name_, filter_, ext_;
  int index_;
};

TExportOutcome ExportList(const TExportHost& host, const char* prefix, bool textOnly) {
  platform::TSaveDialog& dialog = *host.SaveDialog;
  TDialogChoiceKeeper keeper(dialog, textOnly);
  const platform::TDateTime today = host.ServerDate ? host.ServerDate() : platform::Date();
  dialog.SetFileName(ProposedExportName(prefix, today, host.ClientName ? host.ClientName() : std::string()));
  if (textOnly) {
    // A name typed without an extension gets the text's, not the
    // workbook's, so that the file's name says what it holds.
    dialog.SetFilter(Utf8ToAnsi(texts::kExportTextFilter));
    dialog.SetDefaultExt(texts::kExportTextExt);
    dialog.SetFilterIndex(1);
  }
  return PriceExport(host, textOnly);
}

}  // namespace

std::uint8_t ExportFormatOf(int filterIndex) { return filterIndex == 1 ? qsrXLS : qsrTabText; }

std::string ExportTargetName(const std::string& fileName, std::uint8_t format) {
  return EnsureExtension(fileName, format);
}

std::string SafeFileNamePart(std::string_view text) {
  // Double quotes become the ANSI guillemets, opening and closing in turn:
  // in the save dialog a quoted name reads as a list of names, so a client
  // called "Автодеталь" would have the file saved under the quoted part.
  constexpr char kOpenQuote = '\xAB', kCloseQuote = '\xBB';
  std::string out(text);
  bool open = false;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"') {
      open = !open;
      c = open ? kOpenQuote : kCloseQuote;
    } else if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' ||
               b < 0x20 || b == 0x7F) {
      c = '_';
    }
  }
  // A name may not end in a dot or a space on the systems the files go to.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
  return out;
}

std::string ProposedExportName(const char* prefix, platform::TDateTime serverDate, const std::string& clientName) {
  std::string name = Utf8ToAnsi(prefix) +
                     platform::FormatDateTime(platform::FormatSettings().ShortDateFormat, serverDate);
  if (!clientName.empty()) name += Utf8ToAnsi(texts::kExportForClient) + clientName;
  return SafeFileNamePart(name);
}

TExportOutcome SaveExportReport(TQXSheetReport& report, const std::string& fileName, std::uint8_t format) {
  const std::string target = ExportTargetName(fileName, format);
  if (report.GetRowCount() == 0) {
    Tell(Utf8ToAnsi(texts::kNothingToExport), platform::MB_ICONINFORMATION);
    return TExportOutcome::Nothing;
  }
  // The workbook writer would refuse such a sheet too, but only after the
  // user waited for it; refused here, the user learns why and what to do.
  const std::int32_t rows = TQXReportSheetAccess::WorkbookRows(&report);
  if (format == qsrXLS && rows > kMaxXlsRows) {
    Tell(Utf8ToAnsi(texts::kTooManyRowsPrefix) + target + Utf8ToAnsi(texts::kTooManyRowsMiddle) +
             std::to_string(rows) + Utf8ToAnsi(texts::kTooManyRowsSuffix),
         platform::MB_ICONWARNING);
    return TExportOutcome::TooManyRows;
  }
  try {
    report.SetFormat(format);
    report.SaveToFile(fileName);
  } catch (const platform::EAbort&) {
    throw;
  } catch (const std::exception& e) {
    // The report writes under a temporary name and renames only when
    // complete, so nothing half-written is left behind. The user reads the
    // reason in the program's words; the writer's own text, which names
    // its classes, goes to the log.
    std::cerr << "qxorders: " << platform::AnsiToUtf8(HumanErrorText(e.what())) << std::endl;
    const std::string folder = ExtractFileDir(target);
    const std::string reason = !folder.empty() && !FileDirectoryExists(target)
                                   ? Utf8ToAnsi(texts::kNoFolderHead) + folder + Utf8ToAnsi(texts::kNoFolderTail)
                                   : Utf8ToAnsi(texts::kCannotWrite);
    Tell(Utf8ToAnsi(texts::kExportFailedPrefix) + target + Utf8ToAnsi(texts::kExportFailedMiddle) + reason,
         platform::MB_ICONERROR);
    return TExportOutcome::Failed;
  }
  return TExportOutcome::Saved;
}

namespace {

// Moves every cell of the answer's sheet into the empty report, row
// storage and all, so that a sheet of 100 000 rows costs no cell copies;
// the answer sheet is left empty. The report's capacity and counts are
// made to match, as copying the cells one by one would make them.
void TakeCells(TQXSheetReport& report, TQXMemorySheet& sheet) {
  const std::int32_t rows = sheet.GetRowCount(), cols = sheet.GetColCount();
  if (rows > 0 && cols > 0) report.EnsureCapacity(rows - 1, cols - 1);
  report.Cells.swap(sheet.Cells);
  if (report.Cells.size() > static_cast<std::size_t>(rows)) report.Cells.resize(static_cast<std::size_t>(rows));
  sheet.Clear();
  report.SetColCount(cols);
  report.SetRowCount(rows);
}

// Whether a cell of this type comes out of a variant copy as it went in.
bool KeepsTypeThroughVariant(TQXMemoryCellType type) {
  switch (type) {
    case qmcByte:
    case qmcWord:
    case qmcLongWord:
    case qmcShortInt:
    case qmcSmallInt:
    case qmcInteger:
    case qmcInt64:
    case qmcDateTime:
    case qmcDouble:
    case qmcCurrency:
    case qmcBoolean:
    case qmcAnsiString:
    case qmcWideString:
      return true;
    default:
      return false;
  }
}

// The price lists' first row: each column's title, the price's with its
// currency, above the rows the server sent (none above an empty answer,
// which is refused as it is).
void PutPriceTitles(TQXSheetReport& report) {
  const std::int32_t rows = report.GetRowCount(), cols = report.GetColCount();
  if (rows == 0) return;
  report.Cells.insert(report.Cells.begin(), TQXMemoryCells());
  report.SetRowCount(rows + 1);
  const std::int32_t titled = std::min<std::int32_t>(cols, static_cast<std::int32_t>(std::size(texts::kPriceListTitles)));
  for (std::int32_t c = 0; c < titled; ++c) report.GetCell(0, c)->SetAsString(Utf8ToAnsi(texts::kPriceListTitles[c]));
}

}  // namespace

TExportOutcome ExportAnswerSheet(TQXMemoryBook& answer, const std::string& sheetName, const std::string& fileName,
                                 std::uint8_t format) {
  TQXFormattedSheetReport report(kSheetRows, kSheetCols, kSheetRowDelta, kSheetColDelta);
  // The cells go over whole: type, size, data and flags.
  if (TQXMemorySheet* sheet = answer.FindSheetByName(sheetName)) TakeCells(report, *sheet);
  return SaveExportReport(report, fileName, format);
}

TExportOutcome ExportPriceSheet(TQXMemoryBook& answer, const std::string& fileName, std::uint8_t format) {
  TQXFormattedSheetReport report(kPriceRows, kPriceCols, kPriceRowDelta, kPriceColDelta);
  if (TQXMemorySheet* sheet = answer.FindSheetByName(kExportSheet)) {
    // A workbook's sheet carries the answer's name; a text file has no
    // sheets, and the name would only be a stray last line.
    if (format != qsrTabText) report.SetName(sheet->GetName());
    TakeCells(report, *sheet);
    PutPriceTitles(report);
    // The price lists carry values, not cell types: a cell whose type a
    // variant does not keep (a date, a single, an unsigned 64-bit number)
    // takes the variant's type, as a copy through a variant would give it.
    const std::int32_t rows = report.GetRowCount(), cols = report.GetColCount();
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < cols; ++c)
        if (TQXMemoryCell* cell = report.Entry(r, c); cell && !KeepsTypeThroughVariant(cell->ValueType))
          cell->SetAsVariant(cell->GetAsVariant());
  }
  return SaveExportReport(report, fileName, format);
}

void ConfigureExportDialog(platform::TSaveDialog& dialog) {
  dialog.SetDefaultExt(texts::kExportDefaultExt);
  dialog.SetFilter(Utf8ToAnsi(texts::kExportFilter));
  dialog.SetFilterIndex(1);
  dialog.SetTitle(Utf8ToAnsi(texts::kExportDialogTitle));
  dialog.SetOptions(platform::ofOverwritePrompt | platform::ofHideReadOnly);
}

TExportOutcome ExportRequestedSheet(const TExportHost& host, const std::string& request,
                                    const std::vector<platform::TVariant>& values) {
  platform::TSaveDialog& dialog = *host.SaveDialog;
  if (!dialog.Execute()) return TExportOutcome::Cancelled;
  Repaint(host);
  TProgressReset reset(host);
  TQXMemoryBook* answer = host.ExecuteRequest(request, values);
  if (!answer) return TExportOutcome::Cancelled;
  ShowAnswerArrived(host);
  return ExportAnswerSheet(*answer, kExportSheet, dialog.FileName(), ExportFormatOf(dialog.FilterIndex()));
}

TExportOutcome ExportSpecialOffer(const TExportHost& host) {
  return ExportRequestedSheet(host, kSpecialOfferRequest, {});
}

TExportOutcome ExportPriceList(const TExportHost& host) { return ExportList(host, texts::kPriceListPrefix, true); }

TExportOutcome ExportStockList(const TExportHost& host) { return ExportList(host, texts::kStockListPrefix, false); }

}  // namespace qx::client

// The exports of the main window: the special offer, the price list and the
// stock list, and the sheet exports the history window shares with them.
// The server builds the rows and columns; the client copies the answer's
// sheet cell by cell into a formatted report and saves it, as an XLS
// workbook or as tab-separated text, under the name the user chose.
//
// The work is split in two layers. The lower one takes the answer book and
// the chosen file and does the copying and saving; it refuses what cannot be
// saved before anything is written (an empty answer, a sheet too long for a
// workbook) and reports every outcome to the user with the file's name. The
// upper one is the commands' flow: the proposed name, the save dialog (the
// platform's, so a test answers it), the request and the progress bar, all
// lent by the main window through TExportHost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/memory_book.h"
#include "platform/datetime.h"
#include "platform/ui/dialogs.h"
#include "platform/variant.h"

namespace qx {
class TQXSheetReport;
}

namespace qx::client {

// Texts of the exports (UTF-8; converted to ANSI where they are used).
namespace texts {
inline constexpr const char* kExportDialogTitle = "Укажите имя файла для экспорта";
inline constexpr const char* kExportFilter = "Файл Microsoft Excel (*.XLS)|*.XLS|Текстовый файл (*.TXT)|*.TXT";
inline constexpr const char* kExportTextFilter = "Текстовый файл (*.TXT)|*.TXT";
inline constexpr const char* kExportDefaultExt = "XLS";
inline constexpr const char* kExportTextExt = "TXT";
inline constexpr const char* kPriceListPrefix = "Прайс лист Кестра от ";
inline constexpr const char* kStockListPrefix = "Наличие Кестра от ";
inline constexpr const char* kExportForClient = " для ";
// The titles of the price and stock lists' columns, in the order of the
// answer's columns; the price is the sale price in euro.
inline constexpr const char* kPriceListTitles[] = {"№ производителя", "Производитель", "Описание",
                                                   "Цена продажи, EUR", "Наличие"};
inline constexpr const char* kNothingToExport = "Нет данных для экспорта: сервер не прислал ни одной строки.";
// "<prefix> name<middle> reason"
inline constexpr const char* kExportFailedPrefix = "Не удалось сохранить файл ";
inline constexpr const char* kExportFailedMiddle = ":\n";
// The reasons after it: "<head>folder<tail>" for a folder that is not there,
// else the other.
inline constexpr const char* kNoFolderHead = "папка \"";
inline constexpr const char* kNoFolderTail = "\" не существует. Выберите другую папку.";
inline constexpr const char* kCannotWrite =
    "запись не удалась: нет доступа к папке или файлу, или на диске нет места.";
// "<prefix> name<middle> rows<suffix>"
inline constexpr const char* kTooManyRowsPrefix = "Файл ";
inline constexpr const char* kTooManyRowsMiddle =
    " не создан: лист Microsoft Excel вмещает не более 65536 строк, а в списке их ";
inline constexpr const char* kTooManyRowsSuffix = ". Сохраните список как текстовый файл (*.TXT).";
}  // namespace texts

// The sheet of an answer that the exports copy.
inline constexpr const char* kExportSheet = "Comp";
// The requests and what they carry after their name.
inline constexpr const char* kSpecialOfferRequest = "SpecProposition";
inline constexpr const char* kPriceExportRequest = "PriceExport";
// The most rows a sheet of an XLS workbook holds.
inline constexpr std::int32_t kMaxXlsRows = 65536;

enum class TExportOutcome {
  Cancelled,    // the dialog was cancelled or the request failed: nothing sent or written
  Saved,        // the file is written
  Nothing,      // the answer held no rows: the user is told, no file
  TooManyRows,  // a workbook cannot hold the rows: the user is told, no file
  Failed,       // writing failed: the user is told with the file's name, no file
};

// The report format the save dialog's filter entry chooses: XLS for the
// first entry, tab text for any other.
std::uint8_t ExportFormatOf(int filterIndex);
// The name a report of that format is saved under: the chosen name, with
// the format's extension when it has no known one.
std::string ExportTargetName(const std::string& fileName, std::uint8_t format);

// A text fit to be part of a proposed file name: path separators ("\" and
// "/"), the characters a file name cannot hold (: * ? < > |) and control
// characters become "_", so that a client's name or a date format with
// slashes cannot send the file into another folder; double quotes become
// the guillemets « and » (the save dialog would read a quoted name as a
// list of names); a trailing dot or space becomes "_".
std::string SafeFileNamePart(std::string_view text);
// The proposed name of a price or stock list: the prefix (UTF-8), the
// server's date in the short date format, and " для " with the client's
// name when there is one; ANSI, made safe as a whole.
std::string ProposedExportName(const char* prefix, platform::TDateTime serverDate, const std::string& clientName);

// Saves a filled report in the format under fileName, telling the user of
// every outcome but Saved: no rows, more rows than a workbook holds (both
// before anything is written), or a failure with the file's name. A failure
// leaves no file and the target as it was.
TExportOutcome SaveExportReport(TQXSheetReport& report, const std::string& fileName, std::uint8_t format);

// The special offer and the reconciliation: the cells of the answer's sheet
// as they are (type, size, data and flags) in a report with the report's
// default sheet name. A missing sheet is an empty one. The answer's sheet is
// spent: its cells move into the report rather than being copied, which
// keeps a long answer from costing a copy of every cell; the main window
// replaces its answer with the next request's anyway.
TExportOutcome ExportAnswerSheet(TQXMemoryBook& answer, const std::string& sheetName, const std::string& fileName,
                                 std::uint8_t format);
// The price and stock lists: a row of the columns' titles (the price's
// naming its currency), then the values of sheet "Comp" (each cell as a
// variant would carry it); a workbook's sheet takes the answer sheet's
// name, a text file holds the rows alone. The answer's sheet is spent as
// above.
TExportOutcome ExportPriceSheet(TQXMemoryBook& answer, const std::string& fileName, std::uint8_t format);

// What the main window lends the export commands.
struct TExportHost {
  platform::TSaveDialog* SaveDialog = nullptr;
  // Sends a request with the values after its name; the answer book on
  // success (whose sheet "Comp" the export spends), nullptr on a failure
  // (which the executor has reported).
  std::function<TQXMemoryBook*(const std::string& request, const std::vector<platform::TVariant>& values)>
      ExecuteRequest;
  // The progress bar to its maximum (true) or back to 0 (false).
  std::function<void(bool full)> SetProgress;
  std::function<void()> Repaint;
  std::function<platform::TDateTime()> ServerDate;
  // The logged-in client's name (ANSI), empty before a login.
  std::function<std::string()> ClientName;
  // Settings AddPercent as the settings store holds it.
  std::function<platform::TVariant()> AddPercent;
};

// The main window's save dialog as the exports use it: default extension
// "XLS", the XLS and TXT filter with XLS first, the title, and a prompt
// before overwriting.
void ConfigureExportDialog(platform::TSaveDialog& dialog);

// The save dialog, then the request with its values; on success the
// answer's sheet "Comp" saved as ExportAnswerSheet saves it. The progress
// bar is full once the answer is in and back at 0 on every way out.
TExportOutcome ExportRequestedSheet(const TExportHost& host, const std::string& request,
                                    const std::vector<platform::TVariant>& values);

// The commands of the "Экспорт" menu.
TExportOutcome ExportSpecialOffer(const TExportHost& host);
TExportOutcome ExportPriceList(const TExportHost& host);
TExportOutcome ExportStockList(const TExportHost& host);

}  // namespace qx::client

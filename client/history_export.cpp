/*
 * Exports a window's list to a file and checks and requests the reconciliation. A list is copied
 * locally: the save dialog comes first, then the titles and the reader's rows fill a report, which
 * is saved in the format chosen in the dialog. The reconciliation takes its rows from the server
 * instead, through the shared request flow. Its period check is a separate call that compares
 * whole days.
 */
#include "client/history_export.h"

#include <algorithm>

#include "documents/sheet_report_formatted.h"
#include "foundation/memory_cell.h"
#include "foundation/trim.h"

namespace qx::client {

// Bars become spaces before the trimming, so one at either end vanishes too: "|Price" gives
// "Price" and "Unit|price" gives "Unit price".
std::string ExportColumnTitle(const std::string& gridTitle) {
  std::string title = gridTitle;
  std::replace(title.begin(), title.end(), '|', ' ');
  return TrimBlanks(title);
}

// Keeps the given order and drops columns that have no field name or no width.
std::vector<TListExportColumn> ExportedColumns(const std::vector<TListExportColumn>& columns) {
  std::vector<TListExportColumn> out;
  for (const TListExportColumn& c : columns)
    if (!c.FieldName.empty() && c.Width > 0) out.push_back(c);
  return out;
}

// Values are matched to columns by position, so nextRow must give them in the order of
// ExportedColumns, without the dropped columns.
void FillLineListReport(TQXSheetReport& report, const std::vector<TListExportColumn>& columns,
                        const TListRowReader& nextRow) {
  const std::vector<TListExportColumn> exported = ExportedColumns(columns);
  const auto count = static_cast<std::int32_t>(exported.size());
  for (std::int32_t c = 0; c < count; ++c)
    report.GetCell(0, c)->SetAsString(ExportColumnTitle(exported[static_cast<std::size_t>(c)].Title));
  std::vector<platform::TVariant> values;
  // Row 0 holds the titles, so data starts at 1; the first false from nextRow ends the list.
  for (std::int32_t r = 1; nextRow(values); ++r) {
    // A reader that gives fewer values leaves the rest of the row empty.
    const auto given = std::min<std::int32_t>(count, static_cast<std::int32_t>(values.size()));
    for (std::int32_t c = 0; c < given; ++c) report.GetCell(r, c)->SetAsVariant(values[static_cast<std::size_t>(c)]);
    // Counts a row even when the reader gave it no values, and never lowers a larger count.
    report.SetRowCount(std::max(report.GetRowCount(), r + 1));
    // The reader gets an empty vector each time, so a short row cannot inherit the previous row's
    // values.
    values.clear();
  }
}

TExportOutcome ExportLineList(const TExportHost& host, bool tableEmpty,
                              const std::vector<TListExportColumn>& columns, const TListRowReader& nextRow) {
  // An empty table ends here without a dialog or a message.
  if (tableEmpty) return TExportOutcome::Cancelled;
  platform::TSaveDialog& dialog = *host.SaveDialog;
  if (!dialog.Execute()) return TExportOutcome::Cancelled;
  if (host.Repaint) host.Repaint();
  TQXFormattedSheetReport report(kListRows, kListCols, kListRowDelta, kListColDelta);
  FillLineListReport(report, columns, nextRow);
  return SaveExportReport(report, dialog.FileName(), ExportFormatOf(dialog.FilterIndex()));
}

namespace {

// The same day one calendar year earlier; 29 February becomes the 28th.
platform::TDateTime OneYearBefore(platform::TDateTime day) {
  const platform::TDateParts p = platform::DecodeDateTime(day);
  // The day is capped by the target month's length: 29.02.2024 gives 28.02.2023.
  return platform::EncodeDate(p.Year - 1, p.Month, std::min(p.Day, platform::DaysInMonth(p.Year - 1, p.Month)));
}

// Drops the time of day; otherwise an end of today 15:00 would count as later than a server time
// of 09:00.
platform::TDateTime WholeDay(platform::TDateTime value) {
  const platform::TDateParts p = platform::DecodeDateTime(value);
  return platform::EncodeDate(p.Year, p.Month, p.Day);
}

}  // namespace

const char* CheckReconciliationPeriod(platform::TDateTime from, platform::TDateTime to,
                                      platform::TDateTime serverDate) {
  from = WholeDay(from);
  to = WholeDay(to);
  const platform::TDateTime today = WholeDay(serverDate);
  if (to > today) return texts::kPeriodBadTo;
  if (from > to) return texts::kPeriodBadFrom;
  // Exactly one year back still passes: with today 10.03.2025, a start of 10.03.2024 is accepted
  // and 09.03.2024 is not.
  if (from < OneYearBefore(today)) return texts::kPeriodTooLong;
  // An accepted period gives an empty text, not null.
  return "";
}

// Sends both values as given, start first, without checking the period here.
TExportOutcome ExportReconciliation(const TExportHost& host, platform::TDateTime from, platform::TDateTime to) {
  return ExportRequestedSheet(host, kReconciliationRequest, {platform::TVariant(from), platform::TVariant(to)});
}

}  // namespace qx::client

// The history window's exports, apart from the window: a line list (the
// lines of a closed package or the returned lines) as its grid shows it,
// and the reconciliation for a period with the checks of the period dialog.
// Both save through the main window's exports (client/exports.h): the same
// save dialog, the same formats, the same refusals and messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/exports.h"
#include "platform/datetime.h"
#include "platform/variant.h"

namespace qx::client {

namespace texts {
inline constexpr const char* kPeriodCaption = "Диапазон";
inline constexpr const char* kPeriodBadTo = "Не правильно указана конечная дата!";
inline constexpr const char* kPeriodBadFrom = "Не правильно указана начальная дата!";
inline constexpr const char* kPeriodTooLong = "Начальная дата не может быть больше одного года от текущей!";
}  // namespace texts

inline constexpr const char* kReconciliationRequest = "Reconciliation";

// The report a line list is made in: rows, columns, row growth, column
// growth.
inline constexpr std::int32_t kListRows = 1024, kListCols = 1, kListRowDelta = 256, kListColDelta = 6;

// One column of a line list's grid, in the grid's order.
struct TListExportColumn {
  std::string Title;      // the grid's title (ANSI), "|" between its two lines
  std::string FieldName;  // empty for a column bound to no field
  int Width = 0;          // 0 or less: hidden
};

// The title a column carries in an export: every "|" a space, trimmed.
std::string ExportColumnTitle(const std::string& gridTitle);
// The columns that are exported: bound to a field and visible, in order.
std::vector<TListExportColumn> ExportedColumns(const std::vector<TListExportColumn>& columns);

// Gives the values of the exported columns' fields for the next table row
// (in the order of ExportedColumns), from the first row to the last; false
// after the last.
using TListRowReader = std::function<bool(std::vector<platform::TVariant>& values)>;

// Row 0 the exported columns' titles, then one row per table row.
void FillLineListReport(TQXSheetReport& report, const std::vector<TListExportColumn>& columns,
                        const TListRowReader& nextRow);

// The export of a line list: nothing (not even the dialog) for an empty
// table; otherwise the save dialog, then the report saved as XLS for the
// dialog's first entry and tab text for any other. The window disables the
// table's controls and keeps its position around this call.
TExportOutcome ExportLineList(const TExportHost& host, bool tableEmpty,
                              const std::vector<TListExportColumn>& columns, const TListRowReader& nextRow);

// The period dialog's checks, in order, on whole days: the to-date after
// the server's date, the from-date after the to-date, the from-date before
// the server's date less one calendar year. The first failure's text
// (UTF-8), empty when the period is accepted.
const char* CheckReconciliationPeriod(platform::TDateTime from, platform::TDateTime to,
                                      platform::TDateTime serverDate);

// The reconciliation of a chosen period: the save dialog, the request with
// both dates as day numbers, and the answer's sheet "Comp" saved as the
// special offer is.
TExportOutcome ExportReconciliation(const TExportHost& host, platform::TDateTime from, platform::TDateTime to);

}  // namespace qx::client

// The data grid's column side: the grid owns its column collection, hands
// its fonts and colours to the columns that follow them, keeps the grid
// columns (indicator first) in step with the collection, and writes and
// reads the column layout the client keeps in its layout files.
//
// Reading a layout distrusts the file: the stream is read into a detached
// collection first (every length, count and value checked by the component
// stream), and the grid's columns are replaced only when the whole layout
// read; a file that fails leaves the columns the window was designed with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data_source.h"
#include "controls/grid_columns.h"
#include "platform/streams.h"
#include "platform/ui/graphics.h"
#include "platform/ui/grids.h"

namespace qx::controls {

enum TQXGridOption : std::uint8_t {
  qgFlat,
  qgTitles,
  qgIndicator,
  qgColLines,
  qgRowLines,
  qgColumnResize,
  qgRowSelect,
  qgShowSelection,
  qgAlwaysShowSelection,
  qgMultiSelectCols,
  qgMultiSelectRows,
  qgConfirmDelete,
  qgCancelOnExit,
  qgAutoRefresh,
};
// Bit n for option n.
using TQXGridOptions = std::uint16_t;
inline constexpr TQXGridOptions kDefaultGridOptions = 2750;
constexpr bool HasOption(TQXGridOptions options, TQXGridOption option) { return (options >> option) & 1u; }

enum TQXGridColumnActionType : std::uint8_t { qctMove, qctResize };
using TQXGridColumnCanActionProc =
    platform::TEvent<void(TObject* poSender, TQXGridColumn* poColumn, TQXGridColumnActionType poType, bool& rbCanAction)>;
using TQXGridColumnEvent = platform::TEvent<void(TObject* poSender, TQXGridColumn* poColumn)>;

class TQXCustomGrid : public platform::TCustomGrid {
 public:
  explicit TQXCustomGrid(platform::TComponent* owner);
  ~TQXCustomGrid() override;
  void BeforeDestruction() override;

  TQXGridColumns* Columns() const { return columns_.get(); }
  void SetColumns(const TQXGridColumns& columns) { columns_->Assign(columns); }
  components::TQXComDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(components::TQXComDataSource* source);
  TQXGridOptions Options() const { return options_; }
  void SetOptions(TQXGridOptions options);
  platform::TFont* TitleFont() const { return titleFont_.get(); }
  void SetTitleFont(const platform::TFont& font) { titleFont_->Assign(font); }
  // Hides the base's FixedColor so that titles that follow it move along.
  void SetFixedColor(platform::TColor color);
  int FixedColumns() const { return fixedColumns_; }
  void SetFixedColumns(int count);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  // Data rows of the frame (row count less the fixed rows).
  int DataRowCount() const;

  TQXGridColumn* ColumnByField(components::TQXCustomField* field) const;
  TQXGridColumn* ColumnByNeedData(const TQXGridColumnNeedDataEvent& handler) const;
  // Appends the layout stream at the stream's position.
  void SaveColumnsToStream(platform::TStream& stream);
  // Reads one layout stream from the stream's position and merges it with
  // the designed columns. A stream that cannot be read raises the library
  // error and leaves the columns as they were.
  void LoadColumnsFromStream(platform::TStream& stream);

  // The grid's measuring of texts in a font (title and column widths).
  int MeasureWidth(const platform::TFont& font, const std::string& text) const;
  int MeasureHeight(const platform::TFont& font, const std::string& text) const;
  // Row 0 from the titles, data rows from the columns' fonts.
  void UpdateTitleHeight();
  void UpdateRowHeights();
  // Grid column widths from the columns (hidden: -1, or 0 when resync).
  void SyncColumnWidths(bool resync);

  TQXGridColumnCanActionProc CanColumnActionProc;
  TQXGridColumnEvent OnColumnResized;
  QX_PUBLISHED();

 protected:
  friend class TQXGridColumn;
  friend class TQXGridColumns;
  friend class TQXGridColumnTitle;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void Loaded() override;
  void FontChanged() override;
  void ColorChanged() override;
  void ColWidthsChanged() override;
  void ColumnMoved(int fromIndex, int toIndex) override;
  bool CanColumnAction(TQXGridColumn* column, TQXGridColumnActionType type);
  // The collection told of an added or removed column.
  void ColumnAdded(TQXGridColumn* column);
  void ColumnRemoved(TQXGridColumn* column);

 private:
  void TitleFontChanged(TObject* sender);
  void ReleaseColumns();
  std::unique_ptr<TQXGridColumns> columns_;
  std::unique_ptr<platform::TFont> titleFont_;
  std::unique_ptr<platform::TCanvas> measure_;
  components::TQXComDataSource* dataSource_ = nullptr;
  TQXGridOptions options_ = kDefaultGridOptions;
  int fixedColumns_ = 0;
  bool readOnly_ = true;
  platform::TColor lastColor_;
  bool syncingWidths_ = false;
  bool destroying_ = false;
};

// The grid as forms place it.
class TQXDWGrid : public TQXCustomGrid {
 public:
  explicit TQXDWGrid(platform::TComponent* owner) : TQXCustomGrid(owner) {}
  QX_PUBLISHED();
};

}  // namespace qx::controls

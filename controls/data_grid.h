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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/data_source.h"
#include "controls/grid_columns.h"
#include "controls/lookup_controls.h"
#include "platform/streams.h"
#include "platform/ui/graphics.h"
#include "platform/ui/grids.h"
#include "platform/ui/stdctrls.h"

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

enum TQXGridActionType : std::uint8_t { qatEdit, qatInsert, qatDelete, qatRecall, qatCancel, qatPost };
using TQXGridCanActionProc =
    platform::TEvent<void(TObject* poSender, TQXGridColumn* poColumn, TQXGridActionType poType, bool& rbCanAction)>;
// Which edge of the frame the user left: a row up or down, a page down
// (next) or up (prior).
enum TQXGridNavigation : std::uint8_t { qgnUp, qgnDown, qgnNext, qgnPrior };
using TQXGridOutOfFrameEvent = platform::TEvent<void(TObject* poSender, TQXGridNavigation poNavigation)>;
using TQXGridDrawColumnCellEvent =
    platform::TEvent<void(TObject* poSender, const platform::TRect& soRect, int pliDataIndex, TQXGridColumn* poColumn,
                          platform::TGridDrawState poState, TObject* poGridObject)>;

// The texts of the grid's confirmations.
inline constexpr const char* kDeleteSelectedQuestion = "Delete all selected records?";
inline constexpr const char* kRecallSelectedQuestion = "Recall all selected records?";

// One data row of the frame: the record it shows (0: none, -1: the record
// being inserted) and the object the form keeps for it.
struct TQXGridRowRecord {
  std::int64_t RecordNo = 0;
  TObject* Object = nullptr;
};

class TQXCustomGrid;

// Base of the grid's selection lists.
class TQXGridItem {
 public:
  explicit TQXGridItem(TQXCustomGrid* grid) : grid_(grid) {}
  virtual ~TQXGridItem() = default;
  TQXCustomGrid* Grid() const { return grid_; }

 private:
  TQXCustomGrid* grid_;
};

// The selected records, by record number in ascending order, and the anchor
// of a range selection (0: none; positive: walk backwards from the current
// record to it; negative: walk forwards to its absolute value).
class TQXGridSelectedRows : public TQXGridItem {
 public:
  using TQXGridItem::TQXGridItem;
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError out of range.
  std::int64_t Items(int index) const;
  // -1 when absent.
  int IndexOf(std::int64_t recordNo) const;
  void Delete(int index);
  bool IsSelected(std::int64_t recordNo) const { return IndexOf(recordNo) >= 0; }
  // The index the record number has or would have.
  int FindPosition(std::int64_t recordNo, bool& found) const;
  void Add(std::int64_t recordNo);
  // Adds or removes; true when it is selected afterwards.
  bool Toggle(std::int64_t recordNo);
  std::int64_t Anchor() const { return anchor_; }
  void SetAnchor(std::int64_t anchor) { anchor_ = anchor; }

 private:
  std::vector<std::int64_t> items_;
  std::int64_t anchor_ = 0;
};

// The selected columns, in the order they were selected.
class TQXGridSelectedColumns : public TQXGridItem {
 public:
  using TQXGridItem::TQXGridItem;
  int Count() const { return static_cast<int>(items_.size()); }
  TQXGridColumn* Items(int index) const;
  int IndexOf(const TQXGridColumn* column) const;
  void Add(TQXGridColumn* column);
  void Remove(TQXGridColumn* column);
  void Clear() { items_.clear(); }

 private:
  std::vector<TQXGridColumn*> items_;
};

class TQXGridInplaceEdit;

class TQXCustomGrid : public platform::TCustomGrid {
 public:
  explicit TQXCustomGrid(platform::TComponent* owner);
  ~TQXCustomGrid() override;
  void BeforeDestruction() override;

  // Copies another grid's look, options, source, events and columns; the
  // column and row counts follow from the columns and the frame.
  void Assign(const platform::TPersistent& source) override;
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

  // ---- the frame of records -------------------------------------------
  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool on) { autoSave_ = on; }
  platform::TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(platform::TColor color);
  // True: OnDrawColumnCell is never called (the columns paint themselves).
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool on);
  platform::TColor FixedSelectedColor() const { return fixedSelectedColor_; }
  void SetFixedSelectedColor(platform::TColor color);
  platform::TColor SelectedColor() const { return selectedColor_; }
  void SetSelectedColor(platform::TColor color);
  platform::TProgressBar* ProgressBar() const { return progressBar_; }
  void SetProgressBar(platform::TProgressBar* bar);
  TQXGridSelectedRows* SelectedRows() const { return selectedRows_.get(); }
  TQXGridSelectedColumns* SelectedColumns() const { return selectedColumns_.get(); }

  // The row record of a data row (bounds-checked).
  const TQXGridRowRecord& RowRecord(int dataRow) const;
  // The data row of the current cell.
  int CurrentDataRow() const { return Row() - FixedRows(); }
  // The last data row that holds a record; -1 when none.
  int LastFilledRow() const;
  // The column of a grid column; nullptr for the indicator.
  TQXGridColumn* ColumnOf(int gridCol) const;
  TQXGridColumn* CurrentColumn() const { return ColumnOf(Col()); }
  // Whether the grid put its source into edit state itself.
  bool StartedEdit() const { return startedEdit_; }

  // Reacts to the data source's notification in progress (or, with full,
  // re-reads the source as for a refresh).
  virtual void DataSourceNotify(bool full);
  virtual void InvalidateData() { Invalidate(); }
  virtual bool HighlightSelectedCell(TQXGridColumn* column, platform::TGridDrawState state);
  virtual void DoActivateRecord() { OnActivateRecord(this); }
  virtual void DoOutOfFrame(TQXGridNavigation navigation) { OnOutOfFrame(this, navigation); }
  virtual void DeleteColumn(TQXGridColumn* column);
  using platform::TCustomGrid::DeleteColumn;
  virtual void HideSelectedColumns();
  virtual void ShowAllColumns();
  // Paints the cell being drawn as its column would, keeping the canvas
  // font colour a handler chose for selected cells.
  void DefaultDrawColumnCell(const platform::TRect& rect, int dataIndex, platform::TGridDrawState state);
  // Grid rows (title row included) that fit a control of that outer size.
  int GetFitRowCount(int width, int height) const;
  int GetPageRowCount() const { return GetFitRowCount(Width(), Height()); }
  int GetPageDataRowCount() const;
  void FocusColumnIndex(int index);
  void FocusColumn(TQXGridColumn* column);

  // The navigation of the grid, as its keys run it; each answers whether
  // the record changed (rows) or the full distance was moved (pages).
  bool MoveRow(bool down);
  bool MovePage(bool down);
  // Deletes (or recalls) the current record or the selected ones, with the
  // confirmation the options ask for.
  void DeleteRecords();
  // Adds every record from the current one to the range anchor.
  void SelectToAnchor();
  // Whether the current cell may be changed (the column's own ReadOnly not
  // counted when asked).
  bool CellEditable(bool ignoreColumnReadOnly) const;
  // Cycles the current cell's field through the states its column's
  // AutoValuesBrowse names.
  void ToggleAutoValue();
  // The editor gave up its text with Esc: the edit the grid started goes.
  void EditorEscaped();
  // Reads the current record into the current row again.
  void ReloadCurrentRow();

  TQXGridColumnCanActionProc CanColumnActionProc;
  TQXGridCanActionProc CanActionProc;
  TQXGridColumnEvent OnColumnResized;
  platform::TNotifyEvent OnActivateRecord;
  TQXGridColumnEvent OnCellClick;
  TQXGridColumnEvent OnTitleClick;
  TQXGridColumnEvent OnColEnter;
  TQXGridColumnEvent OnColExit;
  platform::TNotifyEvent OnIndicatorClick;
  TQXGridDrawColumnCellEvent OnDrawColumnCell;
  TQXControlUpdateObjectEvent OnUpdateObject;
  TQXGridOutOfFrameEvent OnOutOfFrame;
  QX_PUBLISHED();

 protected:
  friend class TQXGridColumn;
  friend class TQXGridColumns;
  friend class TQXGridColumnTitle;
  friend class TQXGridInplaceEdit;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void Loaded() override;
  void FontChanged() override;
  void ColorChanged() override;
  void ColWidthsChanged() override;
  void ColumnMoved(int fromIndex, int toIndex) override;
  bool CanColumnAction(TQXGridColumn* column, TQXGridColumnActionType type);
  bool CanAction(TQXGridActionType type);
  void Paint() override;
  void DrawCell(int col, int row, const platform::TRect& rect, platform::TGridDrawState state) override;
  // Beyond the last column the control shows its own colour, not the data
  // area's.
  platform::TColor BeyondColumnsColor() const override { return backgroundColor_; }
  bool SelectCell(int col, int row) override;
  void Resize() override;
  void VisibleChanged() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  bool DoMouseWheelDown(platform::TShiftState shift, platform::TPoint mousePos) override;
  bool DoMouseWheelUp(platform::TShiftState shift, platform::TPoint mousePos) override;
  void DoEnter() override;
  void DoExit() override;
  void VerticalScroll(platform::TScrollCode code, int position) override;
  bool BeginColumnDrag(int& origin, int& destination, platform::TPoint mousePoint) override;
  bool EndColumnDrag(int& origin, int& destination, platform::TPoint mousePoint) override;
  std::string GetEditText(int col, int row) const override;
  platform::TEditStyle GetEditStyle(int col, int row) const override;
  // Posts the editor's text (when shown) and hides it.
  void EditorOff();
  bool CanEditShow() const override;
  bool CanEditModify() const override { return CellEditable(false); }
  void SetEditText(int col, int row, const std::string& value) override;
  std::string GetEditMask(int col, int row) const override;
  int GetEditLimit() const override;
  platform::TInplaceEdit* CreateEditor() override;
  void DblClick() override;
  // The collection told of an added or removed column.
  void ColumnAdded(TQXGridColumn* column);
  void ColumnRemoved(TQXGridColumn* column);

 private:
  void TitleFontChanged(TObject* sender);
  void ReleaseColumns();
  void SourceCallback(platform::TComponent* component);
  bool SourceOpen() const;
  bool SourceUsable() const;

  // Frame
  void AdjustRowCount();
  void ResizeRowRecords(int count);
  void LoadRow(int dataRow);
  void ClearRow(int dataRow);
  void ClearAllRows();
  // Moves the entries from..last one down (the last one comes back at from,
  // cleared), or from..last one up (the one at from goes to the end).
  void ShiftRowsDown(int from);
  void ShiftRowsUp(int from);
  void Rebuild(int mode);
  void FillFromTop(int last, bool refresh, bool restore);
  void FillToBottom(int last, bool refresh, bool restore);
  void FillAround(int last);
  void RestorePosition(std::int64_t recordNo, bool bof, bool eof);
  void RefreshIfAsked(bool refresh);
  void LoadGainedRows(int first, int last);
  void CloseGap();
  void MoveToCurrentRecord();
  void SetCurrentDataRow(int dataRow);
  void React(std::uint8_t code);
  void ReactRefresh(std::uint8_t code);
  void ReactNext();
  void ReactPrior();
  void UpdateScrollPosition();
  // Runs work with the source's controls disabled and, for a table whose
  // masters are not all in force, its automatic updates suspended; both
  // come back however work ends.
  void Suspended(const std::function<void()>& work, bool lookups = false);

  // Painting
  void PaintTitle(int col, const platform::TRect& rect);
  void PaintIndicator(int dataRow, const platform::TRect& rect);
  void PaintColumnCell(TQXGridColumn* column, const platform::TRect& rect, int dataRow,
                       platform::TGridDrawState state, bool keepFontColor);
  void RaisedCell(const platform::TRect& rect, platform::TColor color);
  void FlatCell(const platform::TRect& rect, platform::TColor color);
  // The rectangle filled with a solid colour.
  void FillCell(const platform::TRect& rect, platform::TColor color);
  bool RowSelected(int dataRow);

  // Input
  void ToggleRow(int dataRow);
  bool StepRow(bool down, platform::TShiftState shift);
  bool MoveColumnTo(int fromCol, int toCol);
  bool Confirm(const char* question) const;
  void DeleteSelection(bool recall);

  std::vector<TQXGridRowRecord> rows_;
  std::unique_ptr<TQXGridSelectedRows> selectedRows_;
  std::unique_ptr<TQXGridSelectedColumns> selectedColumns_;
  platform::TProgressBar* progressBar_ = nullptr;
  bool autoSave_ = true;
  platform::TColor backgroundColor_;
  bool defaultDrawing_ = false;
  platform::TColor fixedSelectedColor_ = 0x98F1FF;
  platform::TColor selectedColor_ = 0x98F1FF;
  bool sourceOpen_ = false;
  bool notifying_ = false;
  std::uint8_t reacting_ = 0;
  bool painted_ = false;
  std::uint8_t lastChange_ = 0;
  bool startedEdit_ = false;
  platform::TShiftState shift_ = 0;
  std::int64_t toggles_ = 0;
  int lastShiftDirection_ = 0;
  int previousRow_ = -1;
  int paintLock_ = 0;
  std::int32_t savedFrameSize_ = 0;
  bool dropDownOpen_ = false;
  bool dropNextChar_ = false;
  bool adjusting_ = false;
  // Per paint: the row whose selection flag is known, and the flag.
  int paintRow_ = -1;
  bool paintRowSelected_ = false;
  bool paintEmpty_ = false;
  // The column whose cell is being painted (for DefaultDrawColumnCell).
  TQXGridColumn* drawingColumn_ = nullptr;
  // A move of the current row the grid makes itself fires no column events.
  bool internalMove_ = false;
  // A row move of the grid's own during a notification whose OnColExit is
  // still to be told (when the notification has been dealt with).
  bool colExitPending_ = false;
  std::unique_ptr<TQXGridColumns> columns_;
  std::unique_ptr<platform::TFont> titleFont_;
  bool titleFontFollows_ = true;  // the title font is still the grid font's copy
  bool followingFont_ = false;    // the title font is being given the grid's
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

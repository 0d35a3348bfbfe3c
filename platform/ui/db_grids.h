// TDBGrid: a grid over a platform dataset (platform/dataset.h) through a
// TDataSource. Row 0 holds the column titles and column 0 the indicator;
// each further row shows one record, the records around the active one as
// many as the grid has room for, read with TDataSet::ReadAround (so painting
// never moves the dataset nor fires its scroll events). The current row is
// always the dataset's active record: moving the row (keys, clicks, the
// wheel) moves the dataset, and a move of the dataset from anywhere moves
// the row, keeping the rows on show steady while the record stays among
// them.
//
// Columns: a TDBGridColumns collection of TColumn. While no column was
// added or read (State csDefault), the grid makes one column per field of
// the dataset each time the dataset opens; columns added in code or read
// from a stream (csCustomized) stay and are bound to their fields by name.
// The columns stream in the component stream format, so a window's layout
// file can keep them (TDBGridColumns::SaveToStream).
//
// Editing: typing or F2 on a cell opens the editor (when the dataset, the
// field and the column allow it); what is typed goes into the field
// (putting the dataset in edit) when the cell is left, and the record is
// posted when the row is left or the dataset posts. Esc in the editor drops
// what was typed; Esc outside it cancels the record's edit. Insert inserts
// a record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/data_source.h"
#include "platform/streams.h"
#include "platform/ui/grids.h"

namespace qx::platform {

class TColumn;
class TDBGrid;

// A column's title: its caption, the field's name until one is set.
class TColumnTitle : public TPersistent {
 public:
  explicit TColumnTitle(TColumn* column) : column_(column) {}
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool CaptionAssigned() const { return captionAssigned_; }
  void Assign(const TPersistent& source) override;
  QX_PUBLISHED();

 protected:
  TPersistent* GetOwner() const override;

 private:
  friend class TColumn;
  TColumn* column_;
  std::string caption_;
  bool captionAssigned_ = false;
};

class TColumn : public TCollectionItem {
 public:
  static constexpr int kDefaultWidth = 64;

  explicit TColumn(TCollection* collection);
  ~TColumn() override;

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The grid's dataset's field of that name; null without one.
  TField* Field() const;
  // Binds the column to the field (its name becomes FieldName).
  void SetField(TField* field);
  TColumnTitle* Title() const { return title_.get(); }
  int Width() const { return width_; }
  void SetWidth(int width);
  bool WidthAssigned() const { return widthAssigned_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // The column refuses editing; so does a read-only field.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The grid the column belongs to, or null.
  TDBGrid* Grid() const;
  std::string DisplayName() const override;
  void Assign(const TPersistent& source) override;
  QX_PUBLISHED();

 private:
  friend class TColumnTitle;
  friend class TDBGrid;
  void TitleChanged() { Changed(false); }

  std::string fieldName_;
  // Looked up again whenever the grid's dataset or its fields change.
  mutable TField* field_ = nullptr;
  mutable bool fieldResolved_ = false;
  std::unique_ptr<TColumnTitle> title_;
  int width_ = kDefaultWidth;
  bool widthAssigned_ = false;
  bool visible_ = true;
  bool readOnly_ = false;
};

// Made from the dataset's fields, or set by hand (or read).
enum TDBGridColumnsState : std::uint8_t { csDefault, csCustomized };

class TDBGridColumns : public TCollection {
 public:
  // grid may be null: a detached collection (a layout being read).
  explicit TDBGridColumns(TDBGrid* grid);
  TDBGrid* Grid() const { return grid_; }
  TColumn* Items(int index) const { return static_cast<TColumn*>(TCollection::Items(index)); }
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  TDBGridColumnsState State() const { return state_; }
  // Default: the columns are dropped and made from the fields again;
  // customized: the columns as they are stay.
  void SetState(TDBGridColumnsState state);
  // The columns as a component stream ("TPF0", one object whose Columns
  // property holds them).
  void SaveToStream(TStream& stream) const;
  // Reads what SaveToStream wrote; the columns change only when the whole
  // stream read, and then they are customized. Raises the library error for
  // a stream that does not read, leaving the columns as they were.
  void LoadFromStream(TStream& stream);

 protected:
  void Update(TCollectionItem* item) override;
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

 private:
  friend class TDBGrid;
  TDBGrid* grid_;
  TDBGridColumnsState state_ = csDefault;
  // Set while the grid makes its default columns, which is no customizing.
  bool building_ = false;
};

class TDBGrid : public TCustomGrid {
 public:
  explicit TDBGrid(TComponent* owner);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDBGridColumns* Columns() const { return columns_.get(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The column shown at a grid column (1 on), or null.
  TColumn* ColumnAt(int gridCol) const;
  // The grid column that shows a column; -1 while hidden.
  int GridColumnOf(const TColumn* column) const;
  // The column of the current cell, or null.
  TColumn* SelectedColumn() const { return ColumnAt(Col()); }
  // The record rows on show now, and the row of the active record.
  int RecordRows() const { return static_cast<int>(rows_.size()); }
  int ActiveRecordRow() const { return activeRow_ + 1; }
  // The text a cell shows (row 0: the title).
  std::string CellText(int gridCol, int row) const;
  QX_PUBLISHED();

 protected:
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
  bool SelectCell(int col, int row) override;
  bool CanEditShow() const override;
  bool CanEditModify() const override;
  std::string GetEditText(int col, int row) const override;
  void SetEditText(int col, int row, const std::string& value) override;
  void ColWidthsChanged() override;
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void VerticalScroll(TScrollCode code, int position) override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
  void Resize() override;

 private:
  friend class TDBGridColumns;
  friend class TColumn;
  class TGridDataLink;

  // The link's news.
  void LinkActive();
  void DataChanged();
  void EditingChanged();
  void UpdateData();
  // Default columns from the fields; bindings of persistent ones again.
  void BuildColumns();
  // Grid columns from the visible columns, with their widths, and the
  // rows read again.
  void LayoutColumns();
  void PlaceColumns();
  // Reads the rows around the active record again.
  void ReadRows();
  // The number of record rows the grid has room for.
  int RowCapacity() const;
  // Moves the dataset by count records (negative: back) and reads once.
  void MoveBy(int count);
  void SyncCurrentRow();
  TField* EditField(int col) const;

  struct TRecordRow {
    TBookmark Bookmark;
    std::vector<std::string> Texts;  // by column index
  };
  std::unique_ptr<TGridDataLink> link_;
  std::unique_ptr<TDBGridColumns> columns_;
  std::vector<int> shown_;  // column index of each grid column from 1
  std::vector<TRecordRow> rows_;
  int activeRow_ = 0;
  bool readOnly_ = false;
  // Set while the grid moves its own current row to the record's.
  bool syncing_ = false;
  // Set while the grid moves the dataset itself: one read at the end.
  bool moving_ = false;
  bool layingOut_ = false;
};

}  // namespace qx::platform

// The cell grid the data grids derive from: fixed rows and columns, column
// widths and row heights, the current cell and the selection, scrolling,
// the painting loop that hands each cell to DrawCell through the canvas,
// and the hosting of an in-place editor. Everything is drawn by the grid
// itself; only the scroll bars are the toolkit's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"

namespace qx::platform {

enum : std::uint32_t {
  goFixedVertLine = 0x0001,
  goFixedHorzLine = 0x0002,
  goVertLine = 0x0004,
  goHorzLine = 0x0008,
  goRangeSelect = 0x0010,
  goDrawFocusSelected = 0x0020,
  goRowSizing = 0x0040,
  goColSizing = 0x0080,
  goRowMoving = 0x0100,
  goColMoving = 0x0200,
  goEditing = 0x0400,
  goTabs = 0x0800,
  goRowSelect = 0x1000,
  goAlwaysShowEditor = 0x2000,
  goThumbTracking = 0x4000,
};
using TGridOptions = std::uint32_t;

// How a cell is drawn.
enum : std::uint8_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = std::uint8_t;

// Columns Left..Right and rows Top..Bottom, inclusive.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TGridRect&) const = default;
  bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
};

// What a mouse drag in the grid is doing.
enum class TGridState : std::uint8_t { gsNormal, gsSelecting, gsColSizing, gsColMoving };

using TSelectCellEvent = TEvent<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TDrawCellEvent = TEvent<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TMovedEvent = TEvent<void(TObject* Sender, int FromIndex, int ToIndex)>;

// The in-place editor of a cell: a plain edit, an edit with an ellipsis
// button, or one with a drop-down button and a pick list.
enum TEditStyle : std::uint8_t { esSimple, esEllipsis, esPickList };

class TCustomGrid;

// The editor a grid shows over its current cell.
class TInplaceEdit : public TCustomMaskEdit {
 public:
  explicit TInplaceEdit(TCustomGrid* grid);
  TCustomGrid* Grid() const { return grid_; }

 protected:
  friend class TCustomGrid;
  // Takes the current cell's mask, length limit and text.
  virtual void UpdateContents();
  // Up, Down, page keys and Tab move in the grid; Esc gives the edit up.
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void DoExit() override;
  void Change() override;
  unsigned DialogCodes() const override { return dlgcWantArrows | dlgcWantTab | dlgcWantAllKeys; }

 private:
  TCustomGrid* grid_;
};

using TOnGetPickListItems = TEvent<void(int ACol, int ARow, std::vector<std::string>& Items)>;

// The in-place editor with a button at its right edge, per the cell's edit
// style (TCustomGrid::GetEditStyle): the ellipsis button fires
// OnEditButtonClick (so does Ctrl+Enter); the drop-down button, Alt+Down,
// Alt+Up and F4 drop the pick list down below the editor, or close it.
// The list handles its keys itself; accepting an item writes it into the
// editor as the user's change.
class TInplaceEditList : public TInplaceEdit {
 public:
  explicit TInplaceEditList(TCustomGrid* grid);
  ~TInplaceEditList() override;

  TEditStyle EditStyle() const { return editStyle_; }
  void SetEditStyle(TEditStyle style);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int width);
  // Rows the drop-down list shows at most.
  int DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(int rows) { dropDownRows_ = rows < 1 ? 1 : rows; }
  bool ListVisible() const { return listVisible_; }
  // The list dropped down in pick-list style (created on first use).
  TPopupListBox* PickList();
  // The button in the editor's client coordinates; empty in simple style.
  TRect ButtonRect() const;

  // Fills the list (OnGetPickListItems), chooses the item equal to the
  // text, and shows it below the editor (above it near the screen's
  // bottom) with the focus.
  virtual void DropDown();
  // Hides the list and gives the editor the focus back; accepted, the
  // chosen item becomes the editor's text.
  virtual void CloseUp(bool accept);

  TNotifyEvent OnEditButtonClick;
  TOnGetPickListItems OnGetPickListItems;

 protected:
  void UpdateContents() override;
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void Resize() override;
  virtual void DoEditButtonClick();
  virtual void DoGetPickListItems();

 private:
  void ButtonClicked();
  void PlaceButton();
  void ListClosed(TObject* sender, bool accept);
  TEditStyle editStyle_ = esSimple;
  int buttonWidth_;
  int dropDownRows_ = 7;
  bool listVisible_ = false;
  TPopupListBox* pickList_ = nullptr;
  class TEditButton;
  std::unique_ptr<TEditButton> button_;
};

class TGridScrollBars;

class TCustomGrid : public TCustomControl {
 public:
  explicit TCustomGrid(TComponent* owner);
  ~TCustomGrid() override;
  void BeforeDestruction() override;

  // At most kMaxCount columns and rows: a count beyond it (from a layout
  // file, say) raises EInvalidOperation rather than allocate for it.
  static constexpr int kMaxCount = 1 << 20;
  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int count);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int count);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int count);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int count);
  int DefaultColWidth() const { return defaultColWidth_; }
  // Sets every column to the width.
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int height);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int width);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor color);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle style);
  // Draw the cells' background and the focus frame before DrawCell.
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }

  // The current cell; moving there asks SelectCell first.
  int Col() const { return col_; }
  void SetCol(int col) { FocusCell(col, row_, true); }
  int Row() const { return row_; }
  void SetRow(int row) { FocusCell(col_, row, true); }
  TGridRect Selection() const;
  void SetSelection(const TGridRect& selection);
  // The first scrolled column and row shown.
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int col);
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  // Columns and rows wholly shown from LeftCol and TopRow.
  int VisibleColCount() const;
  int VisibleRowCount() const;

  // The cell's rectangle in client coordinates (without its grid lines);
  // empty when the cell is not shown.
  TRect CellRect(int col, int row) const;
  // The cell under a client point; false outside the cells.
  bool MouseToCell(int x, int y, int& col, int& row) const;
  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateCol(int col);

  // Moves a column to another index; every column keeps its width, and the
  // current cell stays on the column it was on. ColumnMoved follows.
  void MoveColumn(int fromIndex, int toIndex);
  // Removes a column; the others keep their widths. The last column stays.
  virtual void DeleteColumn(int col);
  // The column whose right border a press at the client point would size
  // (goColSizing, on the title rows, a few pixels either side of the
  // line); -1 when none. The grid shows the sizing cursor there.
  int ColumnSizingAt(int x, int y) const;
  TGridState GridState() const { return gridState_; }

  // A vertical scroll bar the grid drives itself (the data grids show a
  // position in their source, not in their rows): shown whatever
  // ScrollBars says, with the range and position set here; the user's
  // actions reach VerticalScroll and leave the bar where it stands.
  bool OwnVerticalScrollBar() const { return ownVertical_.shown; }
  void SetOwnVerticalScrollBar(bool on);
  void SetOwnVerticalScrollRange(int min, int max);
  void SetOwnVerticalScrollPosition(int position);
  int OwnVerticalScrollPosition() const { return ownVertical_.position; }

  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool on);
  void ShowEditor();
  void HideEditor();
  TInplaceEdit* InplaceEditor() const { return editor_; }

  TSelectCellEvent OnSelectCell;
  TDrawCellEvent OnDrawCell;
  TNotifyEvent OnTopLeftChanged;
  TMovedEvent OnColumnMoved;
  QX_PUBLISHED();

 protected:
  friend class TInplaceEdit;
  friend class TInplaceEditList;
  friend class TGridScrollBars;

  void Paint() override;
  // Draws one cell; the base fires OnDrawCell.
  virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
  // The colour of the cell area right of the last column; below the last
  // row it is the grid's colour.
  virtual TColor BeyondColumnsColor() const { return Color(); }
  // Whether the cell may become current; the base asks OnSelectCell.
  virtual bool SelectCell(int col, int row);
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged() {}
  virtual void RowHeightsChanged() {}
  virtual void SizeChanged(int oldColCount, int oldRowCount) {
    (void)oldColCount;
    (void)oldRowCount;
  }
  // A column was moved (its data moves with it in descendants); the base
  // fires OnColumnMoved.
  virtual void ColumnMoved(int fromIndex, int toIndex);
  // A column was removed; descendants drop its data.
  virtual void ColumnDeleted(int /*col*/) {}
  // Dragging a title (goColMoving): whether the column may be picked up,
  // and whether it may go where it was dropped (false leaves it).
  virtual bool BeginColumnDrag(int& origin, int& destination, TPoint mousePoint);
  virtual bool EndColumnDrag(int& origin, int& destination, TPoint mousePoint);
  // The user's action on the grid's own vertical scroll bar.
  virtual void VerticalScroll(TScrollCode /*code*/, int /*position*/) {}
  // Moving the current cell by keyboard or mouse.
  virtual void MoveCurrent(int col, int row, bool moveAnchor);
  // The in-place editor: whether it may show, the text it starts with and
  // where what it holds goes when the cell is left.
  virtual bool CanEditShow() const;
  virtual bool CanEditModify() const { return true; }
  virtual std::string GetEditText(int col, int row) const;
  virtual void SetEditText(int col, int row, const std::string& value);
  // The editor's mask for a cell and its length limit when it has none
  // (0: no limit).
  virtual std::string GetEditMask(int /*col*/, int /*row*/) const { return {}; }
  virtual int GetEditLimit() const { return 0; }
  // The kind of editor a cell gets: a TInplaceEditList shows its button by
  // it.
  virtual TEditStyle GetEditStyle(int /*col*/, int /*row*/) const { return esSimple; }
  virtual TInplaceEdit* CreateEditor();
  // Writes back what the editor holds (when it was changed).
  void UpdateText();

  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
  unsigned DialogCodes() const override;
  void Resize() override;

  // The area the cells use: the client rectangle less the scroll bars.
  TRect CellArea() const;
  // Column or row (scrolled or fixed) at a client x or y; -1 outside.
  int ColAt(int x) const;
  int RowAt(int y) const;

 private:
  void FocusCell(int col, int row, bool moveAnchor);
  void ClampInView();
  void UpdateScrollBars();
  void UpdateEditor();
  int ScrolledWidth(int from, int to) const;
  int MaxTopRow() const;
  int MaxLeftCol() const;

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int gridLineWidth_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TColor fixedColor_ = clBtnFace;
  TScrollStyle scrollBars_ = ssBoth;
  bool defaultDrawing_ = true;
  int col_ = 1;
  int row_ = 1;
  int anchorCol_ = 1;
  int anchorRow_ = 1;
  int leftCol_ = 1;
  int topRow_ = 1;
  bool editorMode_ = false;
  TInplaceEdit* editor_ = nullptr;
  int editCol_ = -1;
  int editRow_ = -1;
  bool editChanged_ = false;
  void SetSizingCursor(bool on);
  // Column sizing by mouse: the column and where the drag started.
  TGridState gridState_ = TGridState::gsNormal;
  int sizingCol_ = -1;
  int sizingStartX_ = 0;
  int sizingStartWidth_ = 0;
  bool sizingCursor_ = false;
  // Column moving by mouse: the column picked up and where it would go.
  int moveFrom_ = -1;
  int moveTo_ = -1;
  struct OwnVertical {
    bool shown = false;
    int min = 0;
    int max = 4;
    int position = 0;
  } ownVertical_;
  std::unique_ptr<TGridScrollBars> scrollBarsImpl_;
};

// A grid of texts.
class TStringGrid : public TCustomGrid {
 public:
  explicit TStringGrid(TComponent* owner);
  std::string Cells(int col, int row) const;
  void SetCells(int col, int row, const std::string& text);
  QX_PUBLISHED();

 protected:
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
  std::string GetEditText(int col, int row) const override { return Cells(col, row); }
  void SetEditText(int col, int row, const std::string& value) override { SetCells(col, row, value); }
  void SizeChanged(int oldColCount, int oldRowCount) override;
  void ColumnMoved(int fromIndex, int toIndex) override;
  void ColumnDeleted(int col) override;

 private:
  // [row][col], kept only as far as a cell has been set: the counts alone
  // allocate no text.
  std::vector<std::vector<std::string>> cells_;
};

}  // namespace qx::platform

/*
 * Lays out, paints and edits a table of cells, with a variant that stores a string for a cell.
 * Keys, mouse and wheel work out a target cell and pass it to FocusCell, which asks SelectCell,
 * writes back edited text, moves the current cell and scrolls it into view. Column widths, row
 * heights, the fixed counts and the top-left scrolled cell are the shared state from which hit
 * testing, CellRect, Paint and the scroll bars work. The in-place editor is loaded by UpdateEditor
 * and written back by UpdateText under the cell it was loaded for, so text has to be written back
 * before columns are renumbered or the current cell moves.
 */
#include "platform/ui/grids.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

#include "platform/ui/forms.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/services.h"

namespace qx::platform {

namespace {

// Moves the item at from to index to, shifting those between by one.
template <class T>
void MoveItem(std::vector<T>& items, int from, int to) {
  auto f = items.begin() + from;
  auto t = items.begin() + to;
  // Both indices must lie inside items. With A B C D, moving 0 to 2 gives B C A D, and moving 2 to
  // 0 gives C A B D.
  if (from < to)
    std::rotate(f, f + 1, t + 1);
  else
    std::rotate(t, f, f + 1);
}

}  // namespace

// The toolkit's scroll bars along the right and bottom edges.
class TGridScrollBars {
 public:
  // Bar movements go through the grid's own setters, which clamp the value and do nothing when it
  // is unchanged.
  explicit TGridScrollBars(TCustomGrid* grid)
      : grid_(grid),
        bars_(WidgetOf(grid), [grid](int v) { grid->SetTopRow(v); }, [grid](int v) { grid->SetLeftCol(v); }) {}
  void SetVerticalOwned(bool on) {
    if (on)
      bars_.SetVerticalActions([grid = grid_](TScrollCode code, int position) {
        grid->VerticalScroll(code, position);
        // A dragged thumb follows the mouse; anything else leaves the bar
        // where the grid keeps it.
        if (code != TScrollCode::scTrack) grid->UpdateScrollBars();
      });
    else
      bars_.SetVerticalActions(nullptr);
  }
  int Extent() const { return GetSystemMetrics(SM_CXVSCROLL); }
  bool VerticalShown() const { return bars_.VerticalShown(); }
  bool HorizontalShown() const { return bars_.HorizontalShown(); }

  // Works out both bars afresh from the grid's state. A bar is wanted when the last useful top row
  // or left column lies beyond the fixed ones, that is, when the scrolled cells do not fit.
  void Update() {
    TScrollStyle style = grid_->ScrollBars();
    TEdgeScrollBars::Bar v, h;
    v.shown = (style == ssVertical || style == ssBoth) && grid_->MaxTopRow() > grid_->FixedRows();
    h.shown = (style == ssHorizontal || style == ssBoth) && grid_->MaxLeftCol() > grid_->FixedCols();
    if (v.shown) v = {true, grid_->FixedRows(), grid_->MaxTopRow(), grid_->VisibleRowCount(), 1, grid_->TopRow()};
    if (h.shown) h = {true, grid_->FixedCols(), grid_->MaxLeftCol(), grid_->VisibleColCount(), 1, grid_->LeftCol()};
    // Comes after the row bar so that the grid's own range replaces it, whatever ScrollBars() and
    // the row count say.
    if (grid_->ownVertical_.shown) {
      const auto& own = grid_->ownVertical_;
      v = {true, own.min, own.max, 1, 1, own.position};
    }
    // The bars are placed in the full client rectangle; CellArea would not do, as it already
    // leaves out the bars that are shown.
    bars_.Show(grid_->TWinControl::ClientRect(), Extent(), v, h);
  }

 private:
  TCustomGrid* grid_;
  TEdgeScrollBars bars_;
};

// ---------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TCustomMaskEdit(grid), grid_(grid) {
  SetAutoSelect(true);
  // Hidden and out of the tab order from the start: UpdateEditor is what places, shows and focuses
  // the editor.
  SetTabStop(false);
  SetVisible(false);
  SetParent(grid);
}

// The mask goes in before the text, so that the text is taken under the new cell's mask. A length
// limit is set just for a cell without a mask.
void TInplaceEdit::UpdateContents() {
  SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
  if (!IsMasked()) SetMaxLength(grid_->GetEditLimit());
  SetText(grid_->GetEditText(grid_->Col(), grid_->Row()));
}

void TInplaceEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomMaskEdit::KeyDown(key, shift);
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      // The grid moves its current cell although the editor has the focus; FocusCell writes the
      // typed text back on the way. The key is then zeroed so that it is not handled again.
      grid_->KeyDown(key, shift);
      key = 0;
      break;
    case VK_TAB:
      if (grid_->Options() & goTabs) {
        grid_->KeyDown(key, shift);
        key = 0;
      }
      break;
    case VK_ESCAPE:
      // What was typed is dropped; the cell keeps its value.
      grid_->editChanged_ = false;
      // The change flag has to be cleared before this call, because HideEditor runs UpdateText,
      // which would otherwise store the abandoned text.
      grid_->HideEditor();
      key = 0;
      break;
    case VK_RETURN:
      // Written back here even when the editor stays open under goAlwaysShowEditor. UpdateText
      // clears the change flag, so the one inside HideEditor finds nothing more to write.
      grid_->UpdateText();
      if (!(grid_->Options() & goAlwaysShowEditor)) grid_->HideEditor();
      key = 0;
      break;
    default: break;
  }
}

void TInplaceEdit::KeyPress(char& key) {
  TCustomMaskEdit::KeyPress(key);
  // Only typing is refused; Ctrl with a letter (copy, select all) is not.
  bool typing = static_cast<unsigned char>(key) >= ' ' || key == '\b';
  // Control codes pass: Ctrl+C arrives as 3, below the space. The cast to unsigned keeps ANSI
  // characters above 127 counted as typing where char is signed.
  if (typing && !grid_->CanEditModify()) key = 0;
}

// Losing the focus stores the text but leaves the editor open; closing it is HideEditor's task.
void TInplaceEdit::DoExit() {
  grid_->UpdateText();
  TCustomMaskEdit::DoExit();
}

void TInplaceEdit::Change() {
  // Marks the text as differing from the cell; without this flag UpdateText writes nothing.
  grid_->editChanged_ = true;
  TCustomMaskEdit::Change();
}

// ---------------------------------------------------------------------------

// The button sits inside the edit's window, the text kept clear of it.
class TInplaceEditList::TEditButton {
 public:
  explicit TEditButton(TInplaceEditList* editor) : editor_(editor) {
    auto* edit = NativeOf<QLineEdit>(editor);
    button_ = new QToolButton(edit);
    // Clicking the button must not take the focus from the edit, since DoExit would then store
    // half-finished text.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->hide();
    // The button is also the context object of the connection, so the connection ends with it.
    QObject::connect(button_, &QToolButton::clicked, button_, [this] { Guarded([this] { editor_->ButtonClicked(); }); });
  }
  // The right text margin equals the button's width. In an edit 100 wide with a button of 17, the
  // button starts at 83 and text stops there too.
  void Update(TEditStyle style, int width) {
    auto* edit = NativeOf<QLineEdit>(editor_);
    if (style == esSimple) {
      button_->hide();
      edit->setTextMargins(0, 0, 0, 0);
      return;
    }
    button_->setArrowType(style == esPickList ? Qt::DownArrow : Qt::NoArrow);
    button_->setText(style == esEllipsis ? QStringLiteral("...") : QString());
    button_->setGeometry(edit->width() - width, 0, width, edit->height());
    edit->setTextMargins(0, 0, width, 0);
    button_->show();
  }
  QToolButton* Widget() const { return button_; }

 private:
  TInplaceEditList* editor_;
  // As a Qt child of the line edit, the button is deleted along with it; QPointer then turns null
  // instead of dangling.
  QPointer<QToolButton> button_;
};

// TEditButton asks for the editor's native line edit, so it is made after the TInplaceEdit base
// has been constructed.
TInplaceEditList::TInplaceEditList(TCustomGrid* grid)
    : TInplaceEdit(grid), buttonWidth_(GetSystemMetrics(SM_CXVSCROLL)), button_(std::make_unique<TEditButton>(this)) {}

// Defaulted here because unique_ptr needs the complete TEditButton to delete it.
TInplaceEditList::~TInplaceEditList() = default;

void TInplaceEditList::SetEditStyle(TEditStyle style) {
  if (style == editStyle_) return;
  // An open list belongs to the old style, so it closes without taking its choice before the style
  // changes.
  if (listVisible_) CloseUp(false);
  editStyle_ = style;
  PlaceButton();
}

void TInplaceEditList::SetButtonWidth(int width) {
  buttonWidth_ = std::max(0, width);
  PlaceButton();
}

void TInplaceEditList::PlaceButton() { button_->Update(editStyle_, buttonWidth_); }

void TInplaceEditList::Resize() {
  TInplaceEdit::Resize();
  // The button is positioned from the edit's right edge and height, so a new size means placing it
  // again.
  PlaceButton();
}

TRect TInplaceEditList::ButtonRect() const {
  if (editStyle_ == esSimple) return {};
  return Rect(Width() - buttonWidth_, 0, Width(), Height());
}

// Creates the list on first use and keeps it for later drops. Its OnCloseUp leads through
// ListClosed to CloseUp, the one place where a choice is taken.
TPopupListBox* TInplaceEditList::PickList() {
  if (!pickList_) {
    pickList_ = new TPopupListBox(this);
    pickList_->SetParent(this);
    pickList_->OnCloseUp = TCloseUpEvent(this, &TInplaceEditList::ListClosed);
  }
  return pickList_;
}

void TInplaceEditList::UpdateContents() {
  // The open list was filled for the cell edited before; it is dropped without accepting, ahead of
  // loading the new cell's text and style.
  if (listVisible_) CloseUp(false);
  TInplaceEdit::UpdateContents();
  SetEditStyle(Grid()->GetEditStyle(Grid()->Col(), Grid()->Row()));
}

void TInplaceEditList::DoGetPickListItems() {
  // Starts from an empty vector, so items of an earlier cell do not linger when the handler adds
  // nothing.
  std::vector<std::string> items;
  OnGetPickListItems(Grid()->Col(), Grid()->Row(), items);
  PickList()->SetItems(items);
}

void TInplaceEditList::DoEditButtonClick() { OnEditButtonClick(this); }

// Refills the list on each drop, sizes it to the edit's width and preselects the entry equal to
// the current text. Does nothing when the list is open or the style is not esPickList.
void TInplaceEditList::DropDown() {
  if (listVisible_ || editStyle_ != esPickList) return;
  TPopupListBox* list = PickList();
  DoGetPickListItems();
  list->SetColor(Color());
  list->Font()->Assign(*Font());
  // An empty list still gets one row of height. With 20 items, dropDownRows_ of 8 and rows 16
  // high, the list is 8 * 16 + 4 = 132 high. std::clamp requires dropDownRows_ to be at least 1.
  int rows = std::clamp(list->Count(), 1, dropDownRows_);
  list->SetBounds(0, 0, Width(), rows * list->ItemHeight() + 4);
  const auto& items = list->Items();
  auto found = std::find(items.begin(), items.end(), Text());
  // Text that is not in the list selects nothing (-1), and CloseUp then leaves the edit as it is
  // even when accepting.
  list->SetItemIndex(found == items.end() ? -1 : static_cast<int>(found - items.begin()));
  TPoint corner = ClientToScreen({0, 0});
  // Set before the popup appears, as CloseUp ignores calls while the flag is false.
  listVisible_ = true;
  list->ShowPopupBelow(Bounds(corner.X, corner.Y, Width(), Height()));
}

void TInplaceEditList::ListClosed(TObject*, bool accept) { CloseUp(accept); }

// Closes the list and, when accepted, puts the chosen item into the edit. The flag is cleared
// first so that a nested call, such as one set off by hiding the list, returns at once; the index
// is read before hiding.
void TInplaceEditList::CloseUp(bool accept) {
  if (!listVisible_) return;
  listVisible_ = false;
  int index = pickList_->ItemIndex();
  pickList_->Hide();
  if (CanFocus()) SetFocus();
  // A choice is refused like typing would be: not into a read-only edit, and not when the grid
  // forbids changes.
  if (accept && index >= 0 && !ReadOnly() && Grid()->CanEditModify()) {
    SetText(pickList_->Items()[static_cast<std::size_t>(index)]);
    SetModified(true);
    SelectAll();
  }
}

void TInplaceEditList::ButtonClicked() {
  if (editStyle_ == esEllipsis) {
    DoEditButtonClick();
  } else if (editStyle_ == esPickList) {
    // A second click on the button closes the list without taking a choice.
    if (listVisible_)
      CloseUp(false);
    else
      DropDown();
  }
}

// The keys of the button and the list are taken before the base class sees them. Otherwise
// Alt+Down would move the grid's current cell and Ctrl+Enter would end the editing.
void TInplaceEditList::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (editStyle_ == esEllipsis && key == VK_RETURN && (shift & ssCtrl)) {
    key = 0;
    DoEditButtonClick();
    return;
  }
  if (editStyle_ == esPickList &&
      (key == VK_F4 || ((key == VK_DOWN || key == VK_UP) && (shift & ssAlt) && !(shift & ssCtrl)))) {
    key = 0;
    if (listVisible_)
      CloseUp(false);
    else
      DropDown();
    return;
  }
  TInplaceEdit::KeyDown(key, shift);
}

// ---------------------------------------------------------------------------

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  // The sizes come first: layout code such as MaxTopRow indexes these vectors, and the calls below
  // may lead to it.
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  scrollBarsImpl_ = std::make_unique<TGridScrollBars>(this);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
  // Paint covers every pixel of the grid (cells, lines, the rest of the
  // area and the strips by the scroll bars): what lies beneath need not be
  // painted first.
  if (QWidget* w = WidgetOf(this)) w->setAttribute(Qt::WA_OpaquePaintEvent);
}

TCustomGrid::~TCustomGrid() { Teardown(); }

void TCustomGrid::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  // UpdateText, UpdateEditor, HideEditor and Paint test this pointer, so clearing it keeps them
  // off the editor while the children are being destroyed.
  editor_ = nullptr;  // destroyed with the grid's children
  TCustomControl::BeforeDestruction();
}

// The client area less the bars now shown. A client of 320 by 120 with a vertical bar 17 wide
// leaves 303 by 120. The bars may not exist yet while the grid is being constructed.
TRect TCustomGrid::CellArea() const {
  TRect r = TWinControl::ClientRect();
  if (scrollBarsImpl_) {
    if (scrollBarsImpl_->VerticalShown()) r.Right -= scrollBarsImpl_->Extent();
    if (scrollBarsImpl_->HorizontalShown()) r.Bottom -= scrollBarsImpl_->Extent();
  }
  return r;
}

// A count below 1 becomes 1, and one above kMaxCount throws before anything has changed. Widths
// and fixedCols_ are adjusted before FocusCell, which clamps against both; SizeChanged then gets
// the old counts.
void TCustomGrid::SetColCount(int count) {
  if (count > kMaxCount) throw EInvalidOperation("Grid too large for operation");
  count = std::max(1, count);
  int old = ColCount();
  if (count == old) return;
  colWidths_.resize(static_cast<std::size_t>(count), defaultColWidth_);
  fixedCols_ = std::min(fixedCols_, count - 1);
  FocusCell(std::min(col_, count - 1), row_, true);
  SizeChanged(old, RowCount());
  ClampInView();
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetRowCount(int count) {
  if (count > kMaxCount) throw EInvalidOperation("Grid too large for operation");
  count = std::max(1, count);
  int old = RowCount();
  if (count == old) return;
  rowHeights_.resize(static_cast<std::size_t>(count), defaultRowHeight_);
  // At least one row stays outside the fixed ones, which the clamps between fixedRows_ and
  // RowCount() - 1 rely on.
  fixedRows_ = std::min(fixedRows_, count - 1);
  FocusCell(col_, std::min(row_, count - 1), true);
  SizeChanged(ColCount(), old);
  ClampInView();
  UpdateScrollBars();
  Invalidate();
}

// Unlike SetColCount this throws instead of clamping: of 5 columns, 0 to 4 may be fixed. The
// scroll position and the current cell are then pushed out of the fixed part.
void TCustomGrid::SetFixedCols(int count) {
  if (count < 0 || count >= ColCount()) throw EInvalidOperation("Fixed column count must be less than column count");
  fixedCols_ = count;
  leftCol_ = std::max(leftCol_, count);
  if (col_ < count) FocusCell(count, row_, true);
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int count) {
  if (count < 0 || count >= RowCount()) throw EInvalidOperation("Fixed row count must be less than row count");
  fixedRows_ = count;
  topRow_ = std::max(topRow_, count);
  if (row_ < count) FocusCell(col_, count, true);
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int width) {
  defaultColWidth_ = std::max(0, width);
  // Overwrites the width of each existing column, those set singly through SetColWidths included.
  std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
  ColWidthsChanged();
  UpdateScrollBars();
  UpdateEditor();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int height) {
  defaultRowHeight_ = std::max(0, height);
  std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
  RowHeightsChanged();
  UpdateScrollBars();
  UpdateEditor();
  Invalidate();
}

int TCustomGrid::ColWidths(int col) const {
  if (col < 0 || col >= ColCount()) throw EListError("Grid index out of range");
  return colWidths_[static_cast<std::size_t>(col)];
}

void TCustomGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= ColCount()) throw EListError("Grid index out of range");
  width = std::max(0, width);
  // Dragging a column border calls this on mouse moves; an unchanged width costs no repaint or
  // relayout.
  if (colWidths_[static_cast<std::size_t>(col)] == width) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  ColWidthsChanged();
  UpdateScrollBars();
  UpdateEditor();
  Invalidate();
}

int TCustomGrid::RowHeights(int row) const {
  if (row < 0 || row >= RowCount()) throw EListError("Grid index out of range");
  return rowHeights_[static_cast<std::size_t>(row)];
}

void TCustomGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= RowCount()) throw EListError("Grid index out of range");
  height = std::max(0, height);
  if (rowHeights_[static_cast<std::size_t>(row)] == height) return;
  rowHeights_[static_cast<std::size_t>(row)] = height;
  RowHeightsChanged();
  UpdateScrollBars();
  UpdateEditor();
  Invalidate();
}

void TCustomGrid::SetGridLineWidth(int width) {
  gridLineWidth_ = std::max(0, width);
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options) {
  options_ = options;
  // Runs with the new options in place. ShowEditor still asks CanEditShow, so goAlwaysShowEditor
  // has no effect without goEditing or together with goRowSelect.
  if (options & goRowSelect) HideEditor();
  if (options & goAlwaysShowEditor) ShowEditor();
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor color) {
  fixedColor_ = color;
  Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle style) {
  scrollBars_ = style;
  UpdateScrollBars();
  Invalidate();
}

// Spans the anchor and the current cell in either direction, both ends included: anchor (3, 4) and
// current cell (1, 2) give columns 1 to 3 and rows 2 to 4. With goRowSelect it runs over the
// scrolled columns in full.
TGridRect TCustomGrid::Selection() const {
  TGridRect r{std::min(col_, anchorCol_), std::min(row_, anchorRow_), std::max(col_, anchorCol_),
              std::max(row_, anchorRow_)};
  if (options_ & goRowSelect) {
    r.Left = fixedCols_;
    r.Right = ColCount() - 1;
  }
  return r;
}

// Left and Top become the anchor, Right and Bottom the current cell. Without goRangeSelect,
// FocusCell draws the anchor along to the current cell, leaving a selection of one.
void TCustomGrid::SetSelection(const TGridRect& selection) {
  anchorCol_ = std::clamp(selection.Left, fixedCols_, ColCount() - 1);
  anchorRow_ = std::clamp(selection.Top, fixedRows_, RowCount() - 1);
  FocusCell(std::clamp(selection.Right, fixedCols_, ColCount() - 1),
            std::clamp(selection.Bottom, fixedRows_, RowCount() - 1), false);
}

// Sums the columns from from up to but not including to, with a grid line after each. Two columns
// of 64 with a line of 1 take 130; an empty range takes 0.
int TCustomGrid::ScrolledWidth(int from, int to) const {
  int w = 0;
  for (int c = from; c < to; ++c) w += colWidths_[static_cast<std::size_t>(c)] + gridLineWidth_;
  return w;
}

// Finds the first row of the last full page by filling the room from the bottom. Ten rows of 24
// with a line of 1, one fixed, in a height of 120: 95 remain, rows 9, 8 and 7 take 75, row 6 no
// longer fits, so the result is 7. When everything fits the result is fixedRows_; when not even
// the last row fits it is that row.
int TCustomGrid::MaxTopRow() const {
  int fixed = 0;
  for (int r = 0; r < fixedRows_; ++r) fixed += rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
  int room = CellArea().Height() - fixed;
  int r = RowCount() - 1;
  while (r >= fixedRows_ && room >= rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_) {
    room -= rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
    --r;
  }
  return std::clamp(r + 1, fixedRows_, RowCount() - 1);
}

// The same search as MaxTopRow, filling from the right edge leftwards.
int TCustomGrid::MaxLeftCol() const {
  int room = CellArea().Width() - ScrolledWidth(0, fixedCols_);
  int c = ColCount() - 1;
  while (c >= fixedCols_ && room >= colWidths_[static_cast<std::size_t>(c)] + gridLineWidth_) {
    room -= colWidths_[static_cast<std::size_t>(c)] + gridLineWidth_;
    --c;
  }
  return std::clamp(c + 1, fixedCols_, ColCount() - 1);
}

// Counts columns that fit whole, their grid line included; one cut off by the edge does not count.
// ClampInView relies on this to decide whether the current cell is wholly in view.
int TCustomGrid::VisibleColCount() const {
  int room = CellArea().Width() - ScrolledWidth(0, fixedCols_);
  int n = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    room -= colWidths_[static_cast<std::size_t>(c)] + gridLineWidth_;
    if (room < 0) break;
    ++n;
  }
  return n;
}

int TCustomGrid::VisibleRowCount() const {
  int room = CellArea().Height();
  for (int r = 0; r < fixedRows_; ++r) room -= rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
  int n = 0;
  for (int r = topRow_; r < RowCount(); ++r) {
    room -= rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
    if (room < 0) break;
    ++n;
  }
  return n;
}

void TCustomGrid::SetLeftCol(int col) {
  // Scrolls the view without touching the current cell, which may thereby leave the visible part.
  col = std::clamp(col, fixedCols_, MaxLeftCol());
  if (col == leftCol_) return;
  leftCol_ = col;
  TopLeftChanged();
}

void TCustomGrid::SetTopRow(int row) {
  row = std::clamp(row, fixedRows_, MaxTopRow());
  if (row == topRow_) return;
  topRow_ = row;
  TopLeftChanged();
}

// The bars and the editor follow the new position before the event is raised, so a handler finds
// them up to date.
void TCustomGrid::TopLeftChanged() {
  UpdateScrollBars();
  UpdateEditor();
  Invalidate();
  OnTopLeftChanged(this);
}

// Walks the columns as Paint does: the fixed ones, then on from leftCol_. A grid line counts to
// the column on its left. With widths of 64, a line of 1, one fixed column and leftCol_ 3, x = 70
// falls in 65 to 129 and gives column 3. Returns -1 left of the grid or past the last column.
int TCustomGrid::ColAt(int x) const {
  int left = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (c == fixedCols_) c = leftCol_;
    if (c >= ColCount()) break;
    int right = left + colWidths_[static_cast<std::size_t>(c)] + gridLineWidth_;
    if (x >= left && x < right) return c;
    left = right;
    if (left >= CellArea().Right) break;
  }
  return -1;
}

int TCustomGrid::RowAt(int y) const {
  int top = 0;
  for (int r = 0; r < RowCount(); ++r) {
    if (r == fixedRows_) r = topRow_;
    if (r >= RowCount()) break;
    int bottom = top + rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
    if (y >= top && y < bottom) return r;
    top = bottom;
    if (top >= CellArea().Bottom) break;
  }
  return -1;
}

// The cell without its grid lines. Empty for an index outside the grid, a cell scrolled away, or
// one starting beyond the cell area. A cell cut by the edge keeps its full size, so callers must
// not take the result as clipped.
TRect TCustomGrid::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
  if ((col >= fixedCols_ && col < leftCol_) || (row >= fixedRows_ && row < topRow_)) return {};
  int x = col < fixedCols_ ? ScrolledWidth(0, col) : ScrolledWidth(0, fixedCols_) + ScrolledWidth(leftCol_, col);
  int y = 0;
  auto heights = [&](int from, int to) {
    int h = 0;
    for (int r = from; r < to; ++r) h += rowHeights_[static_cast<std::size_t>(r)] + gridLineWidth_;
    return h;
  };
  y = row < fixedRows_ ? heights(0, row) : heights(0, fixedRows_) + heights(topRow_, row);
  TRect area = CellArea();
  if (x >= area.Right || y >= area.Bottom) return {};
  return Bounds(x, y, colWidths_[static_cast<std::size_t>(col)], rowHeights_[static_cast<std::size_t>(row)]);
}

bool TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
  // Both results are set even on failure, with -1 where no column or row was hit.
  col = ColAt(x);
  row = RowAt(y);
  return col >= 0 && row >= 0;
}

void TCustomGrid::InvalidateCell(int col, int row) {
  TRect r = CellRect(col, row);
  // Widened by the line width so that the lines around the cell are repainted too. A cell out of
  // view needs nothing.
  if (!r.IsEmpty()) InvalidateRect(r.Inflate(gridLineWidth_, gridLineWidth_));
}

void TCustomGrid::InvalidateRow(int row) {
  // Any visible column would give the row's vertical extent; column 0 is in view when it is fixed,
  // otherwise leftCol_ is the first shown.
  TRect r = CellRect(fixedCols_ > 0 ? 0 : leftCol_, row);
  if (!r.IsEmpty()) InvalidateRect(Rect(0, r.Top - gridLineWidth_, CellArea().Right, r.Bottom + gridLineWidth_));
}

void TCustomGrid::InvalidateCol(int col) {
  TRect r = CellRect(col, fixedRows_ > 0 ? 0 : topRow_);
  if (!r.IsEmpty()) InvalidateRect(Rect(r.Left - gridLineWidth_, 0, r.Right + gridLineWidth_, CellArea().Bottom));
}

void TCustomGrid::Paint() {
  TCanvas& c = *Canvas();
  TRect area = CellArea();
  TGridRect sel = Selection();
  // The editor holds the focus on the grid's behalf, so the grid still paints as focused then.
  bool focused = Focused() || (editor_ && editor_->Focused());
  // Each cell is painted whole: by the default drawing, or without it by
  // DrawCell alone. Cells outside the part being painted are passed over.
  const TRect painted = c.ClipRect();
  int y = 0, coveredRight = 0;
  for (int r = 0; r < RowCount() && y < area.Bottom; ++r) {
    // Jumps over the rows scrolled away; the column loop does the same with leftCol_.
    if (r == fixedRows_) r = topRow_;
    if (r >= RowCount()) break;
    int h = rowHeights_[static_cast<std::size_t>(r)];
    int x = 0;
    for (int col = 0; col < ColCount() && x < area.Right; ++col) {
      if (col == fixedCols_) col = leftCol_;
      if (col >= ColCount()) break;
      int w = colWidths_[static_cast<std::size_t>(col)];
      bool fixed = col < fixedCols_ || r < fixedRows_;
      TGridDrawState state = 0;
      if (fixed) state |= gdFixed;
      bool current = col == col_ && r == row_;
      if (!fixed && current && focused) state |= gdFocused;
      // The current cell of a focused grid is left unhighlighted, so that its focus frame marks
      // it, unless goDrawFocusSelected or goRowSelect asks for the highlight.
      if (!fixed && sel.Contains(col, r) && (!current || (options_ & (goDrawFocusSelected | goRowSelect)) || !focused))
        state |= gdSelected;
      TRect cell = Bounds(x, y, w, h);
      // The test takes in the cell's grid lines, which are painted with it. x has to advance
      // before passing over the cell, or the ones after it would shift left.
      if (painted.Intersect(Bounds(x, y, w + gridLineWidth_, h + gridLineWidth_)).IsEmpty()) {
        x += w + gridLineWidth_;
        continue;
      }
      // Restored for each painted cell, since the highlight colour or a drawing handler may have
      // changed the canvas font for the one before.
      c.Font()->Assign(*Font());
      if (defaultDrawing_) {
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(fixed ? fixedColor_ : (state & gdSelected) ? clHighlight : Color());
        if (state & gdSelected) c.Font()->SetColor(clHighlightText);
        c.FillRect(cell);
      }
      DrawCell(col, r, cell, state);
      if (defaultDrawing_ && (state & gdFocused) && !(options_ & goRowSelect) && !editorMode_) c.DrawFocusRect(cell);
      // The grid lines on the right and bottom of the cell.
      if (gridLineWidth_ > 0) {
        bool vert = fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine);
        bool horz = fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(fixed ? clBtnShadow : clSilver);
        // Runs on by the line width, so that the corner below the cell is filled even when just
        // one of the two lines is drawn.
        if (vert) c.FillRect(Bounds(x + w, y, gridLineWidth_, h + gridLineWidth_));
        if (horz) c.FillRect(Bounds(x, y + h, w + gridLineWidth_, gridLineWidth_));
      }
      x += w + gridLineWidth_;
    }
    coveredRight = std::max(coveredRight, x);
    y += h + gridLineWidth_;
  }
  // The cells and their lines cover the area up to (coveredRight, y); only
  // the rest of it is filled, so that a page's paint fills no pixel twice.
  c.Brush()->SetStyle(bsSolid);
  if (coveredRight < area.Right) {
    c.Brush()->SetColor(BeyondColumnsColor());
    c.FillRect(Rect(coveredRight, area.Top, area.Right, area.Bottom));
  }
  if (y < area.Bottom) {
    c.Brush()->SetColor(Color());
    c.FillRect(Rect(area.Left, y, std::min(coveredRight, area.Right), area.Bottom));
  }
  // Cells are painted whole, so the last row and column run on under the
  // scroll bars; the square between the two bars is not covered by either
  // and would show a piece of a cell. Give the strips beyond the cell area
  // the face colour of the bars.
  TRect client = TWinControl::ClientRect();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clBtnFace);
  if (area.Right < client.Right) c.FillRect(Rect(area.Right, client.Top, client.Right, client.Bottom));
  if (area.Bottom < client.Bottom) c.FillRect(Rect(client.Left, area.Bottom, client.Right, client.Bottom));
  // A single border leaves a margin outside the client area; nothing
  // beneath the grid is painted, so it takes the parent's colour.
  const TRect whole = TControl::ClientRect();
  if (client.Right < whole.Right || client.Bottom < whole.Bottom) {
    c.Brush()->SetColor(Parent() ? Parent()->Color() : clBtnFace);
    if (client.Right < whole.Right) c.FillRect(Rect(client.Right, whole.Top, whole.Right, whole.Bottom));
    if (client.Bottom < whole.Bottom) c.FillRect(Rect(whole.Left, client.Bottom, client.Right, whole.Bottom));
  }
  // Where a dragged column would land: a bar on the side it would take.
  if (gridState_ == TGridState::gsColMoving && moveTo_ != moveFrom_) {
    TRect r = CellRect(moveTo_, fixedRows_ > 0 ? 0 : topRow_);
    if (!r.IsEmpty()) {
      // Moving right, the bar marks the right edge of the target; moving left, its left line. A
      // target spanning 130 to 194 reached from the left puts x at 194 and fills 193 up to 196,
      // exclusive.
      int x = moveTo_ > moveFrom_ ? r.Right : r.Left - gridLineWidth_;
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(clHighlight);
      c.FillRect(Rect(x - 1, 0, x + 2, area.Bottom));
    }
  }
}

void TCustomGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  OnDrawCell(this, col, row, rect, state);
}

// Agrees unless the handler sets can to false, in which case FocusCell leaves the current cell
// where it is.
bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  OnSelectCell(this, col, row, can);
  return can;
}

// The common way to change the current cell, for keys, mouse, wheel and count changes alike. The
// target is clamped out of the fixed cells, and SelectCell is asked before anything is changed.
void TCustomGrid::FocusCell(int col, int row, bool moveAnchor) {
  col = std::clamp(col, fixedCols_, ColCount() - 1);
  row = std::clamp(row, fixedRows_, RowCount() - 1);
  if (col == col_ && row == row_) {
    // On the same cell SelectCell is not asked; there is at most a range to collapse onto it.
    if (moveAnchor && (anchorCol_ != col || anchorRow_ != row)) {
      anchorCol_ = col;
      anchorRow_ = row;
      Invalidate();
    }
    return;
  }
  if (!SelectCell(col, row)) return;
  // Must run before the view scrolls below: ClampInView may reach UpdateEditor, which loads the
  // new cell's text over what was typed for the old one.
  UpdateText();
  col_ = col;
  row_ = row;
  if (moveAnchor || !(options_ & goRangeSelect)) {
    anchorCol_ = col;
    anchorRow_ = row;
  }
  ClampInView();
  if (editorMode_) {
    if (options_ & goAlwaysShowEditor)
      UpdateEditor();
    else
      HideEditor();
  }
  Invalidate();
}

void TCustomGrid::MoveCurrent(int col, int row, bool moveAnchor) { FocusCell(col, row, moveAnchor); }

// Scrolls back straight to the current cell, but forward one row or column at a time. With topRow_
// 1, three rows visible and row_ 5, it steps to 3 and shows rows 3 to 5. The MaxTopRow and
// MaxLeftCol limits end the loops even for a cell larger than the view.
void TCustomGrid::ClampInView() {
  int top = topRow_, left = leftCol_;
  if (row_ < topRow_) top = row_;
  if (col_ < leftCol_) left = col_;
  // Scroll forward until the current cell is wholly shown.
  int saveTop = topRow_, saveLeft = leftCol_;
  // Assigned directly rather than through SetTopRow, so that TopLeftChanged runs once for the
  // whole move.
  topRow_ = top;
  leftCol_ = left;
  while (topRow_ < MaxTopRow() && row_ >= topRow_ + VisibleRowCount()) ++topRow_;
  while (leftCol_ < MaxLeftCol() && col_ >= leftCol_ + VisibleColCount()) ++leftCol_;
  if (topRow_ != saveTop || leftCol_ != saveLeft) TopLeftChanged();
}

void TCustomGrid::UpdateScrollBars() {
  if (scrollBarsImpl_) scrollBarsImpl_->Update();
}

void TCustomGrid::Resize() {
  // A larger area lowers the last useful top row and left column, so the old position is pulled
  // back to keep the end of the grid filled.
  topRow_ = std::clamp(topRow_, fixedRows_, MaxTopRow());
  leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftCol());
  UpdateScrollBars();
  UpdateEditor();
  TCustomControl::Resize();
}

unsigned TCustomGrid::DialogCodes() const {
  // Claims the arrow keys, which would otherwise move the focus between a form's controls; Tab is
  // claimed just with goTabs.
  return dlgcWantArrows | ((options_ & goTabs) ? static_cast<unsigned>(dlgcWantTab) : 0u);
}

// Works out an unclamped target and leaves the limits to the last line. A key zeroed by the base
// class counts as handled; keys not listed here stay set for others.
void TCustomGrid::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == 0) return;
  bool extend = (shift & ssShift) && (options_ & goRangeSelect) && !(options_ & goRowSelect);
  int page = std::max(1, VisibleRowCount());
  int col = col_, row = row_;
  switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT:
      // With whole rows selected there is no column to move to, so the arrow scrolls sideways
      // instead.
      if (options_ & goRowSelect) {
        SetLeftCol(leftCol_ - 1);
        key = 0;
        return;
      }
      --col;
      break;
    case VK_RIGHT:
      if (options_ & goRowSelect) {
        SetLeftCol(leftCol_ + 1);
        key = 0;
        return;
      }
      ++col;
      break;
    case VK_PRIOR:
      row -= page;
      // View and cell move by the same page, so the cell keeps its place on screen: with a page of
      // 3, top row 1 and row 2 become 4 and 5 where the grid is long enough.
      SetTopRow(topRow_ - page);
      break;
    case VK_NEXT:
      row += page;
      SetTopRow(topRow_ + page);
      break;
    case VK_HOME:
      col = fixedCols_;
      if (shift & ssCtrl) row = fixedRows_;
      break;
    case VK_END:
      col = ColCount() - 1;
      if (shift & ssCtrl) row = RowCount() - 1;
      break;
    case VK_TAB:
      if (!(options_ & goTabs)) return;
      if (shift & ssShift) {
        if (--col < fixedCols_) col = ColCount() - 1, --row;
      } else if (++col >= ColCount()) {
        col = fixedCols_;
        ++row;
      }
      // Shift with Tab means backwards, so it must not stretch the selection.
      extend = false;
      break;
    case VK_F2:
      if (options_ & goEditing) SetEditorMode(true);
      key = 0;
      return;
    case VK_RETURN:
      if (options_ & goEditing) SetEditorMode(!editorMode_);
      key = 0;
      return;
    default: return;
  }
  key = 0;
  MoveCurrent(std::clamp(col, fixedCols_, ColCount() - 1), std::clamp(row, fixedRows_, RowCount() - 1), !extend);
}

void TCustomGrid::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  if (key == 0 || static_cast<unsigned char>(key) < ' ' || !(options_ & goEditing)) return;
  // A typed character starts editing the cell with that character.
  char typed = key;
  key = 0;
  // Read before ShowEditor sets editorMode_. In a newly opened editor the whole text is selected,
  // so the typed character replaces it; in an open one it goes in at the selection.
  bool starting = !editorMode_;
  ShowEditor();
  if (!editor_ || !editorMode_) return;
  if (starting) editor_->SelectAll();
  if (editor_->DoKeyPress(typed) && typed != '\b') editor_->SetSelText(std::string(1, typed));
}

// Gives the column whose right border is within reach of the mouse, or -1; only the fixed rows at
// the top offer this. The column on the left is probed first: with a first column of 64 and a line
// of 1, x = 66 is already over the second, but the probe at 62 finds the first, whose reach ends
// at 68.
int TCustomGrid::ColumnSizingAt(int x, int y) const {
  if (!(options_ & goColSizing)) return -1;
  int row = RowAt(y);
  if (row < 0 || row >= fixedRows_) return -1;
  // The border belongs to the column on its left: a press a few pixels
  // either side of the line sizes that column.
  constexpr int kSlack = 3;
  for (int col : {ColAt(x - kSlack - gridLineWidth_), ColAt(x), ColAt(x + kSlack)}) {
    if (col < 0) continue;
    TRect r = CellRect(col, row);
    if (!r.IsEmpty() && x >= r.Right - kSlack && x <= r.Right + gridLineWidth_ + kSlack) return col;
  }
  return -1;
}

void TCustomGrid::SetSizingCursor(bool on) {
  // Remembers the state so that the widget's cursor is set on a change, not on each mouse move.
  if (on == sizingCursor_) return;
  sizingCursor_ = on;
  if (QWidget* w = WidgetOf(this)) w->setCursor(qt::CursorShapeOf(on ? TCursor(crHSplit) : Cursor()));
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  // If the editor has the focus it keeps it here; FocusCell deals with its text if the press moves
  // the current cell.
  if (CanFocus() && !Focused() && !(editor_ && editor_->Focused())) SetFocus();
  // Checked before the column drag, since both start in the fixed rows and a press at a border
  // should size.
  int sizing = ColumnSizingAt(x, y);
  if (sizing >= 0) {
    gridState_ = TGridState::gsColSizing;
    sizingCol_ = sizing;
    // Position and width at the press are kept, so that MouseMove works from them and no rounding
    // or clamping adds up over the drag.
    sizingStartX_ = x;
    sizingStartWidth_ = ColWidths(sizing);
    return;
  }
  int col = -1, row = -1;
  if (!MouseToCell(x, y, col, row)) return;
  // A press on the title of a scrolled column picks it up to move.
  if ((options_ & goColMoving) && row < fixedRows_ && col >= fixedCols_) {
    int origin = col, destination = col;
    // The hook may change either column or refuse the drag. In both cases the press ends here and
    // does not select a cell.
    if (BeginColumnDrag(origin, destination, TPoint{x, y})) {
      gridState_ = TGridState::gsColMoving;
      moveFrom_ = origin;
      moveTo_ = destination;
    }
    return;
  }
  if (col < fixedCols_ || row < fixedRows_) return;
  bool extend = (shift & ssShift) && (options_ & goRangeSelect);
  MoveCurrent(col, row, !extend);
  if (options_ & goRangeSelect) gridState_ = TGridState::gsSelecting;
  if ((shift & ssDouble) && (options_ & goEditing)) ShowEditor();
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  switch (gridState_) {
    case TGridState::gsColSizing:
      // A column started at 64 wide and x = 60 is 79 wide at x = 75. At x = -10 the sum is -6, and
      // the limit of 2 leaves a border to take hold of again.
      SetColWidths(sizingCol_, std::max(2, sizingStartWidth_ + x - sizingStartX_));
      return;
    case TGridState::gsColMoving: {
      // Where the column would go: the scrolled column under the mouse,
      // the first or last one beyond the ends.
      int col = ColAt(x);
      if (col < 0) col = x < 0 ? leftCol_ : ColCount() - 1;
      col = std::max(col, fixedCols_);
      if (col != moveTo_) {
        moveTo_ = col;
        Invalidate();
      }
      return;
    }
    case TGridState::gsSelecting:
      if (shift & ssLeft) {
        int col = -1, row = -1;
        // The anchor stays, so the range stretches to the cell under the mouse. Fixed cells and
        // the space beyond the cells are passed over.
        if (MouseToCell(x, y, col, row) && col >= fixedCols_ && row >= fixedRows_) MoveCurrent(col, row, false);
      }
      return;
    case TGridState::gsNormal: SetSizingCursor(!(shift & ssLeft) && ColumnSizingAt(x, y) >= 0); return;
  }
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The drag state is reset before the hooks and events below run, so that a repaint they cause no
  // longer draws the landing bar. A sizing drag needs no finish, its width having been set while
  // moving.
  TGridState state = gridState_;
  gridState_ = TGridState::gsNormal;
  sizingCol_ = -1;
  if (state == TGridState::gsColMoving) {
    int origin = moveFrom_, destination = moveTo_;
    moveFrom_ = moveTo_ = -1;
    Invalidate();
    if (origin != destination && EndColumnDrag(origin, destination, TPoint{x, y})) MoveColumn(origin, destination);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

// Accepts the drag as it stands. The columns come by reference so that an override can redirect
// them.
bool TCustomGrid::BeginColumnDrag(int& /*origin*/, int& /*destination*/, TPoint /*mousePoint*/) { return true; }

bool TCustomGrid::EndColumnDrag(int& /*origin*/, int& /*destination*/, TPoint /*mousePoint*/) { return true; }

void TCustomGrid::MoveColumn(int fromIndex, int toIndex) {
  if (fromIndex < 0 || fromIndex >= ColCount() || toIndex < 0 || toIndex >= ColCount())
    throw EListError("Grid index out of range");
  if (fromIndex == toIndex) return;
  // Stores typed text while the editor's column index still names the column it was loaded from.
  HideEditor();
  MoveItem(colWidths_, fromIndex, toIndex);
  // The current cell and the anchor stay on the columns they were on.
  auto follow = [&](int& col) {
    if (col == fromIndex)
      col = toIndex;
    else if (fromIndex < toIndex && col > fromIndex && col <= toIndex)
      --col;
    else if (fromIndex > toIndex && col >= toIndex && col < fromIndex)
      ++col;
  };
  // Moving column 1 to 3 turns a current column of 1 into 3, 2 into 1 and 3 into 2, while 4 stays.
  follow(col_);
  follow(anchorCol_);
  // A move across the fixed boundary could leave the current cell in a fixed column, where it may
  // not stand.
  col_ = std::clamp(col_, fixedCols_, ColCount() - 1);
  anchorCol_ = std::clamp(anchorCol_, fixedCols_, ColCount() - 1);
  ColumnMoved(fromIndex, toIndex);
  ClampInView();
  Invalidate();
}

void TCustomGrid::ColumnMoved(int fromIndex, int toIndex) { OnColumnMoved(this, fromIndex, toIndex); }

void TCustomGrid::DeleteColumn(int col) {
  if (col < 0 || col >= ColCount()) throw EListError("Grid index out of range");
  // The last column stays, as a grid has at least one.
  if (ColCount() == 1) return;
  HideEditor();
  colWidths_.erase(colWidths_.begin() + col);
  // Deleting a fixed column leaves one fewer of them, and in either case at least one scrolled
  // column remains.
  fixedCols_ = std::min(col < fixedCols_ ? fixedCols_ - 1 : fixedCols_, ColCount() - 1);
  ColumnDeleted(col);
  // Deleting column 2 of 5 moves a current column 4 to 3. A current column 2 keeps its index and
  // so lands on the former column 3; past the end it clamps to the last.
  auto shift = [&](int& c) { c = std::clamp(c > col ? c - 1 : c, fixedCols_, ColCount() - 1); };
  shift(col_);
  shift(anchorCol_);
  leftCol_ = std::clamp(leftCol_ > col ? leftCol_ - 1 : leftCol_, fixedCols_, MaxLeftCol());
  ClampInView();
  UpdateScrollBars();
  Invalidate();
}

void TCustomGrid::SetOwnVerticalScrollBar(bool on) {
  if (ownVertical_.shown == on) return;
  ownVertical_.shown = on;
  if (scrollBarsImpl_) scrollBarsImpl_->SetVerticalOwned(on);
  // The bar takes width from the cells when it appears and gives it back when it goes, so
  // positions and editor are laid out again.
  Resize();
}

void TCustomGrid::SetOwnVerticalScrollRange(int min, int max) {
  ownVertical_.min = min;
  // Keeps max from falling below min, which the clamp needs. Narrowing 0 to 100 down to 0 to 50
  // pulls a position of 80 to 50.
  ownVertical_.max = std::max(min, max);
  ownVertical_.position = std::clamp(ownVertical_.position, ownVertical_.min, ownVertical_.max);
  UpdateScrollBars();
}

void TCustomGrid::SetOwnVerticalScrollPosition(int position) {
  ownVertical_.position = std::clamp(position, ownVertical_.min, ownVertical_.max);
  UpdateScrollBars();
}

bool TCustomGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  if (TCustomControl::DoMouseWheelDown(shift, mousePos)) return true;
  // The wheel moves the current cell, and the view follows through ClampInView. It counts as
  // handled even on the last row.
  MoveCurrent(col_, std::min(row_ + 1, RowCount() - 1), true);
  return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  if (TCustomControl::DoMouseWheelUp(shift, mousePos)) return true;
  MoveCurrent(col_, std::max(row_ - 1, fixedRows_), true);
  return true;
}

bool TCustomGrid::CanEditShow() const {
  return (options_ & goEditing) && !(options_ & goRowSelect) && col_ >= fixedCols_ && row_ >= fixedRows_;
}

// The base grid has no text of its own: editors start empty, and SetEditText discards what it is
// given.
std::string TCustomGrid::GetEditText(int, int) const { return {}; }

void TCustomGrid::SetEditText(int, int, const std::string&) {}

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::SetEditorMode(bool on) {
  if (on)
    ShowEditor();
  else
    HideEditor();
}

void TCustomGrid::ShowEditor() {
  if (!CanEditShow()) return;
  // One editor is created on first use and then reused, reloaded by UpdateEditor as the current
  // cell changes.
  if (!editor_) editor_ = CreateEditor();
  // Set before UpdateEditor, which does nothing outside editor mode.
  editorMode_ = true;
  UpdateEditor();
  Invalidate();
}

void TCustomGrid::HideEditor() {
  if (!editorMode_) return;
  // Has to come before editCol_ is reset, as UpdateText ignores a negative column. The reset in
  // turn makes the next ShowEditor load the text afresh.
  UpdateText();
  editorMode_ = false;
  editCol_ = editRow_ = -1;
  if (editor_) {
    // Read before hiding, since a hidden edit no longer has the focus that is to go back to the
    // grid.
    bool hadFocus = editor_->Focused();
    editor_->Hide();
    if (hadFocus && CanFocus()) SetFocus();
  }
  Invalidate();
}

void TCustomGrid::UpdateEditor() {
  if (!editorMode_ || !editor_) return;
  TRect r = CellRect(col_, row_);
  // A cell out of view hides the editor but keeps editor mode and the typed text; both return when
  // the cell is scrolled back.
  if (r.IsEmpty()) {
    editor_->Hide();
    return;
  }
  // Loads the text on a change of cell only. Scrolling or resizing just moves the editor, and
  // typed text survives.
  if (editCol_ != col_ || editRow_ != row_) {
    editCol_ = col_;
    editRow_ = row_;
    editor_->UpdateContents();
    // Loading the text may itself report a change through Change; clearing the flag afterwards
    // makes it mean the user's changes.
    editChanged_ = false;
  }
  editor_->SetBoundsRect(r);
  editor_->Show();
  if (CanFocus() && Showing()) editor_->SetFocus();
}

// Writes to the cell the editor was loaded for, not to the current one, which may differ by then.
// The flag is cleared first, so that a call coming back here during SetEditText does not write
// again.
void TCustomGrid::UpdateText() {
  if (!editor_ || !editChanged_ || editCol_ < 0) return;
  editChanged_ = false;
  SetEditText(editCol_, editRow_, editor_->Text());
}

// ---------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TCustomGrid(owner) { SizeChanged(0, 0); }

// cells_ is indexed by row, then column, and its rows may differ in length. Text cut off by
// shrinking is gone: growing again shows empty cells.
void TStringGrid::SizeChanged(int, int) {
  // Cells outside the new size are dropped; nothing is made for new ones.
  if (cells_.size() > static_cast<std::size_t>(RowCount())) cells_.resize(static_cast<std::size_t>(RowCount()));
  for (auto& row : cells_)
    if (row.size() > static_cast<std::size_t>(ColCount())) row.resize(static_cast<std::size_t>(ColCount()));
}

std::string TStringGrid::Cells(int col, int row) const {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) throw EListError("Grid index out of range");
  auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(col);
  // A cell inside the grid that has no stored entry reads as empty text.
  return r < cells_.size() && c < cells_[r].size() ? cells_[r][c] : std::string();
}

// Grows the store just far enough: the first text at column 3, row 2 makes three rows, of which
// the last holds four cells. Empty text for a cell not stored changes nothing, so it neither grows
// the store nor repaints.
void TStringGrid::SetCells(int col, int row, const std::string& text) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) throw EListError("Grid index out of range");
  auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(col);
  if (r >= cells_.size()) {
    if (text.empty()) return;
    cells_.resize(r + 1);
  }
  if (c >= cells_[r].size()) {
    if (text.empty()) return;
    cells_[r].resize(c + 1);
  }
  cells_[r][c] = text;
  InvalidateCell(col, row);
}

void TStringGrid::ColumnMoved(int fromIndex, int toIndex) {
  // Rows hold cells only up to their last text: a row that ends before both
  // columns has nothing to move, one that ends between them is filled out.
  const auto last = static_cast<std::size_t>(std::max(fromIndex, toIndex));
  const auto first = static_cast<std::size_t>(std::min(fromIndex, toIndex));
  for (auto& row : cells_) {
    if (row.size() <= first) continue;
    // A row of A and B whose column 0 moves to 3 is first filled to four cells, then becomes B,
    // empty, empty, A.
    if (row.size() <= last) row.resize(last + 1);
    MoveItem(row, fromIndex, toIndex);
  }
  // The event is raised by the base after the texts have moved, so a handler reads them at their
  // new columns.
  TCustomGrid::ColumnMoved(fromIndex, toIndex);
}

// Called after DeleteColumn has erased the width, so texts and widths shift left together. Rows
// that end before the column have nothing to lose.
void TStringGrid::ColumnDeleted(int col) {
  for (auto& row : cells_)
    if (static_cast<std::size_t>(col) < row.size()) row.erase(row.begin() + col);
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  if (DefaultDrawing()) {
    TCanvas& c = *Canvas();
    // Paint has already filled the cell; a solid brush would make TextRect fill it again.
    c.Brush()->SetStyle(bsClear);
    c.TextRect(rect, rect.Left + 2, rect.Top + 2, Cells(col, row));
  }
  // Raises OnDrawCell after the text, so a handler draws on top of it; without default drawing the
  // handler alone fills the cell.
  TCustomGrid::DrawCell(col, row, rect, state);
}

// ---------------------------------------------------------------------------

namespace {

const TEnumType& GridOptionType() {
  static const TEnumType type(
      "TGridOption", {"goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine", "goRangeSelect",
                      "goDrawFocusSelected", "goRowSizing", "goColSizing", "goRowMoving", "goColMoving", "goEditing",
                      "goTabs", "goRowSelect", "goAlwaysShowEditor", "goThumbTracking"});
  return type;
}

}  // namespace

const TMetaClass& TCustomGrid::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomGrid, TCustomControl>("TCustomGrid", [](TClassBuilder<TCustomGrid>& b) {
        // The total counts stand ahead of the fixed ones: SetFixedCols and SetFixedRows throw for
        // a count not below the total, so values applied in this order are accepted. The default
        // of 5 columns and 5 rows matches the constructor.
        b.Integer("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount).Default(5);
        b.Integer("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth).Default(64);
        b.Integer("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight).Default(24);
        b.Boolean("DefaultDrawing", &TCustomGrid::DefaultDrawing, &TCustomGrid::SetDefaultDrawing).Default(true);
        b.Integer("FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor).Idents(ColorIdents());
        b.Integer("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols).Default(1);
        b.Integer("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount).Default(5);
        b.Integer("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows).Default(1);
        b.Integer("GridLineWidth", &TCustomGrid::GridLineWidth, &TCustomGrid::SetGridLineWidth).Default(1);
        b.Set("Options", GridOptionType(), &TCustomGrid::Options, &TCustomGrid::SetOptions)
            .Default(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect);
      });
  return meta;
}

const TMetaClass& TStringGrid::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TStringGrid, TCustomGrid>("TStringGrid", [](TClassBuilder<TStringGrid>&) {});
  return meta;
}

}  // namespace qx::platform

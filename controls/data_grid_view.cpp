// The data grid's face and hands: painting of titles, indicator and data
// cells (owner drawing through OnDrawColumnCell), the keyboard, the mouse,
// the wheel and the grid's own vertical scroll bar, row and column
// multi-selection, and deleting or recalling the current or selected
// records. Every move goes through the data source, whose notifications
// move the frame (data_grid_frame.cpp).
#include <algorithm>

#include "components/table.h"
#include "controls/data_grid.h"
#include "controls/grid_inplace_edit.h"
#include "controls/navigator.h"
#include "foundation/utils.h"
#include "platform/application.h"
#include "platform/ui/services.h"
#include "tables/storage/data_array.h"

namespace qx::controls {

using namespace platform;
using components::AsCustomTable;
using components::TQXCustomTable;

namespace {

// Both edit and insert count as editing. The pointer is used unchecked, so callers must already
// know that there is a source.
bool Editing(components::TQXComDataSource* source) {
  std::uint8_t state = source->State();
  return state == qdsEdit || state == qdsInsert;
}

}  // namespace

// ---- properties ---------------------------------------------------------------

void TQXCustomGrid::SetBackgroundColor(TColor color) {
  if (backgroundColor_ == color) return;
  backgroundColor_ = color;
  Invalidate();
}

void TQXCustomGrid::SetDefaultDrawing(bool on) {
  if (defaultDrawing_ == on) return;
  defaultDrawing_ = on;
  Invalidate();
}

// This colour is used for the title of the current column and the indicator of the current row, so
// those two cells are repainted rather than the whole grid.
void TQXCustomGrid::SetFixedSelectedColor(TColor color) {
  if (fixedSelectedColor_ == color) return;
  fixedSelectedColor_ = color;
  InvalidateCell(Col(), 0);
  InvalidateCell(0, Row());
}

void TQXCustomGrid::SetSelectedColor(TColor color) {
  if (selectedColor_ == color) return;
  selectedColor_ = color;
  InvalidateRow(Row());
}

void TQXCustomGrid::SetProgressBar(TProgressBar* bar) {
  if (progressBar_ == bar) return;
  // The free notification follows the pointer: the old bar forgets this grid before the new one is
  // registered. Storing a bar without registering would leave the pointer dangling once the bar is
  // destroyed.
  if (progressBar_) progressBar_->RemoveFreeNotification(this);
  progressBar_ = bar;
  if (progressBar_) progressBar_->FreeNotification(this);
}

bool TQXCustomGrid::CanAction(TQXGridActionType type) {
  // The answer starts as yes, and CanActionProc can turn it into a no through the last argument.
  // Callers ask this just before they act, so a refusal leaves the data as it was.
  bool can = true;
  CanActionProc(this, CurrentColumn(), type, can);
  return can;
}

// PaintColumnCell asks this before it gives the focused cell the system highlight colours.
// Answering false would let that cell fall through to the row selection looks.
bool TQXCustomGrid::HighlightSelectedCell(TQXGridColumn*, TGridDrawState) { return true; }

void TQXCustomGrid::FocusColumnIndex(int index) {
  if (!columns_ || index < 0 || index >= columns_->Count()) return;
  // Grid column 0 is the indicator, so a column's index is one less than its grid column: index 0
  // is focused as grid column 1.
  SetCol(index + 1);
}

void TQXCustomGrid::FocusColumn(TQXGridColumn* column) {
  if (column && column->Grid() == this) FocusColumnIndex(column->Index());
}

void TQXCustomGrid::DeleteColumn(TQXGridColumn* column) {
  if (!column || column->Grid() != this) return;
  // The selection holds pointers to columns, so it is emptied before the column is freed. The
  // column is destroyed here, and the caller's pointer must not be used afterwards.
  selectedColumns_->Clear();
  delete column;
}

void TQXCustomGrid::HideSelectedColumns() {
  const int selected = selectedColumns_->Count();
  // With nothing selected, or with as many selected as there are columns, nothing is hidden: 3
  // selected out of 3 leaves the grid as it is, while 2 out of 3 hides two.
  if (selected == 0 || selected >= columns_->Count()) return;
  for (int i = 0; i < selected; ++i) selectedColumns_->Items(i)->SetVisible(false);
  selectedColumns_->Clear();
  // The current column may be among those just hidden, so the focus goes to the first column that
  // is still shown.
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->Visible()) {
      FocusColumnIndex(i);
      break;
    }
  Invalidate();
}

void TQXCustomGrid::ShowAllColumns() {
  for (int i = 0; i < columns_->Count(); ++i)
    if (!columns_->Items(i)->Visible()) columns_->Items(i)->SetVisible(true);
}

// The text the editor starts with, which Ctrl+C also copies. A column with a field reads the
// field, hence the source's current record, and ignores the row argument; the row matters just for
// a column filled through OnPutData. With a value list the result is the list's key for the stored
// value.
std::string TQXCustomGrid::GetEditText(int col, int row) const {
  TQXGridColumn* column = ColumnOf(col);
  if (!column) return {};
  if (column->Field() && column->ValueList()) {
    if (!components::IsFieldReady(column->Field())) return {};
    return column->ValueList()->KeyOfValue(components::GetFieldVariant(column->Field()));
  }
  if (column->Field()) return components::GetFieldText(column->Field(), false);
  if (column->OnPutData) return column->Text(row - FixedRows());
  return {};
}

// The order decides: an ellipsis button wins over whatever the field would suggest, a lookup field
// gets a pick list, and a data field gets one if its column has a value list. Other kinds of
// field, and columns without one, take the base grid's style.
TEditStyle TQXCustomGrid::GetEditStyle(int col, int row) const {
  TQXGridColumn* column = ColumnOf(col);
  if (!column) return TCustomGrid::GetEditStyle(col, row);
  if (column->ButtonStyle() == qcbEllipsis) return esEllipsis;
  components::TQXCustomField* field = column->Field();
  if (!field) return TCustomGrid::GetEditStyle(col, row);
  if (field->FieldKind() == qfkLookup) return esPickList;
  if (field->FieldKind() == qfkData) return column->ValueList() ? esPickList : esSimple;
  return TCustomGrid::GetEditStyle(col, row);
}

void TQXCustomGrid::EditorOff() {
  // In-place editing writes its text back when it is hidden.
  if (EditorMode()) HideEditor();
}

// ---- editing ----------------------------------------------------------------------

bool TQXCustomGrid::CellEditable(bool ignoreColumnReadOnly) const {
  if (readOnly_ || !dataSource_ || dataSource_->GetReadOnly() || !dataSource_->ControlsEnabled()) return false;
  const int dataRow = CurrentDataRow();
  if (dataRow < 0 || dataRow >= static_cast<int>(rows_.size())) return false;
  // Record number 0 marks a row with no record behind it. It is accepted during an insert, when
  // the new record has no number yet.
  if (rows_[static_cast<std::size_t>(dataRow)].RecordNo == 0 && dataSource_->State() != qdsInsert) return false;
  TQXGridColumn* column = CurrentColumn();
  if (!column || (!ignoreColumnReadOnly && column->ReadOnly())) return false;
  // CanAction is not const, since it hands the grid itself to CanActionProc; the cast lets this
  // const test call it.
  auto* self = const_cast<TQXCustomGrid*>(this);
  components::TQXCustomField* field = column->Field();
  if (field) {
    if (!components::IsFieldReady(field) || field->ReadOnly()) return false;
    components::TQXComDataSource* source = field->DataSource();
    if (!components::IsDataSourceActive(source) || source->GetReadOnly() || !self->CanAction(qatEdit)) return false;
    switch (field->FieldKind()) {
      case qfkData: return true;
      // A calculated field stores nothing itself, so it can be edited just when the column has an
      // OnPutData handler.
      case qfkCalculated: return static_cast<bool>(column->OnPutData);
      case qfkLookup: {
        // Editing a lookup means changing the field its result goes to, so that field must exist
        // and be of a kind that can take a value.
        components::TQXCustomField* result = field->ResultField();
        return result && (result->FieldKind() == qfkData || result->FieldKind() == qfkCalculated);
      }
      default: return false;
    }
  }
  // A column without a field depends wholly on its OnPutData handler.
  return SourceOpen() && self->CanAction(qatEdit) && static_cast<bool>(column->OnPutData);
}

bool TQXCustomGrid::CanEditShow() const {
  TQXGridColumn* column = CurrentColumn();
  // A column with a toggle shortcut changes its value through ToggleAutoValue and does not open a
  // text editor.
  if (!column || column->AutoValuesShortCut() != 0) return false;
  return CellEditable(false);
}

void TQXCustomGrid::SetEditText(int, int, const std::string&) {
  // The cell and text arguments are ignored, because the editor posts its own text. If
  // CreateEditor returned another class, the cast would give null and nothing would be posted.
  if (auto* editor = dynamic_cast<TQXGridInplaceEdit*>(InplaceEditor())) editor->PostText();
}

std::string TQXCustomGrid::GetEditMask(int col, int) const {
  TQXGridColumn* column = ColumnOf(col);
  return column && column->Masked() ? column->EditMask() : std::string();
}

int TQXCustomGrid::GetEditLimit() const {
  TQXGridColumn* column = CurrentColumn();
  return column && column->Field() ? column->Field()->MaxLength() : 0;
}

TInplaceEdit* TQXCustomGrid::CreateEditor() { return new TQXGridInplaceEdit(this); }

void TQXCustomGrid::ReloadCurrentRow() {
  // Painting reads the loaded row, not the record, so the row must be loaded again before it is
  // invalidated; a repaint alone could show the old values.
  LoadRow(CurrentDataRow());
  InvalidateRow(Row());
}

void TQXCustomGrid::EditorEscaped() {
  if (!dataSource_) return;
  // startedEdit_ tells that the edit began through this grid. An edit that was already open when
  // the editor appeared is left alone, unless autoSave_ is set.
  if (CanAction(qatCancel) && dataSource_->QueryAction(components::qncCancelled) && (startedEdit_ || autoSave_))
    dataSource_->Cancel();
  // The title and indicator of the current cell are drawn from the source's state, which the
  // cancel may have changed.
  InvalidateCell(Col(), 0);
  InvalidateCell(0, Row());
}

// Writes the next value of a column that switches between fixed values. The field, its source and
// the column must all be writable, and counter and binary types are refused.
void TQXCustomGrid::ToggleAutoValue() {
  TQXGridColumn* column = CurrentColumn();
  if (!column || readOnly_ || column->ReadOnly()) return;
  components::TQXCustomField* field = column->Field();
  if (!components::IsFieldReady(field) || field->ReadOnly()) return;
  components::TQXComDataSource* source = field->DataSource();
  if (!components::IsDataSourceActive(source) || source->GetReadOnly() || source->Empty() ||
      field->FieldKind() != qfkData)
    return;
  const TQXFieldType type = field->FieldType();
  if (IsCounterOrBinaryType(type)) return;
  // A handler replaces the built-in toggle completely, including the transaction and the row
  // reload below, so it must do its own writing and refreshing.
  if (column->OnAutoValuesEdit) {
    column->OnAutoValuesEdit(this);
    return;
  }
  const std::string& items = column->AutoValuesBrowse();
  // The number of semicolons gives the number of states: none or one means two states, two means
  // three with the field also being emptied, and more than two are refused.
  const auto separators = std::count(items.begin(), items.end(), ';');
  if (separators > 2) return;
  auto write = [&](bool on) {
    switch (type) {
      case qftSingle:
      case qftReal48:
      case qftDouble:
      case qftExtended:
      case qftComp: field->SetAsVariant(TVariant(on ? 1.0 : 0.0)); break;
      // Currency is an integer with four implied decimals, so 10000 is the amount 1, matching the
      // 1.0 and 1 written for the other numeric types.
      case qftCurrency: field->SetAsVariant(TVariant::Currency(on ? 10000 : 0)); break;
      case qftBoolean: field->SetAsVariant(TVariant(on)); break;
      case qftByte:
      case qftWord:
      case qftLongWord:
      case qftUInt64:
      case qftShortInt:
      case qftSmallInt:
      case qftLongInt:
      case qftInt64: field->SetAsInteger(on ? 1 : 0); break;
      default: break;
    }
  };
  auto cycle = [&] {
    const int state = column->ToggleState();
    // With two states, toggle state 2 writes the off value and any other state writes the on
    // value, so an empty field never comes back.
    if (separators < 2) {
      write(state != 2);
    } else if (state == 0) {
      write(false);
    } else if (state == 1) {
      write(true);
    } else {
      // With three states, 0 writes off, 1 writes on, and what remains clears the field.
      field->Empty();
    }
  };
  // Inside an open edit the value just joins the pending changes and is posted or cancelled with
  // them. Otherwise the toggle is a complete edit of its own, and the record is posted within one
  // transaction.
  if (Editing(source)) {
    cycle();
  } else {
    components::ExecuteInTransaction(
        source, false,
        [&] {
          source->Edit(false);
          cycle();
          source->Post();
        },
        nullptr, nullptr);
  }
  ReloadCurrentRow();
}

void TQXCustomGrid::DblClick() {
  TCustomGrid::DblClick();
  TQXGridColumn* column = CurrentColumn();
  // CellEditable is asked with the column's read-only flag ignored, since the toggle and the
  // editor each test that flag below.
  if (!column || Col() < FixedCols() || !SourceUsable() || !CellEditable(true) ||
      !dataSource_->QueryAction(components::qncEditStarted))
    return;
  if (!column->AutoValuesBrowse().empty() && column->AutoValuesShortCut() != 0) {
    ToggleAutoValue();
    return;
  }
  if (column->ReadOnly()) return;
  // Read before ShowEditor, so that it records whether the source was already editing when the
  // user double-clicked. Escape relies on it to decide whether the edit may be cancelled.
  startedEdit_ = !Editing(dataSource_);
  ShowEditor();
  if (EditorMode() && InplaceEditor()) InplaceEditor()->SelectAll();
}

// ---- painting ----------------------------------------------------------------------

void TQXCustomGrid::Paint() {
  // MovePage raises paintLock_ while it steps through many rows. Paints that arrive meanwhile are
  // dropped, so whoever raised the lock must invalidate the grid after lowering it.
  if (paintLock_ > 0) return;
  // The selection may have changed since the last paint, so the row remembered by RowSelected is
  // forgotten.
  paintRow_ = -1;
  paintRowSelected_ = false;
  paintEmpty_ = SourceOpen() && dataSource_->Empty();
  if (!painted_) {
    // The flag is set before the calls below, so a paint they cause does not run this first-time
    // setup again. paintEmpty_ is then worked out anew, because fitting the rows and loading the
    // frame can change the answer.
    painted_ = true;
    AdjustRowCount();
    DataSourceNotify(true);
    paintEmpty_ = SourceOpen() && dataSource_->Empty();
  }
  TCustomGrid::Paint();
}

void TQXCustomGrid::FillCell(const TRect& rect, TColor color) {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(color);
  c.FillRect(rect);
}

void TQXCustomGrid::RaisedCell(const TRect& rect, TColor color) {
  FillCell(rect, color);
  if (HasOption(options_, qgFlat)) return;
  // DrawEdge takes a rectangle it may alter, so it gets a copy.
  TRect r = rect;
  Canvas()->DrawEdge(r, BDR_RAISEDINNER, BF_RECT);
}

void TQXCustomGrid::FlatCell(const TRect& rect, TColor color) {
  FillCell(rect.Inflate(GridLineWidth(), GridLineWidth()), color);
}

bool TQXCustomGrid::RowSelected(int dataRow) {
  // The cells of a row are painted one after another, so the last answer is kept and the selection
  // is searched once per row. Code that changes the selection must reset paintRow_, as ToggleRow
  // does, or force a new Paint. A row outside the frame, or with no record, counts as not
  // selected.
  if (paintRow_ != dataRow) {
    paintRow_ = dataRow;
    std::int64_t recNo = dataRow >= 0 && dataRow < static_cast<int>(rows_.size())
                             ? rows_[static_cast<std::size_t>(dataRow)].RecordNo
                             : 0;
    paintRowSelected_ = recNo > 0 && selectedRows_->IsSelected(recNo);
  }
  return paintRowSelected_;
}

// Cells are settled from the outside in: rows past the loaded frame, a grid without columns,
// titles, the indicator, rows without a record, and last the data cells. The later steps index
// rows_ directly and depend on the range test at the top.
void TQXCustomGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  TCanvas& c = *Canvas();
  const int fixedRows = FixedRows();
  const int dataRow = row - fixedRows;
  // The grid leaves every cell to this: one without a row or a column
  // takes the grid's colour.
  if (row >= fixedRows && dataRow >= static_cast<int>(rows_.size()) && !Designing()) {
    FillCell(rect, Color());
    return;
  }
  if (!columns_ || columns_->Count() == 0) {
    FillCell(dataRow > 0 ? rect.Inflate(GridLineWidth(), GridLineWidth()) : rect, backgroundColor_);
    return;
  }
  if (row < fixedRows) {
    if (col == 0)
      RaisedCell(rect, FixedColor());
    else
      PaintTitle(col, rect);
    return;
  }
  if (col == 0) {
    PaintIndicator(dataRow, rect);
    return;
  }
  TQXGridColumn* column = ColumnOf(col);
  if (!column) {
    FillCell(rect, Color());
    return;
  }
  const bool current = dataRow == CurrentDataRow();
  // Row select makes the base grid's state too narrow, so the whole current row is marked as
  // selected here.
  if (current && HasOption(options_, qgRowSelect)) state |= gdSelected;
  c.Brush()->SetColor(column->Color());
  c.Font()->Assign(*column->Font());
  // A row without a record is plain background. The current row is let through, because during an
  // insert the new record stands there with number 0.
  if (rows_[static_cast<std::size_t>(dataRow)].RecordNo == 0 && !current) {
    FlatCell(rect, backgroundColor_);
    return;
  }
  if (!defaultDrawing_ && OnDrawColumnCell) {
    // drawingColumn_ is set just while the handler runs, and DefaultDrawColumnCell does nothing
    // without it. It is cleared on an exception too, so a later call from outside a handler cannot
    // paint with a stale column.
    drawingColumn_ = column;
    try {
      OnDrawColumnCell(this, rect, dataRow, column, state, rows_[static_cast<std::size_t>(dataRow)].Object);
    } catch (...) {
      drawingColumn_ = nullptr;
      throw;
    }
    drawingColumn_ = nullptr;
    return;
  }
  PaintColumnCell(column, rect, dataRow, state, false);
}

void TQXCustomGrid::DefaultDrawColumnCell(const TRect& rect, int dataIndex, TGridDrawState state) {
  if (drawingColumn_) PaintColumnCell(drawingColumn_, rect, dataIndex, state, true);
}

void TQXCustomGrid::PaintColumnCell(TQXGridColumn* column, const TRect& rect, int dataRow, TGridDrawState state,
                                    bool keepFontColor) {
  // A column with its own drawing switched off gets an empty cell here, even when the handler asks
  // for the default drawing.
  if (!column->DefaultDrawing()) {
    FillCell(rect, Color());
    return;
  }
  TCanvas& c = *Canvas();
  // Through DefaultDrawColumnCell the handler's canvas stands: the cell
  // painting set the column's font and brush before the handler ran, and
  // what the handler changed (a row's colour, bold, background) is kept
  // unless a selection look replaces it.
  if (!keepFontColor) {
    c.Font()->Assign(*column->Font());
    c.Brush()->SetColor(column->Color());
  }
  c.Brush()->SetStyle(bsSolid);
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  if (paintEmpty_) {
    // No record to show: the row is background like the rows below it,
    // the lines around its cells too.
    FlatCell(rect, backgroundColor_);
    return;
  }
  const bool rowSelect = HasOption(options_, qgRowSelect) && dataRow == CurrentDataRow();
  const bool selectedRow = RowSelected(dataRow);
  // The background always gives way to the selection colour, but a font colour set by the owner
  // drawing handler is kept. Otherwise the text takes a colour that contrasts with the selection.
  auto selectedLook = [&] {
    c.Brush()->SetColor(selectedColor_);
    if (!keepFontColor) c.Font()->SetColor(static_cast<TColor>(ContrastTextColor(selectedColor_)));
  };
  // The first match wins. The focused cell takes the system highlight and overrides even a
  // handler's font colour; the other cases share the selection look. A selected cell needs a
  // reason to show it: the always-show option, row select on the current row, or membership in the
  // multi-selection.
  if ((state & gdFocused) && HighlightSelectedCell(column, state)) {
    c.Brush()->SetColor(clHighlight);
    c.Font()->SetColor(clHighlightText);
  } else if ((state & gdSelected) &&
             (HasOption(options_, qgAlwaysShowSelection) || rowSelect || selectedRow)) {
    selectedLook();
  } else if ((state & gdFixed) && (rowSelect || selectedRow)) {
    selectedLook();
  } else if (state == 0 && (rowSelect || selectedRow)) {
    selectedLook();
  }
  c.FillRect(rect);
  const std::string& text = column->Text(dataRow);
  // Text starts 3 pixels in from the left, or ends 2 pixels before the right edge. In a cell from
  // 0 to 100, text 30 wide starts at 3, at 68 when right-aligned and at 35 when centred.
  int x = rect.Left + 1 + 2;
  if (column->Alignment() == platform::taRightJustify)
    x = rect.Right - c.TextWidth(text) - 4 + 2;
  else if (column->Alignment() == platform::taCenter)
    x = rect.Left + (rect.Width() - c.TextWidth(text)) / 2 - 2 + 2;
  // Text wider than the cell is cut at its end, whatever the alignment: 130 pixels in that same
  // cell, right-aligned, would start at -32 and is moved to 0.
  x = std::max(x, rect.Left);
  const int y = rect.Top + (rect.Height() - column->RowHeight()) / 2 + 2;
  // The cell is already filled, so the text is drawn with a clear brush; the solid style is
  // restored for the cells that follow.
  c.Brush()->SetStyle(bsClear);
  c.TextRect(rect, x, y, text);
  c.Brush()->SetStyle(bsSolid);
  if (state & gdFocused) c.DrawFocusRect(rect);
}

void TQXCustomGrid::PaintTitle(int col, const TRect& rect) {
  TQXGridColumn* column = ColumnOf(col);
  if (!column) {
    RaisedCell(rect, FixedColor());
    return;
  }
  TQXGridColumnTitle* title = column->Title();
  // The title of the current column is highlighted while the source is open, selection showing is
  // on, and the grid either has the focus or always shows its selection. DoEnter and DoExit
  // repaint it for that reason.
  const bool highlight = col == Col() && SourceOpen() &&
                         (HasOption(options_, qgAlwaysShowSelection) || Focused()) &&
                         HasOption(options_, qgShowSelection);
  RaisedCell(rect, highlight ? fixedSelectedColor_ : title->Color());
  TCanvas& c = *Canvas();
  c.Font()->Assign(*title->Font());
  if (highlight) c.Font()->SetColor(static_cast<TColor>(ContrastTextColor(fixedSelectedColor_)));
  c.Brush()->SetStyle(bsClear);
  TRect inner = rect.Inflate(-1, -1);
  int y = inner.Top + 1;
  for (const std::string& line : title->Lines()) {
    const int width = c.TextWidth(line);
    int x = inner.Left + 3;
    if (title->Alignment() == platform::taRightJustify)
      x = inner.Right - width - 2;
    else if (title->Alignment() == platform::taCenter)
      x = inner.Left + (inner.Width() - width) / 2;
    x = std::max(x, rect.Left);
    c.TextRect(inner, x, y, line);
    y += title->LineHeight();
  }
  c.Brush()->SetStyle(bsSolid);
  // The inversion comes last, so it covers background and text alike and shows a selected column
  // on top of any title colour.
  if (selectedColumns_->IndexOf(column) >= 0) c.InvertRect(rect);
}

void TQXCustomGrid::PaintIndicator(int dataRow, const TRect& rect) {
  const bool open = SourceOpen();
  const bool empty = paintEmpty_;
  const bool current = dataRow == CurrentDataRow();
  const std::int64_t recNo = rows_[static_cast<std::size_t>(dataRow)].RecordNo;
  const std::uint8_t state = open ? dataSource_->State() : 0;
  const bool highlight = open && (HasOption(options_, qgAlwaysShowSelection) || Focused());
  if (current) {
    // The current row looks raised like a button, except where an open source with records has
    // none in this row and no insert is running; then it is flat like the unused rows.
    const bool raised = !(open && !empty && recNo == 0 && state != qdsInsert);
    TColor color = highlight && HasOption(options_, qgShowSelection) ? fixedSelectedColor_
                   : raised                                          ? FixedColor()
                                                                     : backgroundColor_;
    if (raised)
      RaisedCell(rect, color);
    else
      FlatCell(rect, color);
  } else if (recNo > 0) {
    RaisedCell(rect, FixedColor());
  } else {
    FlatCell(rect, backgroundColor_);
  }
  const bool selected = RowSelected(dataRow);
  const bool multi = HasOption(options_, qgMultiSelectRows);
  // The glyphs by index are: 0 the current row, 1 edit, 2 insert, 3 the current row when selected,
  // 4 another selected row. Edit and insert take precedence over the selection mark, and in any
  // other state the current row gets no glyph.
  int image = -1;
  if (open && !empty) {
    if (current) {
      if (state == qdsEdit)
        image = 1;
      else if (state == qdsInsert)
        image = 2;
      else if (state == qdsBrowse)
        image = multi && selected ? 3 : 0;
    } else if (multi && selected) {
      image = 4;
    }
  }
  if (image < 0) return;
  TImageList& glyphs = GridIndicatorGlyphs();
  glyphs.Draw(*Canvas(), rect.Left + (rect.Width() - glyphs.Width()) / 2,
              rect.Top + (rect.Height() - glyphs.Height()) / 2, image);
}

// ---- selection ---------------------------------------------------------------------

void TQXCustomGrid::ToggleRow(int dataRow) {
  if (dataRow < 0 || dataRow >= static_cast<int>(rows_.size())) return;
  const std::int64_t recNo = rows_[static_cast<std::size_t>(dataRow)].RecordNo;
  // Unused rows and a record still being inserted have no number that could be remembered, so they
  // cannot be selected.
  if (recNo <= 0) return;
  selectedRows_->Toggle(recNo);
  // StepRow and MouseDown read this count to tell the first toggle of a run from the later ones.
  // Resetting paintRow_ makes the next paint look up the new selection.
  ++toggles_;
  paintRow_ = -1;
  InvalidateRow(dataRow + FixedRows());
}

// Moves one record and adjusts the multi-selection on the way. Success is judged by the record
// number changing, so a step at either end of the data returns false. The source must be usable;
// callers check that.
bool TQXCustomGrid::StepRow(bool down, TShiftState shift) {
  const std::int64_t before = dataSource_->RecordNo();
  auto move = [&] {
    if (down)
      dataSource_->Next();
    else
      dataSource_->Prior();
    return dataSource_->RecordNo() != before;
  };
  if (!HasOption(options_, qgMultiSelectRows)) return move();
  if (shift & ssShift) {
    const int direction = down ? 1 : -1;
    // Turning round starts a new run. With records 5 to 7 selected downwards, a Shift+Up from 7
    // finds 7 selected, drops it and moves to 6, which stays selected.
    if (direction != lastShiftDirection_) {
      toggles_ = 0;
      lastShiftDirection_ = direction;
    }
    bool moved = false;
    if (toggles_ == 0) {
      // The first step of a run also treats the record being left. Starting on 5, not selected,
      // Shift+Down selects 5 and 6. If 5 was selected, it is dropped and 6 is left untouched,
      // which makes the count 1 rather than 2.
      const bool wasSelected = selectedRows_->IsSelected(before);
      ToggleRow(CurrentDataRow());
      moved = move();
      if (!wasSelected && moved) ToggleRow(CurrentDataRow());
    } else if (toggles_ == 1) {
      // A count of 1 means that the previous step left the row it arrived on untouched, so this
      // step toggles that row before moving and the new one after.
      ToggleRow(CurrentDataRow());
      moved = move();
      if (moved) ToggleRow(CurrentDataRow());
    } else {
      // Later in a run the row being left is already settled, and just the row reached is toggled.
      moved = move();
      if (moved) ToggleRow(CurrentDataRow());
    }
    return moved;
  }
  // Ctrl toggles the row being left and not the one arrived at.
  if (shift & ssCtrl) ToggleRow(CurrentDataRow());
  return move();
}

bool TQXCustomGrid::MoveRow(bool down) {
  if (!SourceUsable()) return false;
  // The row is noted before the step, because the move's notification can change it. DoOutOfFrame
  // is told when the step began on the first or last filled row, even if the source had no further
  // record.
  const int before = CurrentDataRow();
  const bool changed = StepRow(down, shift_);
  if (!down && before == 0)
    DoOutOfFrame(qgnUp);
  else if (down && before == LastFilledRow())
    DoOutOfFrame(qgnDown);
  return changed;
}

bool TQXCustomGrid::MovePage(bool down) {
  if (!SourceUsable()) return false;
  // A page is as many records as the frame has rows, and at least one, so that a grid with no
  // loaded rows still moves.
  const std::int64_t page = std::max<std::int64_t>(1, static_cast<std::int64_t>(rows_.size()));
  std::int64_t moved = 0;
  if (HasOption(options_, qgMultiSelectRows) && (shift_ & ssShift)) {
    // Extending the selection needs each record on the way to be toggled, so the page is walked
    // step by step with painting held back. The lock is lowered on an exception too; left raised,
    // it would stop the grid from painting for good.
    ++paintLock_;
    try {
      while (moved < page && !(down ? dataSource_->Eof() : dataSource_->Bof())) {
        if (!StepRow(down, shift_)) break;
        ++moved;
      }
    } catch (...) {
      --paintLock_;
      Invalidate();
      throw;
    }
    --paintLock_;
    Invalidate();
  } else {
    moved = dataSource_->MoveBy(down ? page : -page);
    if (moved < 0) moved = -moved;
  }
  DoOutOfFrame(down ? qgnNext : qgnPrior);
  // True means that a whole page was covered. With 20 rows and 7 records left the source moves by
  // 7 and the answer is false.
  return moved == page;
}

void TQXCustomGrid::SelectToAnchor() {
  const std::int64_t anchor = selectedRows_->Anchor();
  if (anchor == 0 || !SourceUsable()) return;
  // The sign of the anchor holds the direction to walk. Alt+Down on record 12 stores 12, and
  // Ctrl+S further down walks back to it; Alt+Up stores -12, and Ctrl+S further up walks forward
  // to it.
  const bool backwards = anchor > 0;
  const std::int64_t target = backwards ? anchor : -anchor;
  if (progressBar_) {
    progressBar_->SetMin(0);
    // The bar counts in int while record counts are 64-bit, so the maximum is capped at the
    // largest int.
    progressBar_->SetMax(static_cast<int>(std::min<std::int64_t>(dataSource_->RecordCount(), 2147483647)));
    progressBar_->SetPosition(0);
  }
  Suspended(
      [&] {
        for (;;) {
          const std::int64_t recNo = dataSource_->RecordNo();
          // The record is added before the test, so both ends of the range are selected. If the
          // anchor is never met, because it lies the other way or is filtered out, the walk ends
          // where the source can move no further.
          selectedRows_->Add(recNo);
          if (progressBar_) progressBar_->StepBy(1);
          if (recNo == target) break;
          if (dataSource_->MoveBy(backwards ? -1 : 1) == 0) break;
        }
      },
      true);
  // An anchor serves once; another range needs a new Alt+Up or Alt+Down.
  selectedRows_->SetAnchor(0);
  if (progressBar_) progressBar_->SetPosition(0);
  Invalidate();
}

bool TQXCustomGrid::Confirm(const char* question) const {
  Application& app = Application::Instance();
  // Any answer other than OK, including closing the box, counts as no.
  return app.MessageBox(question, app.Title(), MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

void TQXCustomGrid::DeleteSelection(bool recall) {
  // One action, the one the user confirmed, for every selected record: a
  // record already in that state is left alone, and a record that can no
  // longer be reached (gone, or filtered away) is skipped rather than
  // acting on whatever record the source stands on instead.
  std::vector<std::int64_t> records;
  // The numbers are copied first, so the loop does not depend on a selection that may change while
  // records are deleted.
  for (int i = 0; i < selectedRows_->Count(); ++i) records.push_back(selectedRows_->Items(i));
  if (progressBar_) {
    progressBar_->SetMin(0);
    progressBar_->SetMax(static_cast<int>(records.size()));
    progressBar_->SetPosition(0);
  }
  // Runs after success and after a failure alike: the selection is dropped and the bar goes back
  // to 0 even when a record could not be deleted.
  auto finish = [&] {
    selectedRows_->Clear();
    if (progressBar_) progressBar_->SetPosition(0);
  };
  try {
    Suspended(
        [&] {
          for (std::int64_t recNo : records) {
            if (dataSource_->RecordExists(recNo)) {
              dataSource_->GotoRecordNo(recNo);
              // Recall applies to records marked as deleted and delete to those that are not, so
              // comparing the mark with the wanted action leaves out records already in the right
              // state.
              if (dataSource_->RecordNo() == recNo && dataSource_->RecordDeleted() == recall) {
                if (recall)
                  dataSource_->Recall();
                else
                  dataSource_->Delete();
              }
            }
            if (progressBar_) progressBar_->StepBy(1);
          }
        },
        true);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TQXCustomGrid::DeleteRecords() {
  if (readOnly_ || !SourceUsable() || dataSource_->Empty() || dataSource_->GetReadOnly() || EditorMode()) return;
  // The current record alone chooses the action for the whole selection. If it is deleted and
  // three records are selected, one of them deleted, that one is recalled and the other two are
  // left alone.
  const bool recall = dataSource_->RecordDeleted();
  if (!CanAction(recall ? qatRecall : qatDelete)) return;
  const bool many = selectedRows_->Count() > 0;
  if (HasOption(options_, qgConfirmDelete)) {
    const char* question = many ? (recall ? kRecallSelectedQuestion : kDeleteSelectedQuestion)
                                : (recall ? kRecallRecordQuestion : kDeleteRecordQuestion);
    if (!Confirm(question)) return;
  }
  // The whole selection is handled within one ExecuteInTransaction call. Permission and
  // confirmation are settled before it, so no question is asked while it runs.
  components::ExecuteInTransaction(
      dataSource_, false,
      [&] {
        if (many)
          DeleteSelection(recall);
        else if (recall)
          dataSource_->Recall();
        else
          dataSource_->Delete();
      },
      nullptr, nullptr);
  Invalidate();
}

// ---- keyboard ----------------------------------------------------------------------

bool TQXCustomGrid::MoveColumnTo(int fromCol, int toCol) {
  if (fromCol == toCol || !ColumnOf(fromCol) || !ColumnOf(toCol)) return false;
  if (!CanColumnAction(ColumnOf(fromCol), qctMove)) return false;
  // Cleared once the move is allowed, so a refused move keeps the column selection. EndColumnDrag
  // does the same for moves by mouse.
  selectedColumns_->Clear();
  MoveColumn(fromCol, toCol);
  return true;
}

void TQXCustomGrid::KeyDown(std::uint16_t& key, TShiftState shift) {
  // Kept for the moves made later by MoveRow, MovePage and KeyPress, which get no modifier state
  // of their own.
  shift_ = shift & (ssShift | ssCtrl | ssAlt);
  if (key == VK_SHIFT) toggles_ = 0;
  // This goes to TCustomControl, past TCustomGrid, so the base grid does not act on keys that are
  // handled here. A key set to 0 on the way counts as used.
  TCustomControl::KeyDown(key, shift);
  if (key == 0 || !SourceUsable()) return;
  const bool ctrl = shift & ssCtrl, alt = shift & ssAlt, shifted = shift & ssShift;
  TQXGridColumn* column = CurrentColumn();
  // The next (step 1) or previous (-1) shown column from a grid column.
  auto visibleCol = [&](int from, int step) {
    for (int c = from; c >= FixedCols() && c < ColCount(); c += step)
      if (ColWidths(c) > 0) return c;
    return -1;
  };
  // The branches clear key to mark it as used, so the tests after that need this copy.
  const std::uint16_t pressed = key;
  if (column && column->AutoValuesShortCut() != 0 && !column->AutoValuesBrowse().empty() &&
      ShortCut(key, shift & (ssShift | ssCtrl | ssAlt)) == column->AutoValuesShortCut()) {
    if (CellEditable(true) && dataSource_->QueryAction(components::qncEditStarted)) {
      key = 0;
      // The same keystroke may still arrive in KeyPress as a character, for example when the
      // shortcut is the space bar; it is dropped there so it does not open the editor.
      dropNextChar_ = true;
      ToggleAutoValue();
      return;
    }
  }
  switch (pressed) {
    case VK_RETURN:
      key = 0;
      if (!dataSource_->QueryAction(components::qncEditStarted)) return;
      if (column && column->AutoValuesShortCut() != 0) return;
      if (shifted || alt) return;
      // With autoSave_ on, Ctrl+Enter posts nothing here and keeps the selections; it just notes
      // whether an edit was already open.
      if (ctrl && autoSave_) {
        if (!EditorMode()) startedEdit_ = !Editing(dataSource_);
      } else if (ctrl) {
        // A post that fails leaves the record in edit with the user's
        // changes; the error goes to the caller and nothing is dropped.
        if (CanAction(qatPost) && dataSource_->QueryAction(components::qncKeyPosted) && Editing(dataSource_))
          components::ExecuteInTransaction(dataSource_, false, [&] { dataSource_->Post(); }, nullptr, nullptr);
        selectedRows_->Clear();
        selectedColumns_->Clear();
        Invalidate();
      } else if (!EditorMode()) {
        startedEdit_ = !Editing(dataSource_);
        ShowEditor();
      }
      return;
    case VK_ESCAPE:
      key = 0;
      if (EditorMode()) {
        // Hiding comes first because it can write the editor's text into the record; the cancel
        // after it then discards that text together with the other changes.
        HideEditor();
        if (CanAction(qatCancel) && dataSource_->QueryAction(components::qncCancelled) && (startedEdit_ || autoSave_))
          dataSource_->Cancel();
        InvalidateCell(Col(), 0);
        InvalidateCell(0, Row());
      } else {
        // With no editor open, Escape cancels an edit however it began, without looking at
        // startedEdit_, and also drops both selections.
        if (CanAction(qatCancel) && dataSource_->QueryAction(components::qncCancelled) && Editing(dataSource_))
          dataSource_->Cancel();
        selectedRows_->Clear();
        selectedColumns_->Clear();
        Invalidate();
      }
      return;
    case VK_PRIOR:
    case VK_NEXT: {
      key = 0;
      // The editor is closed before the source moves, so its text goes to the record it was typed
      // for.
      EditorOff();
      const bool down = pressed == VK_NEXT;
      if (ctrl) {
        const int cur = CurrentDataRow();
        if (!down && cur > 0) {
          // Ctrl+Page keys stay within the frame. The target row is made current first and the
          // source follows by the same distance: from row 2 with the last filled row 9, the source
          // moves by 7.
          SetCurrentDataRow(0);
          dataSource_->MoveBy(-cur);
        } else if (down) {
          const int last = LastFilledRow();
          if (cur < last && !dataSource_->Eof()) {
            SetCurrentDataRow(last);
            dataSource_->MoveBy(last - cur);
          }
        }
      } else if (MovePage(down)) {
        Invalidate();
      }
      return;
    }
    case VK_END:
    case VK_HOME:
      key = 0;
      if (ctrl) {
        if (pressed == VK_END)
          dataSource_->Last();
        else
          dataSource_->First();
      } else {
        int c = pressed == VK_END ? visibleCol(ColCount() - 1, -1) : visibleCol(FixedCols(), 1);
        if (c >= 0) SetCol(c);
      }
      return;
    case VK_LEFT:
    case VK_RIGHT: {
      key = 0;
      const int step = pressed == VK_RIGHT ? 1 : -1;
      if (ctrl) {
        // Ctrl+Left and Ctrl+Right go to the first and last shown column now in view. With LeftCol
        // at 3 and 5 columns visible, Ctrl+Right starts at column 7 and looks back from there.
        int c = step < 0 ? visibleCol(LeftCol(), 1) : visibleCol(LeftCol() + std::max(0, VisibleColCount() - 1), -1);
        if (c >= 0) SetCol(c);
      } else if (shifted) {
        // Shift moves the column itself to the place of the next shown one, so hidden columns
        // between them do not cost extra key presses.
        int c = visibleCol(Col() + step, step);
        if (c >= 0) MoveColumnTo(Col(), c);
      } else {
        int c = visibleCol(Col() + step, step);
        if (c >= 0) SetCol(c);
      }
      return;
    }
    case VK_UP:
    case VK_DOWN:
      key = 0;
      EditorOff();
      if (alt) {
        if (HasOption(options_, qgMultiSelectRows)) {
          const std::int64_t recNo = dataSource_->RecordNo();
          // The sign keeps the direction for SelectToAnchor: negative for Alt+Up, positive for
          // Alt+Down.
          selectedRows_->SetAnchor(pressed == VK_UP ? -recNo : recNo);
        }
      } else {
        MoveRow(pressed == VK_DOWN);
      }
      return;
    case VK_INSERT:
      if (!ctrl) return;
      key = 0;
      if (readOnly_ || dataSource_->GetReadOnly() || Editing(dataSource_)) return;
      if (CanAction(qatInsert)) {
        // The grid starts this insert itself, so a later Escape in the editor is allowed to cancel
        // it.
        startedEdit_ = true;
        selectedRows_->Clear();
        selectedColumns_->Clear();
        dataSource_->Append(false);
      }
      return;
    case VK_DELETE:
      if (!ctrl) return;
      key = 0;
      DeleteRecords();
      return;
    case '1':
      if (!ctrl) return;
      key = 0;
      // Ctrl+1 brings the current column to the first place after the fixed ones. With 2 fixed
      // columns that is index 2, grid column 3; a column already there stays.
      if (column && column->Index() != fixedColumns_) {
        if (MoveColumnTo(Col(), fixedColumns_ + 1)) SetCol(fixedColumns_ + 1);
      }
      return;
    case 'C':
      if (!ctrl) return;
      key = 0;
      Clipboard().SetAsText(GetEditText(Col(), Row()));
      return;
    case 'R':
      if (!ctrl) return;
      key = 0;
      selectedRows_->Clear();
      // Refresh is used when no frame size is set or when it already matches the rows that fit.
      // Otherwise the frame size is brought in line with those rows instead.
      if (dataSource_->FrameSize() <= 0 || GetPageDataRowCount() == dataSource_->FrameSize())
        dataSource_->Refresh();
      else
        dataSource_->SetFrameSize(GetPageDataRowCount());
      Invalidate();
      return;
    case 'S':
      if (!ctrl) return;
      key = 0;
      if (HasOption(options_, qgMultiSelectRows)) SelectToAnchor();
      return;
    case VK_F2:
      key = 0;
      if (readOnly_ || dataSource_->Empty() || dataSource_->GetReadOnly()) return;
      if (CanAction(qatEdit) && dataSource_->QueryAction(components::qncEditStarted) &&
          !(column && column->AutoValuesShortCut() != 0)) {
        startedEdit_ = !Editing(dataSource_);
        ShowEditor();
      }
      return;
    default: return;
  }
}

void TQXCustomGrid::KeyUp(std::uint16_t& key, TShiftState shift) {
  // Letting go of Shift ends the run, so the next Shift step treats its starting record as a first
  // one again.
  if (key == VK_SHIFT) toggles_ = 0;
  shift_ = shift & (ssShift | ssCtrl | ssAlt);
  TCustomGrid::KeyUp(key, shift);
}

void TQXCustomGrid::KeyPress(char& key) {
  if (dropNextChar_) {
    dropNextChar_ = false;
    key = 0;
    return;
  }
  // Where char is signed, a byte such as 0xE9 would be -23 and pass for a control character; the
  // unsigned copy prevents that.
  const unsigned char c = static_cast<unsigned char>(key);
  // KeyPress gets no modifiers, so Ctrl and Alt are taken from the state KeyDown stored. While the
  // editor is open, characters are not handled here.
  if (c < ' ' || (shift_ & (ssCtrl | ssAlt)) || !SourceOpen() || columns_->Count() == 0 || EditorMode()) {
    TCustomControl::KeyPress(key);
    return;
  }
  // The base class sees the character first, and a handler that sets it to 0 keeps the editor
  // closed.
  TCustomControl::KeyPress(key);
  if (key == 0) return;
  // A character the cell's field accepts opens the editor with it.
  TQXGridColumn* column = CurrentColumn();
  if (!column || readOnly_ || column->ReadOnly()) return;
  components::TQXCustomField* field = column->Field();
  bool open = false;
  if (field) {
    open = !field->ReadOnly() && field->DataSource() && !field->DataSource()->GetReadOnly() &&
           field->IsValidChar(key) && CanAction(qatEdit) && dataSource_->QueryAction(components::qncEditStarted);
  } else if (column->OnPutData) {
    open = CanAction(qatEdit);
  }
  if (!open) return;
  const char typed = key;
  // The character is used up from here on, so if the editor then refuses to open, it is lost
  // rather than handled twice.
  key = 0;
  const bool wasEditing = Editing(dataSource_);
  ShowEditor();
  if (!EditorMode() || !InplaceEditor()) return;
  startedEdit_ = !wasEditing;
  // Selecting everything makes the typed character replace the old text: typing 5 in a cell
  // holding 120 leaves 5.
  InplaceEditor()->SelectAll();
  InplaceEditor()->SetSelText(std::string(1, typed));
}

// ---- mouse ---------------------------------------------------------------------------

bool TQXCustomGrid::SelectCell(int col, int row) {
  if (!TCustomGrid::SelectCell(col, row)) return false;
  // While internalMove_ is set, the cell may change without repainting or column events.
  if (internalMove_) return true;
  previousRow_ = CurrentDataRow();
  if (HasOption(options_, qgShowSelection)) {
    // Col() and Row() still give the old cell here, so both the cell being left and the one being
    // entered get their title and indicator repainted.
    InvalidateCell(Col(), 0);
    InvalidateCell(col, 0);
    InvalidateCell(0, Row());
    InvalidateCell(0, row);
  }
  TQXGridColumn* current = CurrentColumn();
  if (current) OnColExit(this, current);
  if (col != Col()) {
    if (TQXGridColumn* next = ColumnOf(col)) OnColEnter(this, next);
  }
  return true;
}

void TQXCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  shift_ = shift & (ssShift | ssCtrl | ssAlt);
  if (button != TMouseButton::mbLeft || (shift & ssDouble) || Designing()) {
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  if (!SourceUsable() || columns_->Count() == 0) {
    TCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  const int fixedRows = FixedRows();
  const bool ctrl = shift & ssCtrl;
  // Titles of the fixed columns and the sizing border go to the base grid
  // (sizing); so does a title of a scrolled column (moving), unless Ctrl
  // selects the column.
  if (ColumnSizingAt(x, y) >= 0 || (row >= 0 && row < fixedRows && col < FixedCols())) {
    TCustomGrid::MouseDown(button, shift, x, y);
    return;
  }
  if (row >= 0 && row < fixedRows) {
    TQXGridColumn* column = ColumnOf(col);
    if (ctrl && column && HasOption(options_, qgMultiSelectCols)) {
      if (CanFocus() && !Focused()) SetFocus();
      if (selectedColumns_->IndexOf(column) >= 0)
        selectedColumns_->Remove(column);
      else
        selectedColumns_->Add(column);
      Invalidate();
      TCustomControl::MouseDown(button, shift, x, y);
      return;
    }
    TCustomGrid::MouseDown(button, shift, x, y);
    return;
  }
  TCustomControl::MouseDown(button, shift, x, y);
  if (CanFocus() && !Focused()) SetFocus();
  // A click outside the cells gives the grid the focus and does nothing more.
  if (col < 0 || row < 0) return;
  const int dataRow = row - fixedRows;
  const int last = LastFilledRow();
  if (dataRow > last) {
    // Rows below the last filled one do not react, except the first row while a record is being
    // inserted into a frame that has no filled row.
    if (!(dataSource_->State() == qdsInsert && last < 0 && dataRow == 0)) return;
  }
  const int previous = CurrentDataRow();
  // The clicked row becomes current before the source moves, so that the
  // frame keeps its place: the move's notification refills it around the
  // record in that row.
  if (col >= FixedCols()) {
    // For the current row and its direct neighbours SetRow is skipped, and the source's move below
    // brings the cursor there.
    if (dataRow != previous - 1 && dataRow != previous + 1 && dataRow != previous) SetRow(row);
    SetCol(col);
  } else if (dataRow != previous - 1 && dataRow != previous + 1 && dataRow != previous) {
    SetRow(row);
  }
  SetTopRow(fixedRows);
  EditorOff();
  // Read before the move, because the notification can refill rows_ and put another record in that
  // place.
  const std::int64_t previousRecord =
      previous >= 0 && previous < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(previous)].RecordNo
                                                                 : 0;
  // The distance between the rows is also the distance between the records: from row 3 to row 7
  // the source moves by 4.
  const std::int64_t moved = dataRow != previous ? dataSource_->MoveBy(dataRow - previous) : 0;
  if (HasOption(options_, qgMultiSelectRows)) {
    if (ctrl || col == 0) {
      // The first Ctrl+click of a run also takes in the record it leaves. After a plain click on
      // record 3, Ctrl+click on 6 selects both. It is toggled by number, as its row may have
      // changed.
      if (moved != 0 && toggles_ == 0 && ctrl && previousRecord > 0) {
        selectedRows_->Toggle(previousRecord);
        ++toggles_;
      }
      ToggleRow(CurrentDataRow());
      if (moved == 0) InvalidateRow(Row());
    } else {
      // A plain click drops the multi-selection, and the whole grid is repainted just when there
      // was one to remove.
      if (selectedRows_->Count() > 0) Invalidate();
      selectedRows_->Clear();
    }
  }
}

void TQXCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  if (!(shift & (ssLeft | ssRight | ssMiddle))) {
    TQXGridColumn* column = row >= 0 && row < FixedRows() ? ColumnOf(col) : nullptr;
    if (column && HasOption(options_, qgTitles)) {
      // A title cut by its column shows its whole text as the hint when it
      // has none of its own (the text starts 4 pixels in, 1 is left free at
      // the right, as PaintTitle draws it).
      const TQXGridColumnTitle* title = column->Title();
      std::string hint = title->Hint();
      // With text 60 pixels wide, a title cell needs 65; at 64 the lines are joined with spaces
      // into the hint.
      if (hint.empty() && title->TextWidth() + 5 > CellRect(col, row).Width()) {
        for (const std::string& line : title->Lines())
          if (!line.empty()) hint += (hint.empty() ? "" : " ") + line;
      }
      SetHint(hint);
    }
  }
  // No range selection by dragging over the data.
  if (GridState() == TGridState::gsNormal && (shift & ssLeft) && row >= FixedRows()) {
    TCustomControl::MouseMove(shift, x, y);
    return;
  }
  TCustomGrid::MouseMove(shift, x, y);
}

void TQXCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Read before the base class ends a sizing or moving of columns, so that letting go of the
  // button after one is not reported as a click.
  const bool busy = GridState() != TGridState::gsNormal;
  TCustomGrid::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft || busy) return;
  int col = -1, row = -1;
  // The corner above the indicator belongs to no row and no column and reports no click.
  if (!MouseToCell(x, y, col, row) || (col == 0 && row < FixedRows())) return;
  if (col == 0)
    OnIndicatorClick(this);
  else if (row < FixedRows())
    OnTitleClick(this, ColumnOf(col));
  else
    OnCellClick(this, ColumnOf(col));
}

bool TQXCustomGrid::DoMouseWheelDown(TShiftState shift, TPoint mousePos) {
  // The wheel counts as handled even when nothing can move, so it is not passed on at the end of
  // the data or while a drop-down is open.
  if (dropDownOpen_ || !SourceUsable() || dataSource_->Eof()) return true;
  if (TCustomControl::DoMouseWheelDown(shift, mousePos)) return true;
  EditorOff();
  MoveRow(true);
  return true;
}

bool TQXCustomGrid::DoMouseWheelUp(TShiftState shift, TPoint mousePos) {
  if (dropDownOpen_ || !SourceUsable() || dataSource_->Bof()) return true;
  if (TCustomControl::DoMouseWheelUp(shift, mousePos)) return true;
  EditorOff();
  MoveRow(false);
  return true;
}

void TQXCustomGrid::VerticalScroll(TScrollCode code, int position) {
  if (!SourceUsable()) return;
  EditorOff();
  switch (code) {
    case TScrollCode::scLineUp: MoveRow(false); break;
    case TScrollCode::scLineDown: MoveRow(true); break;
    case TScrollCode::scPageUp: MovePage(false); break;
    case TScrollCode::scPageDown: MovePage(true); break;
    case TScrollCode::scTop: dataSource_->First(); break;
    case TScrollCode::scBottom: dataSource_->Last(); break;
    // The thumb does not give a record position. 0 or less is the first record, 1 a page up, 3 a
    // page down, 4 or more the last record, and 2, the middle, moves nothing.
    case TScrollCode::scPosition:
    case TScrollCode::scTrack:
      if (position <= 0)
        dataSource_->First();
      else if (position == 1)
        MovePage(false);
      else if (position == 3)
        MovePage(true);
      else if (position >= 4)
        dataSource_->Last();
      break;
    default: break;
  }
  // Done after any scroll code, so the thumb is set again from the source even when no record was
  // moved.
  UpdateScrollPosition();
}

bool TQXCustomGrid::BeginColumnDrag(int& origin, int& destination, TPoint mousePoint) {
  return TCustomGrid::BeginColumnDrag(origin, destination, mousePoint);
}

bool TQXCustomGrid::EndColumnDrag(int& origin, int& destination, TPoint mousePoint) {
  // Permission is asked when the column is dropped; a refusal ends the drag with the columns and
  // their selection unchanged.
  if (!CanColumnAction(ColumnOf(origin), qctMove)) return false;
  selectedColumns_->Clear();
  return TCustomGrid::EndColumnDrag(origin, destination, mousePoint);
}

// ---- focus ----------------------------------------------------------------------------

void TQXCustomGrid::DoEnter() {
  TCustomGrid::DoEnter();
  // The highlight of these two cells depends on the focus, so they are repainted when the grid
  // gains it and again in DoExit when it is lost.
  InvalidateCell(Col(), 0);
  InvalidateCell(0, Row());
}

void TQXCustomGrid::DoExit() {
  // The focus going to the in-place editor is no leaving of the grid; the
  // editor posts its own text when it loses the focus.
  TCustomGrid::DoExit();
  InvalidateCell(Col(), 0);
  InvalidateCell(0, Row());
}

}  // namespace qx::controls

#include "controls/data_grid.h"

#include <algorithm>

#include "controls/grid_inplace_edit.h"
#include "controls/navigator.h"
#include "platform/colors.h"
#include "foundation/property_stream.h"

namespace qx::controls {

using namespace platform;

namespace {

// The base grid's options that follow the data grid's: its lines, and
// column sizing and moving by the titles.
TGridOptions BaseOptionsFor(TGridOptions base, TQXGridOptions options) {
  base &= ~(goFixedVertLine | goVertLine | goFixedHorzLine | goHorzLine | goColSizing | goColMoving);
  if (HasOption(options, qgColLines)) base |= goFixedVertLine | goVertLine;
  if (HasOption(options, qgRowLines)) base |= goFixedHorzLine | goHorzLine;
  if (HasOption(options, qgColumnResize)) base |= goColSizing | goColMoving;
  return base;
}

}  // namespace

TQXCustomGrid::TQXCustomGrid(TComponent* owner)
    : TCustomGrid(owner),
      selectedRows_(std::make_unique<TQXGridSelectedRows>(this)),
      selectedColumns_(std::make_unique<TQXGridSelectedColumns>(this)),
      backgroundColor_(clBtnFace),
      titleFont_(std::make_unique<TFont>()),
      measure_(std::make_unique<TCanvas>()) {
  // The columns are made after the fonts: a new column copies them.
  columns_ = std::make_unique<TQXGridColumns>(this);
  titleFont_->Assign(*Font());
  titleFont_->OnChange = TNotifyEvent(this, &TQXCustomGrid::TitleFontChanged);
  lastColor_ = Color();
  SetColCount(2);
  SetRowCount(2);
  SetFixedCols(1);
  SetFixedRows(HasOption(options_, qgTitles) ? 1 : 0);
  SetColWidths(0, HasOption(options_, qgIndicator) ? GridIndicatorGlyphs().Width() + 6 : 0);
  // A grid left with its default options sizes and moves its columns as
  // one given them.
  TCustomGrid::SetOptions(BaseOptionsFor(TCustomGrid::Options(), options_));
  SetDefaultRowHeight(MeasureHeight(*Font(), "\xC9Wy") + GridLineWidth() + 3);
  // The grid paints every cell itself; its vertical bar shows the position
  // in the source (top, middle, bottom), not in its rows.
  TCustomGrid::SetDefaultDrawing(false);
  SetScrollBars(ssHorizontal);
  SetOwnVerticalScrollBar(true);
  SetOwnVerticalScrollRange(0, 4);
  SetOwnVerticalScrollPosition(2);
  SetBorderStyle(bsSingle);
  ResizeRowRecords(DataRowCount());
}

TQXCustomGrid::~TQXCustomGrid() {
  // A grid that was not deleted through its class (one on the stack) has
  // not released its columns yet.
  ReleaseColumns();
  titleFont_->OnChange = nullptr;
  Teardown();
}

void TQXCustomGrid::BeforeDestruction() {
  ReleaseColumns();
  TCustomGrid::BeforeDestruction();
}

void TQXCustomGrid::ReleaseColumns() {
  if (destroying_) return;
  destroying_ = true;
  // The columns leave while the grid is whole: each stops the free
  // notifications it asked for, and none of them reshapes the grid.
  for (int i = 0; i < columns_->Count(); ++i) {
    TQXGridColumn* c = columns_->Items(i);
    if (c->field_) c->field_->RemoveFreeNotification(this);
    if (c->popupMenu_) c->popupMenu_->RemoveFreeNotification(this);
    c->field_ = nullptr;
    c->popupMenu_ = nullptr;
  }
  // The form's row objects go back to it while it can still take them.
  for (TQXGridRowRecord& r : rows_)
    if (r.Object) {
      try {
        OnUpdateObject(this, r.Object, qumDestroyObject);
      } catch (...) {
      }
      r.Object = nullptr;
    }
  rows_.clear();
  selectedColumns_->Clear();
  columns_.reset();
  if (dataSource_) {
    dataSource_->RemoveLinkComponent(this);
    dataSource_->RemoveFreeNotification(this);
  }
  dataSource_ = nullptr;
  if (progressBar_) progressBar_->RemoveFreeNotification(this);
  progressBar_ = nullptr;
}

void TQXCustomGrid::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TQXCustomGrid*>(&source);
  if (!other) {
    TCustomGrid::Assign(source);
    return;
  }
  if (other == this) return;
  SetBorderStyle(other->BorderStyle());
  SetDefaultColWidth(other->DefaultColWidth());
  TCustomGrid::SetDefaultDrawing(other->TCustomGrid::DefaultDrawing());
  SetDefaultRowHeight(other->DefaultRowHeight());
  SetFixedColor(other->FixedColor());
  SetGridLineWidth(other->GridLineWidth());
  SetParentColor(other->ParentColor());
  SetScrollBars(other->ScrollBars());
  SetOptions(other->Options());
  SetReadOnly(other->ReadOnly());
  SetBackgroundColor(other->BackgroundColor());
  SetColor(other->Color());
  SetSelectedColor(other->SelectedColor());
  SetDefaultDrawing(other->DefaultDrawing());
  SetDataSource(other->DataSource());
  SetFixedSelectedColor(other->FixedSelectedColor());
  SetProgressBar(other->ProgressBar());
  CanActionProc = other->CanActionProc;
  CanColumnActionProc = other->CanColumnActionProc;
  OnColumnResized = other->OnColumnResized;
  OnActivateRecord = other->OnActivateRecord;
  OnCellClick = other->OnCellClick;
  OnTitleClick = other->OnTitleClick;
  OnColEnter = other->OnColEnter;
  OnColExit = other->OnColExit;
  OnIndicatorClick = other->OnIndicatorClick;
  OnDrawColumnCell = other->OnDrawColumnCell;
  OnUpdateObject = other->OnUpdateObject;
  OnOutOfFrame = other->OnOutOfFrame;
  OnSelectCell = other->OnSelectCell;
  OnDrawCell = other->OnDrawCell;
  OnTopLeftChanged = other->OnTopLeftChanged;
  OnColumnMoved = other->OnColumnMoved;
  OnClick = other->OnClick;
  OnDblClick = other->OnDblClick;
  OnEnter = other->OnEnter;
  OnExit = other->OnExit;
  OnKeyDown = other->OnKeyDown;
  OnKeyPress = other->OnKeyPress;
  OnKeyUp = other->OnKeyUp;
  OnMouseDown = other->OnMouseDown;
  OnMouseMove = other->OnMouseMove;
  OnMouseUp = other->OnMouseUp;
  OnMouseWheelDown = other->OnMouseWheelDown;
  OnMouseWheelUp = other->OnMouseWheelUp;
  // The columns make the grid's columns; the fixed ones, the current cell
  // and the scrolled position then follow the other grid's.
  columns_->Assign(*other->Columns());
  titleFont_->Assign(*other->TitleFont());
  SetFixedColumns(other->FixedColumns());
  if (other->Col() < ColCount()) SetCol(other->Col());
  if (other->LeftCol() < ColCount()) SetLeftCol(other->LeftCol());
  if (other->EditorMode() && !EditorMode()) ShowEditor();
}

void TQXCustomGrid::SetDataSource(components::TQXComDataSource* source) {
  if (dataSource_ == source) return;
  if (dataSource_) {
    dataSource_->RemoveLinkComponent(this);
    dataSource_->RemoveFreeNotification(this);
  }
  dataSource_ = source;
  selectedRows_->Clear();
  if (dataSource_) {
    dataSource_->FreeNotification(this);
    dataSource_->AddLinkComponent(this, components::TQXLinkCallback(this, &TQXCustomGrid::SourceCallback));
    AdjustRowCount();
    if (painted_) DataSourceNotify(true);
  } else {
    sourceOpen_ = false;
    if (columns_) ClearAllRows();
    Invalidate();
  }
}

void TQXCustomGrid::SetOptions(TQXGridOptions options) {
  if (options_ == options) return;
  options_ = options;
  SetFixedRows(HasOption(options_, qgTitles) ? 1 : 0);
  SetColWidths(0, HasOption(options_, qgIndicator) ? GridIndicatorGlyphs().Width() + 6 : 0);
  TCustomGrid::SetOptions(BaseOptionsFor(TCustomGrid::Options(), options_));
  ResizeRowRecords(DataRowCount());
  AdjustRowCount();
  Invalidate();
}

void TQXCustomGrid::SetFixedColor(TColor color) {
  TColor old = FixedColor();
  if (old == color) return;
  TCustomGrid::SetFixedColor(color);
  for (int i = 0; columns_ && i < columns_->Count(); ++i) {
    TQXGridColumnTitle* t = columns_->Items(i)->Title();
    if (t->Color() == old) t->SetColor(color);
  }
}

void TQXCustomGrid::SetFixedColumns(int count) {
  // At least one column must scroll: a count outside 0 .. columns - 1 is
  // refused and the fixed columns stay as they were.
  if (count < 0 || count >= columns_->Count()) return;
  fixedColumns_ = count;
  SetFixedCols(std::min(1 + count, ColCount() - 1));
}

int TQXCustomGrid::DataRowCount() const { return std::max(0, RowCount() - FixedRows()); }

int TQXCustomGrid::MeasureWidth(const TFont& font, const std::string& text) const {
  measure_->Font()->Assign(font);
  return measure_->TextWidth(text);
}

int TQXCustomGrid::MeasureHeight(const TFont& font, const std::string& text) const {
  measure_->Font()->Assign(font);
  return measure_->TextHeight(text);
}

void TQXCustomGrid::UpdateTitleHeight() {
  if (!columns_ || !HasOption(options_, qgTitles) || FixedRows() < 1) return;
  int tallest = 0;
  for (int i = 0; i < columns_->Count(); ++i) {
    TQXGridColumnTitle* t = columns_->Items(i)->Title();
    tallest = std::max(tallest, static_cast<int>(t->Lines().size()) * t->LineHeight());
  }
  SetRowHeights(0, (tallest > 0 ? tallest : DefaultRowHeight()) + 3);
  AdjustRowCount();
}

void TQXCustomGrid::UpdateRowHeights() {
  if (!columns_ || columns_->Count() == 0) return;
  int wanted = 0;
  for (int i = 0; i < columns_->Count(); ++i) wanted = std::max(wanted, columns_->Items(i)->RowHeight());
  if (wanted <= 0) return;
  std::vector<int> fixed;
  for (int r = 0; r < FixedRows(); ++r) fixed.push_back(RowHeights(r));
  SetDefaultRowHeight(wanted);
  for (int r = 0; r < FixedRows(); ++r) SetRowHeights(r, fixed[static_cast<std::size_t>(r)]);
  AdjustRowCount();
}

void TQXCustomGrid::SyncColumnWidths(bool resync) {
  syncingWidths_ = true;
  try {
    for (int i = 0; i < columns_->Count() && i + 1 < ColCount(); ++i) {
      TQXGridColumn* c = columns_->Items(i);
      SetColWidths(i + 1, c->visible_ ? c->Width() : (resync ? 0 : -1));
    }
  } catch (...) {
    syncingWidths_ = false;
    throw;
  }
  syncingWidths_ = false;
}

TQXGridColumn* TQXCustomGrid::ColumnByField(components::TQXCustomField* field) const {
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->Field() == field) return columns_->Items(i);
  return nullptr;
}

TQXGridColumn* TQXCustomGrid::ColumnByNeedData(const TQXGridColumnNeedDataEvent& handler) const {
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->OnNeedData().SameCode(handler)) return columns_->Items(i);
  return nullptr;
}

bool TQXCustomGrid::CanColumnAction(TQXGridColumn* column, TQXGridColumnActionType type) {
  bool can = true;
  CanColumnActionProc(this, column, type, can);
  return can;
}

void TQXCustomGrid::ColumnAdded(TQXGridColumn* column) {
  // The grid starts with one empty data column, which the first column
  // takes over.
  if (columns_ && columns_->Count() > 1) SetColCount(ColCount() + 1);
  int col = column->Index() + 1;
  if (col < ColCount()) {
    syncingWidths_ = true;
    SetColWidths(col, column->Width());
    syncingWidths_ = false;
  }
  if (columns_ && columns_->Count() == 1 && dataSource_ && !Designing())
    sourceOpen_ = components::IsDataSourceActive(dataSource_);
  UpdateRowHeights();
  UpdateTitleHeight();
}

void TQXCustomGrid::ColumnRemoved(TQXGridColumn* column) {
  if (destroying_ || !columns_) return;
  selectedColumns_->Remove(column);
  if (auto* editor = dynamic_cast<TQXGridInplaceEdit*>(InplaceEditor())) editor->ColumnRemoved(column);
  int col = column->Index() + 1;
  if (ColCount() - 1 > 1) {
    if (col < ColCount()) DeleteColumn(col);
    if (FixedCols() >= ColCount()) SetFixedCols(ColCount() - 1);
  } else {
    syncingWidths_ = true;
    SetColWidths(1, DefaultColWidth());
    syncingWidths_ = false;
  }
  if (fixedColumns_ > 0 && columns_->Count() == fixedColumns_ + 1) SetFixedColumns(fixedColumns_ - 1);
  if (columns_->Count() == 1 && FixedRows() > 0) SetRowHeights(0, DefaultRowHeight());
}

void TQXCustomGrid::ColWidthsChanged() {
  if (syncingWidths_ || !columns_) return;
  // The user sized a grid column: its column takes the width.
  syncingWidths_ = true;
  try {
    for (int i = 0; i < columns_->Count() && i + 1 < ColCount(); ++i) {
      int w = ColWidths(i + 1);
      if (w > 0) columns_->Items(i)->SetWidth(w);
    }
  } catch (...) {
    syncingWidths_ = false;
    throw;
  }
  syncingWidths_ = false;
}

void TQXCustomGrid::ColumnMoved(int fromIndex, int toIndex) {
  if (columns_ && fromIndex >= 1 && toIndex >= 1 && fromIndex - 1 < columns_->Count() &&
      toIndex - 1 < columns_->Count())
    columns_->Items(fromIndex - 1)->TCollectionItem::SetIndex(toIndex - 1);
  if (selectedColumns_) selectedColumns_->Clear();
  TCustomGrid::ColumnMoved(fromIndex, toIndex);
}

void TQXCustomGrid::Notification(TComponent* component, TOperation operation) {
  TCustomGrid::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == dataSource_) {
    dataSource_ = nullptr;
    sourceOpen_ = false;
  }
  if (component == progressBar_) progressBar_ = nullptr;
  for (int i = 0; columns_ && i < columns_->Count(); ++i) columns_->Items(i)->ComponentRemoved(component);
}

void TQXCustomGrid::Loaded() {
  TCustomGrid::Loaded();
  for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->ApplyFieldRules();
  UpdateTitleHeight();
  UpdateRowHeights();
  SyncColumnWidths(false);
}

void TQXCustomGrid::FontChanged() {
  TCustomGrid::FontChanged();
  for (int i = 0; columns_ && i < columns_->Count(); ++i) {
    TQXGridColumn* c = columns_->Items(i);
    if (c->FontFollowsGrid()) c->InheritFont(*Font());
  }
  if (columns_) UpdateRowHeights();
  // The title font starts as a copy of the grid's font and stays one until
  // it is given on its own: a grid that takes its font from its form later
  // draws its titles in that font too, as they were measured.
  if (titleFontFollows_ && titleFont_) {
    followingFont_ = true;
    try {
      titleFont_->Assign(*Font());
    } catch (...) {
      followingFont_ = false;
      throw;
    }
    followingFont_ = false;
  }
}

void TQXCustomGrid::TitleFontChanged(TObject*) {
  if (!followingFont_) {
    titleFontFollows_ = false;
    SetParentFont(false);
  }
  for (int i = 0; columns_ && i < columns_->Count(); ++i) {
    TQXGridColumnTitle* t = columns_->Items(i)->Title();
    if (t->FontFollowsGrid()) t->InheritFont(*titleFont_);
  }
  UpdateTitleHeight();
}

void TQXCustomGrid::ColorChanged() {
  TCustomGrid::ColorChanged();
  TColor old = lastColor_;
  lastColor_ = Color();
  for (int i = 0; columns_ && i < columns_->Count(); ++i)
    if (columns_->Items(i)->Color() == old) columns_->Items(i)->SetColor(lastColor_);
}

// ---- layout stream ----------------------------------------------------------

void TQXCustomGrid::SaveColumnsToStream(TStream& stream) {
  TQXGridComColumns wrapper;
  wrapper.SetColumns(columns_.get());
  columns_->SetStoreUI(true);
  try {
    WriteComponent(stream, wrapper);
  } catch (...) {
    columns_->SetStoreUI(false);
    throw;
  }
  columns_->SetStoreUI(false);
}

namespace {

// The partner of a column among others: the one with the same OnNeedData
// routine when the column has one, else the one with the same field and no
// handler.
int PartnerIndex(const TQXGridColumn& column, const TQXGridColumns& among) {
  for (int i = 0; i < among.Count(); ++i) {
    const TQXGridColumn& c = *among.Items(i);
    if (column.OnNeedData()) {
      if (c.OnNeedData().SameCode(column.OnNeedData())) return i;
    } else if (!c.OnNeedData() && c.Field() == column.Field()) {
      return i;
    }
  }
  return -1;
}

}  // namespace

void TQXCustomGrid::LoadColumnsFromStream(TStream& stream) {
  // The layout is read into a detached grid: the component stream checks
  // every length, count, name and value before it sets anything, and only a
  // whole layout replaces the columns the window was designed with.
  std::unique_ptr<TQXCustomGrid> loaded(new TQXCustomGrid(nullptr));
  loaded->SetOptions(options_);
  loaded->SetDefaultColWidth(DefaultColWidth());
  loaded->Font()->Assign(*Font());
  loaded->SetColor(Color());
  loaded->SetFixedColor(FixedColor());
  loaded->TitleFont()->Assign(*titleFont_);
  {
    TQXGridComColumns wrapper;
    wrapper.SetColumns(loaded->Columns());
    ReadComponent(stream, wrapper);
  }
  TQXGridColumns& result = *loaded->Columns();
  // A layout without columns keeps the current ones.
  if (result.Count() == 0)
    for (int i = 0; i < columns_->Count(); ++i) {
      TQXGridColumn* c = result.Add();
      c->Assign(*columns_->Items(i));
      c->SetUI(columns_->Items(i)->UI());
    }

  // Handlers come from the design, by UI.
  for (int i = 0; i < result.Count(); ++i) {
    TQXGridColumn* c = result.Items(i);
    for (int d = 0; d < columns_->Count(); ++d) {
      const TQXGridColumn& design = *columns_->Items(d);
      if (design.UI() != c->UI()) continue;
      c->onNeedData_ = design.onNeedData_;
      c->OnChange = design.OnChange;
      c->OnCloseUp = design.OnCloseUp;
      c->OnDropDown = design.OnDropDown;
      c->OnEditButtonClick = design.OnEditButtonClick;
      c->OnActivate = design.OnActivate;
      c->OnAutoValuesEdit = design.OnAutoValuesEdit;
      c->OnPutData = design.OnPutData;
      break;
    }
  }

  // Merge: design columns with a partner give it their caption; the others
  // are appended. Then every column without a design partner goes.
  const int loadedCount = result.Count();
  for (int d = 0; d < columns_->Count(); ++d) {
    const TQXGridColumn& design = *columns_->Items(d);
    int p = PartnerIndex(design, result);
    if (p >= 0 && p < loadedCount) {
      result.Items(p)->Title()->SetCaption(design.Title()->GetCaption());
    } else {
      TQXGridColumn* added = result.Add();
      added->Assign(design);
    }
  }
  for (int i = result.Count() - 1; i >= 0; --i)
    if (PartnerIndex(*result.Items(i), *columns_) < 0) result.Delete(i);

  // Apply the merged layout to the grid's own collection.
  columns_->BeginUpdate();
  try {
    columns_->Clear();
    for (int i = 0; i < result.Count(); ++i) {
      TQXGridColumn* c = columns_->Add();
      c->Assign(*result.Items(i));
      c->SetUI(result.Items(i)->UI());
    }
  } catch (...) {
    columns_->EndUpdate();
    throw;
  }
  columns_->EndUpdate();
  SyncColumnWidths(false);
  UpdateTitleHeight();
  UpdateRowHeights();
  // The new columns hold no texts yet: an open source fills the frame again.
  if (sourceOpen_) DataSourceNotify(true);
}

// ---- published ----------------------------------------------------------------

const TMetaClass& TQXCustomGrid::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXCustomGrid, TCustomGrid>("TQXCustomGrid", [](TClassBuilder<TQXCustomGrid>& b) {
        b.Boolean("AutoSave", &TQXCustomGrid::AutoSave, &TQXCustomGrid::SetAutoSave).Default(1);
        b.Integer("BackgroundColor", &TQXCustomGrid::BackgroundColor, &TQXCustomGrid::SetBackgroundColor)
            .Idents(ColorIdents())
            .Default(clBtnFace);
        b.Object("Columns", &TQXCustomGrid::Columns);
        b.Component("DataSource", &TQXCustomGrid::DataSource, &TQXCustomGrid::SetDataSource);
        b.Boolean("DefaultDrawing", &TQXCustomGrid::DefaultDrawing, &TQXCustomGrid::SetDefaultDrawing).Default(0);
        b.Integer("FixedColumns", &TQXCustomGrid::FixedColumns, &TQXCustomGrid::SetFixedColumns).Default(0);
        b.Integer("FixedSelectedColor", &TQXCustomGrid::FixedSelectedColor, &TQXCustomGrid::SetFixedSelectedColor)
            .Idents(ColorIdents())
            .Default(0x98F1FF);
        b.Integer("Options", &TQXCustomGrid::Options, &TQXCustomGrid::SetOptions).Default(kDefaultGridOptions);
        b.Component("ProgressBar", &TQXCustomGrid::ProgressBar, &TQXCustomGrid::SetProgressBar);
        b.Boolean("ReadOnly", &TQXCustomGrid::ReadOnly, &TQXCustomGrid::SetReadOnly).Default(1);
        b.Integer("SelectedColor", &TQXCustomGrid::SelectedColor, &TQXCustomGrid::SetSelectedColor)
            .Idents(ColorIdents())
            .Default(0x98F1FF);
        b.Object("TitleFont", &TQXCustomGrid::TitleFont);
      });
  return meta;
}

const TMetaClass& TQXDWGrid::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWGrid, TQXCustomGrid>("TQXDWGrid", [](TClassBuilder<TQXDWGrid>&) {});
  return meta;
}

}  // namespace qx::controls

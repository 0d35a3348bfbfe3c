/*
 * Keeps each grid column's look, data binding and cached cell texts, and pushes changes to the
 * grid that owns the collection. Setters compare, store and then ask the grid to repaint or
 * resize; without a grid they only store. Binding a field retitles the column where its caption
 * was not custom, and a new caption leads through the title's measuring to AutoWidth and SetWidth.
 * RefreshText fills one cached row from a toggle text, a value list, the field or the OnNeedData
 * handler. Collection index i is grid column i + 1, and row 0 is the title row.
 */
#include "controls/grid_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/choice_controls.h"
#include "controls/data_grid.h"
#include "platform/colors.h"
#include "platform/locale_settings.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

using namespace platform;

namespace {

// Nearest integer, halves to even (the width formulas round this way).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Types whose columns ApplyFieldRules forces to read-only. FieldWidth repeats the same six in its
// own switch, so a type added here usually belongs there too.
bool IsBlobType(TQXFieldType type) {
  switch (type) {
    case qftBytes:
    case qftLongMemo:
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText:
    case qftWideMemo: return true;
    default: return false;
  }
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  // Text of blanks only ends here: substr with npos as its start would throw.
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// "#65" stands for the character with that code; anything else as it is.
std::string ToggleItem(const std::string& raw) {
  // Blanks go first, so " #65 " also gives "A". A lone "#", a code above 255 such as "#300", and
  // text after the digits such as "#6x" all stay literal.
  std::string item = Trim(raw);
  if (item.size() > 1 && item[0] == '#') {
    char* end = nullptr;
    long code = std::strtol(item.c_str() + 1, &end, 10);
    if (end && *end == '\0' && code >= 0 && code <= 255) return std::string(1, static_cast<char>(code));
  }
  return item;
}

// Tells whether a current record exists to measure. The empty flag is read only from an active
// source, and a missing grid counts as no records.
bool SourceHasRecords(TQXCustomGrid* grid) {
  components::TQXComDataSource* source = grid ? grid->DataSource() : nullptr;
  return components::IsDataSourceActive(source) && !source->GetEmptyFlag();
}

}  // namespace

// The names stand in the order of the enum's values, 0 and 1; a new style has to be added to both
// in the same place.
const TEnumType& ColumnButtonStyleType() {
  static const TEnumType type("TQXColumnButtonStyle", {"qcbAuto", "qcbEllipsis"});
  return type;
}

// ---- title ----------------------------------------------------------------

TQXGridColumnTitle::TQXGridColumnTitle(TQXGridColumn* column)
    : column_(column), font_(std::make_unique<TFont>()) {
  TQXCustomGrid* grid = Grid();
  color_ = grid ? grid->FixedColor() : clBtnFace;
  // The font is copied before OnChange is connected, so this first copy does not reach FontChanged
  // and the title starts out following the grid.
  if (grid) font_->Assign(*grid->TitleFont());
  font_->OnChange = TNotifyEvent(this, &TQXGridColumnTitle::FontChanged);
  Measure();
}

TQXGridColumnTitle::~TQXGridColumnTitle() { font_->OnChange = nullptr; }

TQXCustomGrid* TQXGridColumnTitle::Grid() const { return column_ ? column_->Grid() : nullptr; }

void TQXGridColumnTitle::SetAlignment(TAlignment alignment) {
  if (alignment_ == alignment) return;
  alignment_ = alignment;
  if (TQXCustomGrid* g = Grid()) g->InvalidateRow(0);
}

// Inverse of SetCaption: the lines "Qty" and "per box" give "Qty|per box".
std::string TQXGridColumnTitle::GetCaption() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '|';
    out += lines_[i];
  }
  return out;
}

// Splits at each bar, so "Qty|per box" becomes two lines, "A|" becomes "A" and an empty line, and
// an empty caption still leaves one empty line. An unchanged caption returns early and so does not
// resize the column either.
void TQXGridColumnTitle::SetCaption(const std::string& caption) {
  if (caption == GetCaption()) return;
  lines_.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = caption.find('|', start);
    lines_.push_back(caption.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Must come before UpdateTitleHeight and AutoWidth, so that both work with the measurements of
  // the new lines.
  Measure();
  if (TQXCustomGrid* g = Grid()) {
    g->UpdateTitleHeight();
    // A title of the same height keeps the row as it was: the new text
    // must still be drawn.
    g->InvalidateRow(0);
  }
  if (column_) column_->AutoWidth();
}

void TQXGridColumnTitle::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  if (TQXCustomGrid* g = Grid()) g->InvalidateRow(0);
}

// Runs on every change of the title font. Outside InheritFont the change counts as the title's
// own, and the font stops following the grid's TitleFont.
void TQXGridColumnTitle::FontChanged(TObject*) {
  if (!inheriting_) fontFollows_ = false;
  Measure();
  if (TQXCustomGrid* g = Grid()) g->UpdateTitleHeight();
}

// The flag is up only while the font is assigned, so FontChanged can tell a font handed down by
// the grid from one set on the title. It is lowered on an exception too; left up, later custom
// fonts would still pass as inherited.
void TQXGridColumnTitle::InheritFont(const TFont& font) {
  inheriting_ = true;
  try {
    font_->Assign(font);
  } catch (...) {
    inheriting_ = false;
    throw;
  }
  inheriting_ = false;
}

// The lines are measured in the title's own font, the one they are drawn
// in: a title in a bolder or larger font than the grid's canvas would
// otherwise get a column too narrow for its own caption.
void TQXGridColumnTitle::Measure() {
  TQXCustomGrid* grid = Grid();
  if (!grid) return;
  lineHeight_ = grid->MeasureHeight(*font_, "\xC9Wy") + 3;
  int widest = 0;
  bool allEmpty = true;
  for (const std::string& line : lines_) {
    if (!line.empty()) allEmpty = false;
    widest = std::max(widest, grid->MeasureWidth(*font_, line));
  }
  // Only a title with no text in any line takes the default column width; with "A|" the width of
  // "A" counts.
  textWidth_ = allEmpty ? grid->DefaultColWidth() : widest;
}

void TQXGridColumnTitle::Assign(const TPersistent& source) {
  if (const auto* t = dynamic_cast<const TQXGridColumnTitle*>(&source)) {
    SetCaption(t->GetCaption());
    SetColor(t->Color());
    SetAlignment(t->Alignment());
    font_->Assign(*t->Font());
    // Copied after the font, because assigning the font can run FontChanged, which clears the
    // flag.
    fontFollows_ = t->fontFollows_;
    hint_ = t->hint_;
    return;
  }
  TPersistent::Assign(source);
}

const TMetaClass& TQXGridColumnTitle::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXGridColumnTitle, TPersistent>(
      "TQXGridColumnTitle", [](TClassBuilder<TQXGridColumnTitle>& b) {
        b.Enum("Alignment", AlignmentType(), &TQXGridColumnTitle::Alignment, &TQXGridColumnTitle::SetAlignment)
            .Default(platform::taLeftJustify);
        b.String("Caption", &TQXGridColumnTitle::GetCaption, &TQXGridColumnTitle::SetCaption);
        b.Integer("Color", &TQXGridColumnTitle::Color, &TQXGridColumnTitle::SetColor)
            .Idents(ColorIdents())
            .Stored([](const TPersistent& o) {
              // A colour equal to the grid's FixedColor is left out, so the title takes the colour
              // of the grid it is loaded into. Without a grid there is nothing to compare with,
              // and the colour is stored.
              const auto& t = static_cast<const TQXGridColumnTitle&>(o);
              TQXCustomGrid* g = t.Grid();
              return !g || t.Color() != g->FixedColor();
            });
        b.Object("Font", &TQXGridColumnTitle::Font).Stored([](const TPersistent& o) {
          const auto& t = static_cast<const TQXGridColumnTitle&>(o);
          TQXCustomGrid* g = t.Grid();
          return !g || !t.Font()->SameAs(*g->TitleFont());
        });
        b.String("Hint", &TQXGridColumnTitle::Hint, &TQXGridColumnTitle::SetHint);
      });
  return meta;
}

// ---- column ---------------------------------------------------------------

TQXGridColumn::TQXGridColumn(TCollection* collection)
    : TCollectionItem(collection), font_(std::make_unique<TFont>()) {
  TQXCustomGrid* grid = Grid();
  if (grid) {
    // Starting values come from the grid, and the font is copied before its OnChange is connected,
    // which leaves fontFollows_ true.
    color_ = grid->Color();
    width_ = grid->DefaultColWidth();
    font_->Assign(*grid->Font());
  }
  font_->OnChange = TNotifyEvent(this, &TQXGridColumn::FontChanged);
  title_ = std::make_unique<TQXGridColumnTitle>(this);
  Measure();
  // The collection announced the item before this part of it existed: the
  // grid's side of adding a column runs now that it is whole.
  if (TQXGridColumns* columns = Columns()) {
    // The new column's UI is one above the highest among the others: with 0 and 3 present it gets
    // 4, and the first column gets 0.
    int top = -1;
    for (int i = 0; i < columns->Count(); ++i)
      if (columns->Items(i) != this) top = std::max(top, columns->Items(i)->UI());
    ui_ = top + 1;
    if (grid) {
      // The text cache gets its size before the grid hears of the column, so a refresh started by
      // ColumnAdded finds its rows.
      SetRowCount(grid->DataRowCount());
      grid->ColumnAdded(this);
    }
  }
}

TQXGridColumn::~TQXGridColumn() { font_->OnChange = nullptr; }

// Cuts the ties to the field, menu and value list while the column can still reach its grid
// through the collection. A grid that is itself being destroyed is not asked to drop its
// notifications.
void TQXGridColumn::BeforeDestruction() {
  TQXCustomGrid* grid = Grid();
  if (grid && !grid->destroying_) {
    if (field_) field_->RemoveFreeNotification(grid);
    if (popupMenu_) popupMenu_->RemoveFreeNotification(grid);
  }
  field_ = nullptr;
  popupMenu_ = nullptr;
  RemoveKeyValueListObserver(valueList_, this);
  valueList_ = nullptr;
  TCollectionItem::BeforeDestruction();
}

TQXGridColumns* TQXGridColumn::Columns() const { return static_cast<TQXGridColumns*>(Collection()); }

TQXCustomGrid* TQXGridColumn::Grid() const {
  TQXGridColumns* c = Columns();
  return c ? c->Grid() : nullptr;
}

void TQXGridColumn::SetAlignment(TAlignment alignment) {
  // Cleared even when the value stays the same: setting an alignment explicitly ends the following
  // of the field.
  alignmentFollowsField_ = false;
  if (alignment_ == alignment) return;
  alignment_ = alignment;
  Changed(false);
}

void TQXGridColumn::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed(false);
}

// The free notification is registered for the grid, not the column; ComponentRemoved is where the
// column then drops its pointer. The old menu is released before the new one is registered.
void TQXGridColumn::SetPopupMenu(TPopupMenu* menu) {
  if (popupMenu_ == menu) return;
  TQXCustomGrid* grid = Grid();
  if (popupMenu_ && grid) popupMenu_->RemoveFreeNotification(grid);
  popupMenu_ = menu;
  if (popupMenu_ && grid) popupMenu_->FreeNotification(grid);
}

// Binds, swaps or unbinds the field. The old name and caption are saved before the switch, since
// they decide whether the title was only the old field's text, and any OnNeedData handler is
// dropped because a column has one source of text.
void TQXGridColumn::SetField(components::TQXCustomField* field) {
  if (field_ == field) return;
  TQXCustomGrid* grid = Grid();
  std::string oldName, oldCaption;
  if (field_) {
    oldName = field_->Name();
    oldCaption = field_->Caption();
    if (grid) field_->RemoveFreeNotification(grid);
    alignment_ = platform::taLeftJustify;
    editMask_.clear();
  }
  onNeedData_ = nullptr;
  field_ = field;
  if (field_) {
    if (grid) field_->FreeNotification(grid);
    const std::string caption = title_->GetCaption();
    // A title is replaced only if it is empty, the class name, or the old field's name or caption.
    // A column titled "Price" from a field captioned "Price" takes the new field's caption, while
    // a custom "Net price" stays.
    if (caption.empty() || caption == "TQXGridColumn" || (!oldName.empty() && caption == oldName) ||
        (!oldCaption.empty() && caption == oldCaption)) {
      std::string fieldCaption = field_->Caption();
      title_->SetCaption(fieldCaption.empty() ? field_->Name() : fieldCaption);
    }
    // Texts of a value list are display texts, not the field's values.
    if (grid && !grid->Loading() && alignmentFollowsField_ && !valueList_) alignment_ = field_->Alignment();
  } else {
    // At design time the title outlives the unbinding; at run time it is emptied.
    if (!grid || !grid->Designing()) title_->SetCaption("");
    alignment_ = platform::taLeftJustify;
    editMask_.clear();
  }
  ApplyFieldRules();
  Changed(false);
}

void TQXGridColumn::SetValueList(TQXKeyValueList* list) {
  if (valueList_ == list) return;
  // The observer moves from the old list to the new one, so a column is subscribed only to the
  // list it shows.
  RemoveKeyValueListObserver(valueList_, this);
  valueList_ = list;
  AddKeyValueListObserver(valueList_, this,
                          [this](TObject* observer, bool changed) { ValueListNotify(observer, changed); });
  if (valueList_ && alignmentFollowsField_) alignment_ = platform::taLeftJustify;
  Changed(false);
}

void TQXGridColumn::ValueListNotify(TObject*, bool changed) {
  // A list that goes away is only forgotten: its subscriber list is being
  // torn down.
  if (!changed) valueList_ = nullptr;
  Changed(false);
}

// Only ever switches readOnly_ on: binding an ordinary field later does not make the column
// writable again. A mask already present is kept for a masked column; the field's own mask fills
// in only an empty one.
void TQXGridColumn::ApplyFieldRules() {
  if (!onNeedData_ && components::IsFieldReady(field_)) {
    TQXFieldType type = field_->FieldType();
    if (type == qftUnknown || IsBlobType(type)) readOnly_ = true;
  }
  if (!masked_)
    editMask_.clear();
  else if (editMask_.empty() && components::IsFieldReady(field_))
    editMask_ = field_->Mask();
}

void TQXGridColumn::SetOnNeedData(const TQXGridColumnNeedDataEvent& handler) {
  // SetField clears onNeedData_, so the new handler has to be stored after this call. Setting the
  // same handler again leaves the field bound.
  if (handler != onNeedData_) SetField(nullptr);
  onNeedData_ = handler;
}

bool TQXGridColumn::Visible() const {
  TQXCustomGrid* grid = Grid();
  if (!grid) return visible_;
  // Grid column 0 lies before the collection's columns, hence the + 1. The result comes from the
  // width in the grid, not from visible_, which matters only without a grid.
  int col = Index() + 1;
  return col < grid->ColCount() && grid->ColWidths(col) > 0;
}

void TQXGridColumn::SetVisible(bool on) {
  visible_ = on;
  TQXCustomGrid* grid = Grid();
  if (!grid) return;
  int col = Index() + 1;
  // Hiding writes -1 to the grid and leaves width_ alone, so showing the column again restores its
  // former width.
  if (col < grid->ColCount()) grid->SetColWidths(col, on ? width_ : -1);
}

// The grid may refuse the resize. A hidden column only remembers the new width, which SetVisible
// applies later, yet OnColumnResized is still raised.
void TQXGridColumn::SetWidth(int width) {
  TQXCustomGrid* grid = Grid();
  if (grid && !grid->CanColumnAction(this, qctResize)) return;
  if (width == width_) return;
  width_ = width;
  if (grid) {
    int col = Index() + 1;
    if (col < grid->ColCount() && visible_ && grid->ColWidths(col) > 0) {
      // The flag marks the width change as coming from the column itself and is up for this one
      // call only.
      grid->syncingWidths_ = true;
      grid->SetColWidths(col, width_);
      grid->syncingWidths_ = false;
    }
    grid->OnColumnResized(grid, this);
  }
}

void TQXGridColumn::SetIndex(int index) {
  TQXCustomGrid* grid = Grid();
  int from = Index();
  TCollectionItem::SetIndex(index);
  // The index is read again after the base call, so a request that moves nothing leaves the widths
  // and the selection alone.
  if (grid && from != Index()) {
    grid->SyncColumnWidths(true);
    grid->InvalidateRow(grid->Row());
    // The selection names columns by place: it does not survive a move.
    grid->selectedColumns_->Clear();
  }
}

// A font change alters the wanted row height, so the column is measured before the grid recomputes
// its rows. The font keeps following the grid only when the change came through InheritFont.
void TQXGridColumn::FontChanged(TObject*) {
  if (!inheriting_) fontFollows_ = false;
  Measure();
  if (TQXCustomGrid* g = Grid()) g->UpdateRowHeights();
  Changed(false);
}

void TQXGridColumn::InheritFont(const TFont& font) {
  inheriting_ = true;
  try {
    font_->Assign(font);
  } catch (...) {
    inheriting_ = false;
    throw;
  }
  inheriting_ = false;
}

void TQXGridColumn::Measure() {
  TQXCustomGrid* grid = Grid();
  if (!grid) return;
  // Mean width of the four sample characters: 30 pixels give 7.5 and round to 8, while 26 give 6.5
  // and round to 6.
  avgCharWidth_ = RoundEven(grid->MeasureWidth(*font_, "W\xC9. ") / 4.0);
  rowHeight_ = grid->MeasureHeight(*font_, "\xC9Wy") + 4;
}

// Estimates the pixels the field needs from the average character width a and a divisor per type;
// a larger divisor gives a narrower column. Where nothing can be measured it returns width_, which
// leaves the present width standing as the field's share.
int TQXGridColumn::FieldWidth() {
  if (!components::IsFieldReady(field_)) return width_;
  const double a = avgCharWidth_;
  const int len = field_->MaxLength();
  TQXCustomGrid* grid = Grid();
  switch (field_->FieldType()) {
    // With a = 8 this is 40 / 0.9 = 44.4, so 44 pixels.
    case qftBoolean: return SourceHasRecords(grid) ? RoundEven(5 * a / 0.9) : width_;
    case qftBytes:
    case qftLongMemo:
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText:
    case qftWideMemo:
    case qftGUID: {
      if (!SourceHasRecords(grid)) return width_;
      double d = field_->FieldType() == qftGUID ? 1.02 : 0.8;
      // Sized from the current record's display text, not from MaxLength: 20 characters at a = 8
      // give 160 / 0.8 = 200 pixels.
      return RoundEven(static_cast<double>(components::GetFieldDisplayText(field_).size()) * a / d);
    }
    case qftInt64:
    case qftAutoInc64:
    case qftUInt64: return RoundEven(len * a / 1.1);
    case qftSingle:
    case qftReal48:
    case qftDouble:
    case qftExtended:
    case qftComp:
    case qftCurrency: return RoundEven(len * a / 2.3);
    case qftLongString:
    case qftWideString:
      // An unknown length of 0 keeps the width. At a = 8, length 1 gives 16 pixels, length 10
      // gives 100, and each length above 80 gives a flat 640.
      if (len == 0) return width_;
      if (len == 1) return RoundEven(a / 0.5);
      if (len <= 80) return RoundEven(len * a / 0.8);
      return static_cast<int>(80 * a);
    case qftDate:
    case qftTime:
    case qftSmallTime:
    case qftDateTime:
    case qftSmallDateTime: {
      std::string format = FormatSettings().ShortDateFormat;
      // Upper case makes the search below independent of how the locale writes its year letters.
      // With a four-digit year, length 10 at a = 8 gives 80 pixels; otherwise 72.7 rounds to 73,
      // plus 3 is 76.
      std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::toupper(c); });
      if (format.find("YYYY") == std::string::npos) return RoundEven(len * a / 1.1) + 3;
      return static_cast<int>(len * a);
    }
    default: return RoundEven(len * a / 1.5);
  }
}

// Takes the wider of title and field: a title text of 50 pixels counts as 57 and beats a field
// width of 44. An empty or hidden title counts as 0, and if both are 0 the width stays. Nothing is
// sized while the grid is loading.
void TQXGridColumn::AutoWidth() {
  TQXCustomGrid* grid = Grid();
  if (!grid || grid->Loading()) return;
  int t = !title_->GetCaption().empty() && HasOption(grid->Options(), qgTitles) ? title_->TextWidth() + 7 : 0;
  int f = field_ ? FieldWidth() : 0;
  if (t > 0 || f > 0) SetWidth(std::max(t, f));
}

// Rows that remain keep their texts, new rows start empty, and a negative count is taken as 0.
void TQXGridColumn::SetRowCount(int count) { texts_.resize(static_cast<std::size_t>(std::max(count, 0))); }

// An out-of-range row yields a shared empty string. The reference points into the cache, so it
// must not be held across SetRowCount or RefreshText.
const std::string& TQXGridColumn::Text(int dataRow) const {
  static const std::string empty;
  if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= texts_.size()) return empty;
  return texts_[static_cast<std::size_t>(dataRow)];
}

// Picks from a list of one to three items separated by semicolons. "X" shows only for on; "No;Yes"
// gives "No" for empty or off and "Yes" for on; three items stand for empty, off and on in that
// order. More than three give no text.
std::string TQXGridColumn::ToggleText() {
  if (autoValuesBrowse_.empty() || !components::IsFieldReady(field_)) return {};
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = autoValuesBrowse_.find(';', start);
    items.push_back(ToggleItem(autoValuesBrowse_.substr(start, sep == std::string::npos ? sep : sep - start)));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  if (items.size() > 3) return {};
  const int state = ToggleState();
  switch (items.size()) {
    case 1: return state == 2 ? items[0] : std::string();
    case 2: return state == 2 ? items[1] : items[0];
    default: return items[static_cast<std::size_t>(state)];
  }
}

int TQXGridColumn::ToggleState() {
  // The order fixes the values 0, 1 and 2, which ToggleText uses as an index into its three items.
  enum { Empty, Off, On } state = Empty;
  if (!components::IsFieldReady(field_)) return state;
  TVariant v = components::GetFieldVariant(field_);
  if (!v.IsEmpty() && !v.IsNull()) {
    std::string text = components::GetFieldText(field_, false);
    const TQXFieldType type = field_->FieldType();
    // A null value was already sorted out as Empty, so text that is present but has no characters
    // counts as Off.
    if (type == qftLongString || type == qftWideString)
      state = text.empty() ? Off : On;
    else if (type == qftGUID)
      state = text.empty() || text == "{00000000-0000-0000-0000-000000000000}" ? Off : On;
    else if (type == qftBoolean)
      state = v.ToBoolean() ? On : Off;
    else if (v.IsNumeric())
      state = v.ToDouble() == 0 ? Off : On;
  }
  return state;
}

// Clears the row first, so a row with no usable source ends up blank rather than stale. A toggle
// text goes before the value list, and the value list before the field's display text.
void TQXGridColumn::RefreshText(int dataRow, TObject* gridObject) {
  if (dataRow < 0 || static_cast<std::size_t>(dataRow) >= texts_.size()) return;
  std::string& text = texts_[static_cast<std::size_t>(dataRow)];
  text.clear();
  TQXCustomGrid* grid = Grid();
  if (grid && grid->Designing()) return;
  if (components::IsFieldReady(field_) && components::IsDataSourceActive(field_->DataSource())) {
    if (!autoValuesBrowse_.empty()) {
      text = ToggleText();
      // A state with no toggle text, such as off with the single item "X", falls back to the
      // field's display text.
      if (text.empty()) text = components::GetFieldDisplayText(field_);
    } else if (valueList_) {
      text = valueList_->KeyOfValue(components::GetFieldVariant(field_));
    } else {
      text = components::GetFieldDisplayText(field_);
    }
  } else if (!field_ && onNeedData_) {
    // The handler writes straight into the cache slot through the reference, so the cache must not
    // be resized while it runs.
    onNeedData_(grid, this, text, gridObject);
  }
}

void TQXGridColumn::DoEditButtonClick() { OnEditButtonClick(this); }

// Drops the pointers directly instead of through SetField or SetPopupMenu, which would call into
// the departing component. The title keeps its caption.
void TQXGridColumn::ComponentRemoved(TComponent* component) {
  if (component == field_) {
    field_ = nullptr;
    Changed(false);
  }
  if (component == popupMenu_) popupMenu_ = nullptr;
}

// Copies inside one collection update, which is closed on an exception as well. The order matters,
// because several setters change members that other lines copy.
void TQXGridColumn::Assign(const TPersistent& source) {
  const auto* c = dynamic_cast<const TQXGridColumn*>(&source);
  if (!c) {
    TCollectionItem::Assign(source);
    return;
  }
  TQXGridColumns* columns = Columns();
  if (columns) columns->BeginUpdate();
  try {
    // Set before SetField, which consults it when deciding whether to take the field's alignment.
    alignmentFollowsField_ = c->alignmentFollowsField_;
    buttonStyle_ = c->buttonStyle_;
    SetColor(c->color_);
    dropDownRows_ = c->dropDownRows_;
    dropDownWidth_ = c->dropDownWidth_;
    editMask_ = c->editMask_;
    SetField(c->field_);
    masked_ = c->masked_;
    SetPopupMenu(c->popupMenu_);
    // Copied after SetField, whose field rules may have switched it on.
    readOnly_ = c->readOnly_;
    SetWidth(c->width_);
    SetVisible(c->visible_);
    doubleClick_ = c->doubleClick_;
    autoValuesBrowse_ = c->autoValuesBrowse_;
    autoValuesShortCut_ = c->autoValuesShortCut_;
    // Has to follow SetField, which clears the handler when the field changes.
    onNeedData_ = c->onNeedData_;
    OnChange = c->OnChange;
    OnCloseUp = c->OnCloseUp;
    OnDropDown = c->OnDropDown;
    OnEditButtonClick = c->OnEditButtonClick;
    OnActivate = c->OnActivate;
    OnAutoValuesEdit = c->OnAutoValuesEdit;
    OnPutData = c->OnPutData;
    font_->Assign(*c->font_);
    fontFollows_ = c->fontFollows_;
    title_->Assign(*c->title_);
    // SetAlignment ends the following of the field, so the source's flag is read beforehand and
    // put back afterwards.
    bool follows = c->alignmentFollowsField_;
    SetAlignment(c->alignment_);
    alignmentFollowsField_ = follows;
    // The title's caption sizes the column to fit; a copy keeps the width
    // it was given.
    SetWidth(c->width_);
    SetVisible(c->visible_);
  } catch (...) {
    if (columns) columns->EndUpdate();
    throw;
  }
  if (columns) columns->EndUpdate();
}

const TMetaClass& TQXGridColumn::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXGridColumn, TCollectionItem>(
      "TQXGridColumn", [](TClassBuilder<TQXGridColumn>& b) {
        using C = TQXGridColumn;
        // Each default given here equals the member's initial value in the class. The two must
        // change together, since a property left out of a stream keeps the value the constructor
        // gave it.
        b.Enum("Alignment", AlignmentType(), &C::Alignment, &C::SetAlignment).Default(platform::taLeftJustify);
        b.String("AutoValuesBrowse", &C::AutoValuesBrowse, &C::SetAutoValuesBrowse);
        b.Integer("AutoValuesShortCut", &C::AutoValuesShortCut, &C::SetAutoValuesShortCut).Default(0);
        b.Enum("ButtonStyle", ColumnButtonStyleType(), &C::ButtonStyle, &C::SetButtonStyle).Default(qcbAuto);
        b.Integer("Color", &C::Color, &C::SetColor).Idents(ColorIdents()).Stored([](const TPersistent& o) {
          const auto& c = static_cast<const C&>(o);
          TQXCustomGrid* g = c.Grid();
          return !g || c.Color() != g->Color();
        });
        b.Boolean("DefaultDrawing", &C::DefaultDrawing, &C::SetDefaultDrawing).Default(1);
        b.Boolean("DoubleClick", &C::DoubleClick, &C::SetDoubleClick).Default(0);
        b.Integer("DropDownRows", &C::DropDownRows, &C::SetDropDownRows).Default(7);
        b.Integer("DropDownWidth", &C::DropDownWidth, &C::SetDropDownWidth).Default(0);
        b.Component("Field", &C::Field, &C::SetField);
        b.Object("Font", &C::Font).Stored([](const TPersistent& o) {
          const auto& c = static_cast<const C&>(o);
          TQXCustomGrid* g = c.Grid();
          return !g || !c.Font()->SameAs(*g->Font());
        });
        b.Boolean("Masked", &C::Masked, &C::SetMasked).Default(0);
        b.Component("PopupMenu", &C::PopupMenu, &C::SetPopupMenu);
        b.Boolean("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(1);
        b.Object("Title", &C::Title);
        b.Integer("UI", &C::UI, &C::SetUI).Stored([](const TPersistent& o) {
          const auto& c = static_cast<const C&>(o);
          // UI goes into a stream only while the collection's StoreUI is on, and the unset value
          // -1 is left out even then.
          return c.Columns() && c.Columns()->StoreUI() && c.UI() != -1;
        });
        b.Boolean("Visible", &C::Visible, &C::SetVisible).Default(1);
        b.Integer("Width", &C::Width, &C::SetWidth).StoredAlways();
      });
  return meta;
}

// ---- collection -----------------------------------------------------------

TQXGridColumns::TQXGridColumns(TQXCustomGrid* grid)
    : TCollection(ItemClassOf<TQXGridColumn>(), grid), grid_(grid) {
  SetPropName("Columns");
}

// Repaints just the changed column. A call without an item, or for a column the grid has no place
// for yet, does nothing.
void TQXGridColumns::Update(TCollectionItem* item) {
  if (!grid_ || !item) return;
  int col = item->Index() + 1;
  if (col < grid_->ColCount()) grid_->InvalidateCol(col);
}

void TQXGridColumns::Notify(TCollectionItem* item, TCollectionNotification action) {
  // Added columns announce themselves once constructed (see the column's
  // constructor); removal is seen while the column is still whole.
  if (action == TCollectionNotification::cnExtracting && grid_)
    grid_->ColumnRemoved(static_cast<TQXGridColumn*>(item));
}

const TMetaClass& TQXGridColumns::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXGridColumns, TCollection>("TQXGridColumns", [](TClassBuilder<TQXGridColumns>&) {});
  return meta;
}

// Publishes the collection as the wrapper's single property, so a column layout can be streamed as
// a component of its own.
const TMetaClass& TQXGridComColumns::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXGridComColumns, TComponent>(
      "TQXGridComColumns",
      [](TClassBuilder<TQXGridComColumns>& b) { b.Object("Columns", &TQXGridComColumns::Columns); });
  return meta;
}

}  // namespace qx::controls

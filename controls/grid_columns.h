// The data grid's columns: one TQXGridColumn per field shown (or per column
// whose text the form supplies through OnNeedData), each with the title it
// shows in the title row, and the collection that holds them.
//
// A column's published properties are also its layout: the grid writes them
// as a component stream (TQXGridComColumns wraps the collection for that)
// and the client keeps that stream in its layout files, so the names, order
// and "stored when" rules below are what earlier layout files hold. Fonts
// and colours follow the grid's until the column (or title) is given its
// own, which is what keeps a layout small: only what the user changed is
// stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/fields.h"
#include "foundation/identifiers_storage.h"
#include "platform/class_info.h"
#include "platform/font.h"
#include "platform/ui/menus.h"
#include "platform/ui/types.h"

namespace qx::controls {

using platform::TObject;

class TQXCustomGrid;
class TQXGridColumn;
class TQXGridColumns;

enum TQXColumnButtonStyle : std::uint8_t { qcbAuto, qcbEllipsis };

using TQXGridColumnNeedDataEvent = platform::TEvent<void(TObject* poSender, TQXGridColumn* poColumn,
                                                         std::string& rsValue, TObject* poGridObject)>;
using TQXGridColumnPutDataEvent = platform::TEvent<void(TObject* poSender, TQXGridColumn* poColumn,
                                                        const std::string& ssValue, TObject* poGridObject)>;

// The title cell of a column: caption lines ("|" separates them), colour,
// alignment, font and hint.
class TQXGridColumnTitle : public platform::TPersistent {
 public:
  explicit TQXGridColumnTitle(TQXGridColumn* column);
  ~TQXGridColumnTitle() override;

  platform::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(platform::TAlignment alignment);
  // The lines joined with "|".
  std::string GetCaption() const;
  void SetCaption(const std::string& caption);
  std::string Caption() const { return GetCaption(); }
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor color);
  platform::TFont* Font() const { return font_.get(); }
  void SetFont(const platform::TFont& font) { font_->Assign(font); }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }

  const std::vector<std::string>& Lines() const { return lines_; }
  // Height of one title line in the title font.
  int LineHeight() const { return lineHeight_; }
  // Width of the widest line (the grid's DefaultColWidth when all are empty).
  int TextWidth() const { return textWidth_; }
  // Whether the font still follows the grid's TitleFont.
  bool FontFollowsGrid() const { return fontFollows_; }
  TQXGridColumn* Column() const { return column_; }

  void Assign(const platform::TPersistent& source) override;
  QX_PUBLISHED();

 private:
  friend class TQXCustomGrid;
  friend class TQXGridColumn;
  TQXCustomGrid* Grid() const;
  void FontChanged(TObject* sender);
  // Takes the grid's title font without losing the "follows" flag.
  void InheritFont(const platform::TFont& font);
  void Measure();

  TQXGridColumn* column_;
  platform::TAlignment alignment_ = platform::taLeftJustify;
  std::vector<std::string> lines_{std::string()};
  platform::TColor color_;
  std::unique_ptr<platform::TFont> font_;
  std::string hint_;
  int lineHeight_ = 0;
  int textWidth_ = 0;
  bool fontFollows_ = true;
  bool inheriting_ = false;
};

class TQXGridColumn : public platform::TCollectionItem {
 public:
  explicit TQXGridColumn(platform::TCollection* collection);
  ~TQXGridColumn() override;
  void BeforeDestruction() override;

  platform::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(platform::TAlignment alignment);
  const std::string& AutoValuesBrowse() const { return autoValuesBrowse_; }
  void SetAutoValuesBrowse(const std::string& text) { autoValuesBrowse_ = text; }
  platform::TShortCut AutoValuesShortCut() const { return autoValuesShortCut_; }
  void SetAutoValuesShortCut(platform::TShortCut shortCut) { autoValuesShortCut_ = shortCut; }
  TQXColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TQXColumnButtonStyle style) { buttonStyle_ = style; }
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor color);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }
  bool DoubleClick() const { return doubleClick_; }
  void SetDoubleClick(bool on) { doubleClick_ = on; }
  int DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(int rows) { dropDownRows_ = rows; }
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int width) { dropDownWidth_ = width; }
  components::TQXCustomField* Field() const { return field_; }
  void SetField(components::TQXCustomField* field);
  platform::TFont* Font() const { return font_.get(); }
  void SetFont(const platform::TFont& font) { font_->Assign(font); }
  bool Masked() const { return masked_; }
  void SetMasked(bool on) { masked_ = on; }
  platform::TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(platform::TPopupMenu* menu);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  TQXGridColumnTitle* Title() const { return title_.get(); }
  int UI() const { return ui_; }
  void SetUI(int ui) { ui_ = ui; }
  // True exactly when the grid column is shown with a width above 0.
  bool Visible() const;
  void SetVisible(bool on);
  int Width() const { return width_; }
  void SetWidth(int width);
  void SetIndex(int index) override;
  const std::string& EditMask() const { return editMask_; }
  // Display text/value pairs (not owned): the column shows the text of the
  // pair whose value the field holds. The column follows the list's changes
  // and forgets it when it goes away.
  TQXKeyValueList* ValueList() const { return valueList_; }
  void SetValueList(TQXKeyValueList* list);

  // The grid this column belongs to (nullptr while it has no collection).
  TQXCustomGrid* Grid() const;
  TQXGridColumns* Columns() const;
  // Average character width and wanted data row height in the column font.
  int AverageCharWidth() const { return avgCharWidth_; }
  int RowHeight() const { return rowHeight_; }
  bool FontFollowsGrid() const { return fontFollows_; }
  bool AlignmentFollowsField() const { return alignmentFollowsField_; }

  // The cached text of a data row of the grid's frame.
  const std::string& Text(int dataRow) const;
  // Recomputes the cached text of one data row while the data source stands
  // on that row's record.
  void RefreshText(int dataRow, TObject* gridObject);
  // Sizes the text cache to the grid's row records.
  void SetRowCount(int count);
  // The toggle text that AutoValuesBrowse gives for the field's state;
  // empty when none.
  std::string ToggleText();
  // The field's state for the toggle: 0 empty, 1 off (zero, False, empty
  // text, the null GUID), 2 on.
  int ToggleState();
  // The read-only and mask rule (run on load and when the source opens).
  void ApplyFieldRules();
  // Sets Width from the title and the field (see the grid's AutoWidth).
  void AutoWidth();

  virtual void DoEditButtonClick();

  platform::TNotifyEvent OnActivate;
  platform::TNotifyEvent OnAutoValuesEdit;
  platform::TNotifyEvent OnChange;
  platform::TNotifyEvent OnCloseUp;
  platform::TNotifyEvent OnDropDown;
  platform::TNotifyEvent OnEditButtonClick;
  const TQXGridColumnNeedDataEvent& OnNeedData() const { return onNeedData_; }
  // A different handler unbinds the field: a column shows a field or a
  // handler's text, never both.
  void SetOnNeedData(const TQXGridColumnNeedDataEvent& handler);
  TQXGridColumnPutDataEvent OnPutData;

  void Assign(const platform::TPersistent& source) override;
  QX_PUBLISHED();

 private:
  friend class TQXCustomGrid;
  friend class TQXGridColumnTitle;
  friend class TQXGridColumns;
  void FontChanged(TObject* sender);
  void InheritFont(const platform::TFont& font);
  void Measure();
  int FieldWidth();
  // The grid forgets a destroyed component.
  void ComponentRemoved(platform::TComponent* component);
  void ValueListNotify(TObject* observer, bool changed);

  platform::TAlignment alignment_ = platform::taLeftJustify;
  std::string autoValuesBrowse_;
  platform::TShortCut autoValuesShortCut_ = 0;
  TQXColumnButtonStyle buttonStyle_ = qcbAuto;
  platform::TColor color_ = platform::clWindow;
  bool defaultDrawing_ = true;
  bool doubleClick_ = false;
  int dropDownRows_ = 7;
  int dropDownWidth_ = 0;
  components::TQXCustomField* field_ = nullptr;
  std::unique_ptr<platform::TFont> font_;
  bool masked_ = false;
  platform::TPopupMenu* popupMenu_ = nullptr;
  bool readOnly_ = true;
  std::unique_ptr<TQXGridColumnTitle> title_;
  int ui_ = -1;
  int width_ = 64;
  bool visible_ = true;
  std::string editMask_;
  std::vector<std::string> texts_;
  int avgCharWidth_ = 0;
  int rowHeight_ = 0;
  bool fontFollows_ = true;
  bool inheriting_ = false;
  bool alignmentFollowsField_ = true;
  TQXGridColumnNeedDataEvent onNeedData_;
  TQXKeyValueList* valueList_ = nullptr;
};

class TQXGridColumns : public platform::TCollection {
 public:
  explicit TQXGridColumns(TQXCustomGrid* grid);
  TQXCustomGrid* Grid() const { return grid_; }
  TQXGridColumn* Items(int index) const { return static_cast<TQXGridColumn*>(TCollection::Items(index)); }
  TQXGridColumn* Add() { return static_cast<TQXGridColumn*>(TCollection::Add()); }
  // UI is stored only while a layout stream is written.
  bool StoreUI() const { return storeUI_; }
  void SetStoreUI(bool on) { storeUI_ = on; }
  QX_PUBLISHED();

 protected:
  void Update(platform::TCollectionItem* item) override;
  void Notify(platform::TCollectionItem* item, platform::TCollectionNotification action) override;

 private:
  TQXCustomGrid* grid_;
  bool storeUI_ = false;
};

// Wraps a column collection for the component stream; it does not own the
// collection it is given.
class TQXGridComColumns : public platform::TComponent {
 public:
  explicit TQXGridComColumns(platform::TComponent* owner = nullptr) : TComponent(owner) {}
  TQXGridColumns* Columns() const { return columns_; }
  void SetColumns(TQXGridColumns* columns) { columns_ = columns; }
  QX_PUBLISHED();

 private:
  TQXGridColumns* columns_ = nullptr;
};

// The handlers of one column, kept by UI across a layout load.
struct TQXGridColumnEvents {
  int UI = -1;
  TQXGridColumnNeedDataEvent OnNeedData;
  platform::TNotifyEvent OnChange;
  platform::TNotifyEvent OnCloseUp;
  platform::TNotifyEvent OnDropDown;
  platform::TNotifyEvent OnEditButtonClick;
  platform::TNotifyEvent OnActivate;
  platform::TNotifyEvent OnAutoValuesEdit;
  TQXGridColumnPutDataEvent OnPutData;
};
using TQXGridColumnsEvents = std::vector<TQXGridColumnEvents>;

// The published enumerations (also used by the grid's own properties).
const platform::TEnumType& ColumnButtonStyleType();

}  // namespace qx::controls

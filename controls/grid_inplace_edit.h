// The data grid's in-place editor: the text a cell starts with comes from
// its field (or, for an unbound column, from the form), and a changed text
// goes back through PostText into the field or to the column's OnPutData,
// inside the table's transaction when it asks for one. A failed write
// leaves the record in edit with the user's other changes, and every level
// the write lowered comes back.
//
// Two drop-downs serve the pick-list cells: a column with a value list
// shows its display texts in a pop-up list box and writes the chosen pair's
// value; a lookup column shows the lookup table in the lookup data list and
// writes the chosen record's keys. While a list is down the lookup table's
// notifications are held and its index, filter, state and position saved;
// the close-up gives each back once, on every path.
//
// Paste checks the clipboard's text against the field before it lands: a
// number must fit the field's own type (the unsigned ones included), a date
// or a Boolean must read as one, and a text that does not leaves the editor
// as it was and raises the conversion error.
#pragma once

#include <functional>
#include <string>

#include "controls/data_grid.h"
#include "controls/lookup_combo.h"

namespace qx::controls {

class TQXGridInplaceEdit;

// The drop-down of a value-list cell: the display texts of the list it is
// given, in the list's order. It follows the list (refilled when the pairs
// change, forgotten when the list goes away).
class TQXGridInplaceEditListBox : public platform::TPopupListBox {
 public:
  explicit TQXGridInplaceEditListBox(TQXGridInplaceEdit* editor);
  ~TQXGridInplaceEditListBox() override;
  TQXKeyValueList* List() const { return list_; }
  void SetList(TQXKeyValueList* list);
  // Chooses the pair whose value equals the field's (none when none) and
  // remembers it as the choice at drop-down time.
  void SelectFieldValue(TQXCustomField* field);
  TQXCustomField* Field() const { return field_; }
  int DropDownItemIndex() const { return dropDownItemIndex_; }
  // Rows the box is high.
  int RowCount() const { return rowCount_; }
  void SetRowCount(int rows) { rowCount_ = rows < 1 ? 1 : rows; }

 private:
  void Refill();
  TQXKeyValueList* list_ = nullptr;
  TQXCustomField* field_ = nullptr;
  int dropDownItemIndex_ = -1;
  int rowCount_ = 7;
};

class TQXGridInplaceEdit : public platform::TInplaceEditList {
 public:
  explicit TQXGridInplaceEdit(TQXCustomGrid* grid);
  ~TQXGridInplaceEdit() override;
  void BeforeDestruction() override;
  TQXCustomGrid* DataGrid() const { return grid_; }
  TQXGridInplaceEditListBox* ListBox() const { return listBox_; }
  TQXLookupDataList* DataList() const { return dataList_; }
  // A value list or the lookup list is down.
  bool DroppedDown() const { return listOpen_ != ListKind::None; }
  // The lookup record the last lookup close-up accepted (0: not accepted).
  std::int64_t AcceptedLookupRecNo() const { return acceptedRecNo_; }

  void DropDown() override;
  void CloseUp(bool accept) override;

  // Writes a modified text back into the current cell's field or to its
  // column's OnPutData.
  virtual void PostText();
  // The text the editor started with (Esc brings it back).
  const std::string& StartText() const { return startText_; }
  // The column that dropped a list down last; none once it is removed.
  TQXGridColumn* LastDropColumn() const { return lastDropColumn_; }
  void ColumnRemoved(const TQXGridColumn* column) {
    if (column == lastDropColumn_) lastDropColumn_ = nullptr;
  }

 protected:
  void UpdateContents() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyPress(char& key) override;
  void PasteFromClipboard() override;
  void DoEnter() override;
  void DoExit() override;
  void DoEditButtonClick() override;

 private:
  enum class ListKind : std::uint8_t { None, Values, Lookup };
  void DropDownValues(TQXGridColumn* column);
  void DropDownLookup(TQXGridColumn* column);
  void CloseUpValues(bool accept);
  void CloseUpLookup(bool accept);
  // Hides the editor without writing what it holds.
  void Discard();
  // The pick-list keys with the list closed: Esc and Delete.
  bool PickListEscape();
  bool PickListDelete();
  void ListBoxClosed(TObject* sender, bool accept);
  void ResetLookupNumbers();

  // Runs a write on the source: with the grid's own edit and AutoSave, the
  // edit is started, written and posted with the controls disabled;
  // otherwise the edit is started when needed and posted only when this
  // write started it.
  void Write(components::TQXComDataSource* source, const std::function<void()>& assign, bool reloadRow);

  TQXCustomGrid* grid_;
  std::string startText_;
  bool posting_ = false;
  bool discarding_ = false;
  bool closing_ = false;
  TQXGridInplaceEditListBox* listBox_ = nullptr;
  TQXLookupDataList* dataList_ = nullptr;
  ListKind listOpen_ = ListKind::None;
  // The lookup table as the drop-down found it.
  std::int64_t lookupRecNo_ = -1;
  std::string lookupIndexName_;
  bool lookupFiltered_ = false;
  std::int64_t fieldRecNo_ = -1;
  std::int32_t lookupControlsLevel_ = 0;
  bool lookupStateSaved_ = false;
  std::int64_t acceptedRecNo_ = 0;
  TQXGridColumn* lastDropColumn_ = nullptr;
};

// The text a paste may put into a field of that type, or raises the
// conversion error: numbers lose the locale's thousand separators and
// spaces and must fit the type's range; dates, times and Booleans must read
// as such and are pasted as they are; other types take the text unchanged.
std::string CheckedPasteText(TQXFieldType type, const std::string& text);

// Counters and binary or formatted contents: types that neither a paste nor
// the auto-values toggle writes.
bool IsCounterOrBinaryType(TQXFieldType type);

}  // namespace qx::controls

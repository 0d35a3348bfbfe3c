// The data grid's in-place editor: the text a cell starts with comes from
// its field (or, for an unbound column, from the form), and a changed text
// goes back through PostText into the field or to the column's OnPutData,
// inside the table's transaction when it asks for one. A failed write
// leaves the record in edit with the user's other changes, and every level
// the write lowered comes back.
//
// Paste checks the clipboard's text against the field before it lands: a
// number must fit the field's own type (the unsigned ones included), a date
// or a Boolean must read as one, and a text that does not leaves the editor
// as it was and raises the conversion error.
#pragma once

#include <functional>
#include <string>

#include "controls/data_grid.h"

namespace qx::controls {

class TQXGridInplaceEdit : public platform::TInplaceEditList {
 public:
  explicit TQXGridInplaceEdit(TQXCustomGrid* grid);
  TQXCustomGrid* DataGrid() const { return grid_; }

  // Writes a modified text back into the current cell's field or to its
  // column's OnPutData.
  virtual void PostText();
  // The text the editor started with (Esc brings it back).
  const std::string& StartText() const { return startText_; }

 protected:
  void UpdateContents() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyPress(char& key) override;
  void PasteFromClipboard() override;

 private:
  // Runs a write on the source: with the grid's own edit and AutoSave, the
  // edit is started, written and posted with the controls disabled;
  // otherwise the edit is started when needed and posted only when this
  // write started it.
  void Write(components::TQXComDataSource* source, const std::function<void()>& assign, bool reloadRow);

  TQXCustomGrid* grid_;
  std::string startText_;
  bool posting_ = false;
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

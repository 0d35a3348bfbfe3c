// The lookup controls: a base that writes a lookup record's key values into
// the link fields of a lookup field's table, and a list box that shows a
// window of consecutive lookup-table records around the field's value.
//
// The lookup table is walked directly (MoveBy, Next, Prior): a window of
// RowCount records costs RowCount steps however large the table is, and an
// incremental search is one forward Locate from the current record.
//
// Every write goes through the data source inside a table transaction when
// the table asks for one; a refused value shows the field's value again
// before the transaction is rolled back and the error propagates. A lookup
// that finds nothing leaves the link fields as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/fields.h"
#include "components/table.h"
#include "controls/data_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/services.h"
#include "tables/datasets/table_relations.h"

namespace qx::controls {

using components::TQXCustomTable;
using platform::TObject;

enum TQXControlUpdateObjectMode : std::uint8_t {
  qumCreateObject,
  qumDestroyObject,
  qumEmptyValue,
  qumUpdateValue,
};

// How lists ask the application to keep one object per visible row.
using TQXControlUpdateObjectEvent =
    platform::TEvent<void(TObject* poSender, TObject*& roControlObject, TQXControlUpdateObjectMode poUpdateMode)>;
using TQXDrawItemEvent = platform::TEvent<void(TObject* poSender, const platform::TRect& soRect,
                                               platform::TOwnerDrawState poState, TObject* poItemObject)>;

struct TQXListBoxRecord {
  std::string Text;
  TObject* ItemObject = nullptr;  // the application's, through OnUpdateObject
};

// The text that sets a row's height: a capital with a descent below it and
// a Cyrillic capital with a mark above it.
inline constexpr const char* kRowHeightSample = "\xC9Wy";  // "ЙWy" in Windows-1251
inline constexpr const char* kInvalidLookupField = "Invalid lookup field";
// Locate: upper-cased, without the key-stripping characters, partial.
inline constexpr std::uint8_t kLookupLocateOptions = 1 | 2 | 4;

class TQXLookupControl : public platform::TCustomControl {
 public:
  explicit TQXLookupControl(TComponent* owner);
  void BeforeDestruction() override;

  TQXCustomField* Field() const { return binding_.Field(); }
  // Data-less or lookup fields only; "Invalid lookup field" before anything
  // changes for any other kind.
  virtual void SetField(TQXCustomField* value);
  // Does nothing in the base.
  virtual void DataSourceNotify(bool force);
  virtual int GetBorderHeight() const;
  // The link values from before the last captured write come back.
  virtual void RevertValue();

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool AutoPost() const { return autoPost_; }
  void SetAutoPost(bool on) { autoPost_ = on; }
  platform::TBevelCut BevelInner() const { return bevelInner_; }
  platform::TBevelCut BevelOuter() const { return bevelOuter_; }
  int BevelWidth() const { return bevelWidth_; }
  virtual void SetBevelInner(platform::TBevelCut cut);
  virtual void SetBevelOuter(platform::TBevelCut cut);
  virtual void SetBevelWidth(int width);
  int BorderWidth() const { return borderWidth_; }
  virtual void SetBorderWidth(int width);
  // A new style makes the window anew: its frame, client area and (in the
  // list box) the rows that fit are those of the new style.
  void SetLookupBorderStyle(platform::TBorderStyle style);
  // The window's BorderStyle getter, as a member of the lookup controls
  // (their published BorderStyle pairs it with SetLookupBorderStyle).
  using TBorderStyleGetter = platform::TBorderStyle (TQXLookupControl::*)() const;
  static TBorderStyleGetter LookupBorderStyle();
  void SetEnabled(bool enabled) override;

  // Field ready with a source field, a lookup table and a result field.
  bool IsLookupReady() const;
  // Ready, writable, the source open, the lookup table not empty, enabled.
  bool CanEdit() const;
  platform::TAlignment GetAlignment() const;
  // Width of the frame the control paints on each side.
  int Border() const;
  TQXCustomTable* LookupTable() const { return Field() ? Field()->LookupTable() : nullptr; }
  TQXComDataSource* Source() const { return binding_.Source(); }

  // Whether a lookup can run; finds the link fields (once, with checkOnce).
  bool PrepareLookup(bool checkOnce);
  // Writes RowValues[index] into the link fields (capturing OldValues first
  // when asked), fires the field's change and, unless noRecalc, recalculates
  // the record being edited.
  void ApplyListValues(int index, bool noRecalc);
  // The same for given key values (a record chosen earlier).
  void ApplyLinkValues(const TQXLinkValues& values, bool noRecalc);
  // ApplyListValues for a row in a transaction, posting when AutoPost and
  // the control started the edit.
  void SelectListValue(int index);
  // Writes the lookup table's current record (or empties the link fields
  // with clear) and posts once.
  void ApplyCurrentLookupRecord(bool clear);

  const TQXLinkFields& LinkFields() const { return linkFields_; }
  bool LinkFieldsKnown() const { return linkFieldsKnown_; }
  const std::vector<TQXLinkValues>& RowValues() const { return rowValues_; }
  const TQXLinkValues& OldValues() const { return oldValues_; }
  bool CaptureOldValues() const { return captureOldValues_; }
  void SetCaptureOldValues(bool on) { captureOldValues_ = on; }
  int SelectedRow() const { return selectedRow_; }

  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  // The window after a change of BorderStyle; repaints it whole.
  virtual void RecreateWindow();
  unsigned DialogCodes() const override;
  void DoEnter() override;
  void DoExit() override;
  void LinkNotify(TComponent* component);
  // The lookup table's key values of its current record, in link order.
  TQXLinkValues CurrentLinkValues() const;
  TQXCustomTable* SourceTable() const;
  // A repaint that is skipped while the control has no window to show.
  void Redraw();
  // The first paint shows the data source's state as it is then.
  void NotifyOnFirstPaint();

  TQXFieldBinding binding_;
  std::vector<TQXLinkValues> rowValues_;
  TQXLinkFields linkFields_;
  bool linkFieldsKnown_ = false;

 private:
  bool readOnly_ = false;
  bool autoPost_ = true;
  int selectedRow_ = -1;
  TQXLinkValues oldValues_;
  bool captureOldValues_ = false;
  bool clearValues_ = false;
  TQXLinkValues pendingValues_;
  platform::TBevelCut bevelInner_ = platform::bvRaised;
  platform::TBevelCut bevelOuter_ = platform::bvLowered;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
};

class TQXLookupListBox : public TQXLookupControl {
 public:
  explicit TQXLookupListBox(TComponent* owner);
  ~TQXLookupListBox() override;
  void BeforeDestruction() override;

  // Writes the focused row's record into the field.
  virtual void SelectFocused();
  virtual void DrawItem(TObject* itemObject, const platform::TRect& rect, platform::TOwnerDrawState state);
  virtual void UpdateObject(TObject*& object, TQXControlUpdateObjectMode mode);

  void SetField(TQXCustomField* value) override;
  void DataSourceNotify(bool force) override;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  void SetRowCount(int value);
  const TQXListBoxRecord& Row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
  int RowHeight() const { return rowHeight_; }
  int ScrollPos() const { return scrollPos_; }
  // Every record of the lookup table stands in the rows: the scroll bar
  // has nothing to move, and shows no thumb.
  bool AllRecordsShown() const { return allRecordsShown_; }
  int FocusedRow() const { return focusedRow_; }
  int SavedFocusedRow() const { return savedFocusedRow_; }
  int CurrentRow() const { return currentRow_; }
  std::int64_t CurrentRecNo() const { return currentRecNo_; }
  bool Prepared() const { return prepared_; }
  bool SelectOnEnter() const { return selectOnEnter_; }
  void SetSelectOnEnter(bool on) { selectOnEnter_ = on; }
  bool DoubleClickSelect() const { return doubleClickSelect_; }
  void SetDoubleClickSelect(bool on) { doubleClickSelect_ = on; }
  bool ForceActive() const { return forceActive_; }
  void SetForceActive(bool on) { forceActive_ = on; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool on);
  const std::string& SearchText() const { return searchText_; }
  bool SearchStarted() const { return searchStarted_; }
  platform::TTimer* SearchTimer() const { return searchTimer_.get(); }

  // The lookup table's controls are enabled, or ForceActive.
  bool Active() const;
  std::string GetFocusedText() const;
  void StopSearch();
  // The key values of a row into RowValues, its text and object.
  void LoadRow(int index);
  // Reloads the window around the lookup table's current record.
  void FillRows();
  void UpdateView(bool reload);

  void GoFirst();
  void GoLast();
  void PageUp();
  void PageDown();
  void LineDown();
  void LineUp();
  void MoveFocusBy(std::int64_t distance);
  void SyncToCurrent();

  void SetBevelInner(platform::TBevelCut cut) override;
  void SetBevelOuter(platform::TBevelCut cut) override;
  void SetBevelWidth(int width) override;
  void SetBorderWidth(int width) override;

  TQXDrawItemEvent OnDrawItem;
  TQXControlUpdateObjectEvent OnUpdateObject;

  // The vertical scroll bar the box draws at run time at its right edge
  // (empty while designing): arrows at both ends and a thumb standing at
  // one of five places, ScrollPos from 0 (first record) to 4 (last).
  platform::TRect ScrollBarRect() const;
  // The thumb within the bar; empty when the bar is too short to show one.
  platform::TRect ScrollThumbRect() const;
  bool InScrollBar(int x, int y) const;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void Resize() override;
  void FontChanged() override;
  void KeyDown(std::uint16_t& key, platform::TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseMove(platform::TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void DblClick() override;
  bool DoMouseWheel(platform::TShiftState shift, int wheelDelta, platform::TPoint mousePos) override;
  void DoEnter() override;
  void DoExit() override;
  // A list box that was hidden missed notifications: it reloads when shown.
  void VisibleChanged() override;

  void SetFocusedRow(int row) { focusedRow_ = row; }
  void SetCurrentRow(int row) { currentRow_ = row; }
  void SetCurrentRecNo(std::int64_t recNo) { currentRecNo_ = recNo; }
  // Height from RowCount, and RowCount from the height.
  void LayoutRows();
  void RowCountFromHeight();
  void RowHeightFromFont();
  void RecreateWindow() override;
  // Prepared again, without reloading the rows.
  void PrepareRows() { prepared_ = PrepareLookup(prepared_); }

 private:
  void ScrollRows(int count);
  void ReleaseRow(int index);
  void EmptyRow(int index);
  void TimerFired(TObject* sender);
  void SetScrollPos(int pos) { scrollPos_ = pos; }
  // The arrow height at both ends of the bar and the track between them.
  int ScrollArrowHeight() const;
  platform::TRect ScrollTrackRect() const;
  platform::TRect ThumbRectAt(int pos) const;
  void ScrollBarMouseDown(int y);
  // The thumb let go at one of the five places.
  void ThumbReleased(int pos);
  void PaintScrollBar(platform::TCanvas& canvas);

  std::vector<TQXListBoxRecord> rows_;
  int rowHeight_ = 16;
  int scrollPos_ = 2;
  bool allRecordsShown_ = true;
  int focusedRow_ = -1;
  int savedFocusedRow_ = -1;
  int currentRow_ = -1;
  std::int64_t currentRecNo_ = 0;
  bool prepared_ = false;
  bool selectOnEnter_ = true;
  bool doubleClickSelect_ = false;
  bool forceActive_ = false;
  bool ownerDraw_ = false;
  bool layingOut_ = false;
  // While the thumb is dragged: the grip's offset within the thumb and the
  // place the thumb is shown at (-1: not dragging).
  int thumbGrip_ = 0;
  int dragPos_ = -1;
  std::unique_ptr<platform::TTimer> searchTimer_;
  std::string searchText_;
  bool searchStarted_ = false;
};

}  // namespace qx::controls

/*
 * Turns the descendant's cursor primitives into a dataset with one active record, an edit state
 * and events. A relative move or an edit first settles any strayed cursor through UpdateCursorPos,
 * then calls the descendant, and leaves its outcome in active_, state_ and the two end flags.
 * DataEvent then carries the change to the links, among them the master links by which detail
 * datasets follow. Fields hold no values: they read and write through the dataset, whose state
 * decides whether a write is accepted. Order matters throughout, because handlers and links run in
 * the middle of these methods and may raise or read the dataset.
 */
#include "platform/dataset.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"

namespace qx::platform {

namespace {

// Field, field definition and index lookups all compare through this, so "Name" and "NAME" count
// as one name, also for the duplicate check in AddField.
bool SameName(const std::string& a, const std::string& b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

// Strips spaces alone, not tabs: "  a b " becomes "a b", and a string of spaces becomes empty.
std::string TrimSpaces(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// dsSetKey does not count as editing, so Post, Cancel and CheckBrowseMode leave that state alone.
bool Editing(TDataSetState s) { return s == dsEdit || s == dsInsert; }

}  // namespace

// Replaces the first %s and nothing more; a text without one comes back unchanged, and a percent
// sign inside arg is plain text.
std::string FormatMsg(const char* text, const std::string& arg) {
  std::string out = text;
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// ---------------------------------------------------------------------------
// Definitions

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  // The result points into items_, so a later Add or Clear can leave it dangling. With duplicate
  // names the first definition wins.
  for (const TFieldDef& d : items_)
    if (SameName(d.Name, name)) return &d;
  return nullptr;
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  for (const TIndexDef& d : items_)
    if (SameName(d.Name, name)) return &d;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Fields

TField::TField(TDataSet* dataSet, const TFieldDef& def, TFieldKind kind)
    : dataSet_(dataSet),
      name_(def.Name),
      componentName_(def.Name),
      fieldNo_(def.FieldNo),
      dataType_(def.DataType),
      kind_(kind),
      size_(def.Size),
      required_(def.Required || (def.Attributes & faRequired) != 0),
      readOnly_((def.Attributes & faReadonly) != 0) {}

TVariant TField::AsVariant() const { return dataSet_->GetFieldData(this); }
bool TField::IsNull() const { return AsVariant().IsEmptyOrNull(); }
// Null and an empty string both read as "" here; IsNull tells them apart.
std::string TField::AsString() const {
  const TVariant v = AsVariant();
  return v.IsEmptyOrNull() ? std::string() : v.ToString();
}
std::int64_t TField::AsInteger() const {
  const TVariant v = AsVariant();
  return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
bool TField::IsIndexField() const { return !Calculated() && dataSet_->GetIsIndexField(*this); }

void TField::SetAsVariant(const TVariant& value) {
  const TDataSetState s = dataSet_->State();
  if (Calculated()) {
    // Calculated values are set while the record is calculated, nowhere
    // else: anything set outside would be lost at the next read.
    if (s != dsCalcFields) throw Exception(kMsgNotEditing);
  } else {
    // A data field may be read but not written while a record is being calculated or filtered, and
    // the refusal names the field.
    if (s == dsCalcFields || s == dsFilter) throw Exception(FormatMsg(kMsgFieldReadOnly, name_));
    if (s != dsEdit && s != dsInsert && s != dsSetKey) throw Exception(kMsgNotEditing);
    // dsSetKey passes even for a read-only field: DataEvent does not mark the record modified in
    // that state.
    if (readOnly_ && s != dsSetKey) throw Exception(FormatMsg(kMsgFieldReadOnly, name_));
  }
  dataSet_->SetFieldData(this, value);
}

// ---------------------------------------------------------------------------
// Master link

void TMasterDataLink::SetDataSet(TDataSet* master) {
  if (master && master == detail_) throw Exception("A dataset cannot be its own master");
  TDataLink::SetDataSet(master);
}

bool TMasterDataLink::Active() const {
  // Field names made of spaces alone count as none.
  return DataSet() && DataSet()->Active() && !TrimSpaces(fieldNames_).empty();
}

std::vector<TField*> TMasterDataLink::Fields() const {
  if (!DataSet()) return {};
  return DataSet()->GetFieldList(fieldNames_);
}

void TMasterDataLink::DataEvent(TDataEvent event, TField*) {
  if (!detail_->Active()) return;
  const TDataSetState state = DataSet()->State();
  // Only the close is taken from the state event. An open reaches the detail through the
  // deDataSetChange that First sends once the master is in dsBrowse.
  if (event == deUpdateState && state == dsInactive) {
    detail_->MasterDisabled();
  } else if ((event == deDataSetChange || event == deDataSetScroll) && state == dsBrowse) {
    // A record being edited or inserted is not the master's record yet;
    // the post or cancel shows it anew.
    detail_->MasterChanged();
  }
}

// ---------------------------------------------------------------------------
// Data links

TDataLink::~TDataLink() { SetDataSet(nullptr); }

void TDataLink::SetDataSet(TDataSet* dataSet) {
  // Returning early keeps the link from being listed twice in one dataset, which would deliver
  // each event to it twice.
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    auto& list = dataSet_->dataLinks_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->dataLinks_.push_back(this);
}

// ---------------------------------------------------------------------------
// Dataset

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// Sets each link's pointer directly: going through the link's SetDataSet would erase from
// dataLinks_ while the loop walks it.
TDataSet::~TDataSet() {
  // The links (a detail's master link among them) lose their dataset; this
  // one's own master link leaves its master as it is destroyed.
  for (TDataLink* link : dataLinks_) link->dataSet_ = nullptr;
  dataLinks_.clear();
}

void TDataSet::SetState(TDataSetState state) {
  if (state == state_) return;
  // Stored before the event goes out, so a link that asks for State sees the new one.
  state_ = state;
  DataEvent(deUpdateState, nullptr);
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  // Done before the links are told, so a control that redraws on the event already reads the new
  // calculated values. Values set during a calculation do not come through here, since state_ is
  // dsCalcFields then.
  if (event == deFieldChange && field && Editing(state_)) {
    modified_ = true;
    // The calculated fields follow the values they are made of.
    if (!field->Calculated() && !calculating_ && CalcFieldCount() > 0) GetCalcFields(active_);
  }
  // A copy: a link may leave (or free another) while it follows.
  const std::vector<TDataLink*> links = dataLinks_;
  // The search compares addresses alone, so a link that was freed meanwhile is skipped without
  // being touched. A link that joins during the round hears the next event.
  for (TDataLink* link : links)
    if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) link->DataEvent(event, field);
}

TGetResult TDataSet::Read(TRecordBuffer& buffer, TGetMode mode, bool doCheck) {
  const TGetResult r = GetRecord(buffer, mode, doCheck);
  // A record being inserted stays what it is: it has no place yet.
  if (r == grOK && state_ != dsInsert) SetBookmarkFlag(buffer, bfCurrent);
  return r;
}

void TDataSet::SetActive(bool value) {
  if (Loading()) {
    streamedActive_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    // Lookup fields are checked before InternalOpen, so a refusal leaves the dataset closed with
    // nothing to undo.
    for (const auto& f : fields_) {
      if (f->kind_ != fkLookup) continue;
      if (!f->lookupDataSet_ || TrimSpaces(f->keyFields_).empty() || TrimSpaces(f->lookupKeyFields_).empty() ||
          TrimSpaces(f->lookupResultField_).empty())
        throw Exception(FormatMsg(kMsgLookupIncomplete, f->name_));
      // Its lookup would move this dataset's own cursor under the record
      // being read or edited.
      if (f->lookupDataSet_ == this) throw Exception(FormatMsg(kMsgLookupSelf, f->name_));
    }
    InternalOpen();
    // Sized after InternalOpen, which may settle the record size and rebuild the field list.
    // Values gets one slot per field, found by the field's index_.
    active_.Bytes.assign(static_cast<std::size_t>(GetRecordSize()), 0);
    active_.Values.assign(fields_.size(), TVariant());
    cursorMoved_ = false;
    // Must come before First, which returns at once while the dataset is inactive.
    SetState(dsBrowse);
    First();
  } else {
    InternalClose();
    active_ = TRecordBuffer();
    bof_ = eof_ = true;
    modified_ = false;
    // Sent last, so links hearing of the close find the buffer emptied and both end flags set.
    SetState(dsInactive);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamedActive_) {
    // Cleared before the open, so an open that raises is not repeated by a later Loaded.
    streamedActive_ = false;
    SetActive(true);
  }
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (SameName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) throw Exception(FormatMsg(kMsgFieldNotFound, name));
  return f;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  std::size_t start = 0;
  // Start may equal the size after a trailing separator: for "ID; Name;" the passes give "ID",
  // "Name" and an empty piece, which is skipped.
  while (start <= names.size()) {
    const std::size_t end = names.find(';', start);
    const std::string name = TrimSpaces(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!name.empty()) list.push_back(FieldByName(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return list;
}

TField* TDataSet::AddField(const std::string& name, TFieldType type, TFieldKind kind, std::int32_t size) {
  if (Active()) throw Exception(kMsgFieldsOnOpen);
  if (FindField(name)) throw Exception(FormatMsg(kMsgFieldDuplicate, name));
  // A throwaway definition that feeds the field's constructor. Its FieldNo stays 0 until
  // CreateFields binds the field to a real definition.
  TFieldDef def;
  def.Name = def.DisplayName = name;
  def.DataType = type;
  def.Size = size;
  auto f = std::make_unique<TField>(this, def, kind);
  f->index_ = static_cast<std::int32_t>(fields_.size());
  fields_.push_back(std::move(f));
  return fields_.back().get();
}

std::int32_t TDataSet::CalcFieldCount() const {
  return static_cast<std::int32_t>(
      std::count_if(fields_.begin(), fields_.end(), [](const auto& f) { return f->Calculated(); }));
}

bool TDataSet::HasLookupFields() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->kind_ == fkLookup; });
}

void TDataSet::CreateFields() {
  // One data field already present selects binding by name; otherwise the fields are made from the
  // definitions.
  if (std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return !f->Calculated(); })) {
    // Checked whole before any field changes, so a refused open leaves
    // every field as it was.
    for (const auto& f : fields_) {
      if (f->Calculated()) continue;
      const TFieldDef* def = fieldDefs_.Find(f->name_);
      if (!def) throw Exception(FormatMsg(kMsgFieldNotFound, f->name_));
      // A field added as ftUnknown accepts whatever type the definition has and takes it over
      // below.
      if (f->dataType_ != ftUnknown && f->dataType_ != def->DataType)
        throw Exception(FormatMsg(kMsgFieldType, f->name_));
    }
    for (const auto& f : fields_) {
      if (f->Calculated()) continue;
      // Find cannot return null here, as the first pass raised for any missing name.
      const TFieldDef& def = *fieldDefs_.Find(f->name_);
      f->fieldNo_ = def.FieldNo;
      f->dataType_ = def.DataType;
      f->size_ = def.Size;
      f->required_ = def.Required || (def.Attributes & faRequired) != 0;
      // Only ever turns read-only on, so a SetReadOnly(true) made by the program survives the
      // open; required_, by contrast, is overwritten.
      if (def.Attributes & faReadonly) f->readOnly_ = true;
    }
    return;
  }
  // The data fields first, in the definitions' order, then the calculated
  // ones added before the open.
  std::vector<std::unique_ptr<TField>> list;
  for (std::int32_t i = 0; i < fieldDefs_.Count(); ++i) {
    list.push_back(std::make_unique<TField>(this, fieldDefs_[i], fkData));
    list.back()->componentName_ = Name() + fieldDefs_[i].Name;
  }
  // Moving the owners keeps each TField at its address, so pointers the program got from AddField
  // stay good.
  for (auto& f : fields_) list.push_back(std::move(f));
  fields_ = std::move(list);
  // Positions shift when data fields go in front: a calculated field that had index 0 gets index 2
  // after two definitions. Buffer values are found by this index.
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->index_ = static_cast<std::int32_t>(i);
}

void TDataSet::ReadCurrent() {
  if (Read(active_, gmCurrent, false) == grOK) {
    bof_ = eof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  cursorMoved_ = false;
}

// After Next has run past the last of three records, the cursor is beyond it while active_ still
// holds the third. Without this step an Edit or Delete could act at the wrong place.
void TDataSet::UpdateCursorPos() {
  // Only a current record has a place to go back to.
  if (cursorMoved_ && !IsEmpty() && GetBookmarkFlag(active_) == bfCurrent) InternalSetToRecord(active_);
  cursorMoved_ = false;
}

void TDataSet::First() {
  if (!Active()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  cursorMoved_ = false;
  // Reading with gmNext means InternalFirst has to leave the cursor ahead of the first record, not
  // on it. Last mirrors this with gmPrior.
  if (Read(active_, gmNext, true) == grOK) {
    bof_ = true;
    eof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  DataEvent(deDataSetChange, nullptr);
  DoAfterScroll();
}

void TDataSet::Last() {
  if (!Active()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  cursorMoved_ = false;
  if (Read(active_, gmPrior, true) == grOK) {
    eof_ = true;
    bof_ = false;
  } else {
    bof_ = eof_ = true;
  }
  DataEvent(deDataSetChange, nullptr);
  DoAfterScroll();
}

void TDataSet::Step(TGetMode mode) {
  if (!Active()) return;
  CheckBrowseMode();
  if (IsEmpty()) return;
  // Once the end is marked, further steps that way do nothing and fire no scroll events.
  if (mode == gmNext ? eof_ : bof_) return;
  DoBeforeScroll();
  UpdateCursorPos();
  // Read into a separate buffer, so a step that finds no record cannot spoil the active one.
  TRecordBuffer next{std::vector<std::uint8_t>(active_.Bytes.size(), 0), std::vector<TVariant>(active_.Values.size())};
  const TGetResult r = Read(next, mode, true);
  if (r == grOK) {
    std::swap(active_, next);
    bof_ = eof_ = false;
    DataEvent(deDataSetScroll, nullptr);
    } else {
    // The active record stays; the cursor went past it.
    (mode == gmNext ? eof_ : bof_) = true;
    // Example: on record 3 of 3, Next gets no record, sets eof_ and keeps record 3. A following
    // Prior first puts the cursor back on 3, then reads 2.
    cursorMoved_ = true;
  }
  // Also fires after a step that found nothing, to pair with the BeforeScroll above, although the
  // links heard no event.
  DoAfterScroll();
}

void TDataSet::Next() { Step(gmNext); }
void TDataSet::Prior() { Step(gmPrior); }

void TDataSet::Resync() {
  if (!Active()) return;
  // Reads wherever the cursor is, without UpdateCursorPos, so callers must have placed the cursor
  // first.
  ReadCurrent();
  DataEvent(deDataSetChange, nullptr);
}

void TDataSet::ReadAround(int before, int after,
                          const std::function<void(int offset, const TBookmark& bookmark)>& visit) {
  if (state_ != dsBrowse || IsEmpty()) return;
  UpdateCursorPos();
  auto walk = [&](int count, TGetMode mode, int step) {
    for (int i = 1; i <= count; ++i) {
      TRecordBuffer buffer{std::vector<std::uint8_t>(active_.Bytes.size(), 0),
                           std::vector<TVariant>(active_.Values.size())};
      // Running out of records just ends this direction; the end flags are left as they were.
      if (Read(buffer, mode, false) != grOK) break;
      const TBookmark bookmark = GetBookmarkData(buffer);
      // The state stays the same; the point is to redirect the fields to this row's buffer until
      // the end of the pass.
      TempState temp(*this, state_, buffer);
      visit(i * step, bookmark);
    }
    // Back on the active record for the other direction and for whoever
    // else follows the underlying table.
    InternalSetToRecord(active_);
  };
  walk(before, gmPrior, -1);
  walk(after, gmNext, 1);
  cursorMoved_ = false;
}

TBookmark TDataSet::GetBookmark() {
  if (!Active() || IsEmpty() || GetBookmarkFlag(active_) != bfCurrent) return {};
  return GetBookmarkData(active_);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (!Active() || bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync();
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) { return !bookmark.empty(); }

// Compares bytes from the front, so {1} sorts before {1, 0} and that before {2}. A descendant
// whose bytes do not follow record order needs its own version.
std::int32_t TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

// The base has no way to search, so it reports no match; Lookup likewise answers Null.
bool TDataSet::Locate(const std::string&, const std::vector<TVariant>&, std::uint8_t) { return false; }

TVariant TDataSet::Lookup(const std::string&, const std::vector<TVariant>&, const std::string&) { return TVariant::Null(); }

// ---------------------------------------------------------------------------
// Editing

void TDataSet::CheckBrowseMode() {
  if (!Active()) throw Exception(kMsgDataSetClosed);
  if (!Editing(state_)) return;
  DataEvent(deCheckBrowseMode, nullptr);
  // Tested after the event, because a control that writes its value into a field then sets
  // modified_. An insert nobody touched is cancelled and leaves no record.
  if (modified_)
    Post();
  else
    Cancel();
}

void TDataSet::Edit() {
  if (Editing(state_)) return;
  if (!Active()) throw Exception(kMsgDataSetClosed);
  // Insert makes its own check for a read-only dataset, so this branch may come before the one
  // below.
  if (IsEmpty()) {
    Insert();
    return;
  }
  if (!GetCanModify()) throw Exception(kMsgDataSetReadOnly);
  DoBeforeEdit();
  UpdateCursorPos();
  InternalEdit();
  modified_ = false;
  SetState(dsEdit);
  // The record was read again as the edit began.
  DataEvent(deRecordChange, nullptr);
  AfterEdit(this);
}

void TDataSet::FreshBuffer(TBookmarkFlag flag) {
  TRecordBuffer fresh{std::vector<std::uint8_t>(static_cast<std::size_t>(GetRecordSize()), 0),
                      std::vector<TVariant>(fields_.size(), TVariant::Null())};
  InitRecord(fresh);
  // Stamped after InitRecord, since a descendant's version may rewrite the bytes that hold the
  // flag.
  SetBookmarkFlag(fresh, flag);
  active_ = std::move(fresh);
}

void TDataSet::Insert() { DoInsert(bfInserted); }

void TDataSet::Append() { DoInsert(bfEOF); }

void TDataSet::DoInsert(TBookmarkFlag flag) {
  if (!Active()) throw Exception(kMsgDataSetClosed);
  CheckBrowseMode();
  if (!GetCanModify()) throw Exception(kMsgDataSetReadOnly);
  DoBeforeInsert();
  UpdateCursorPos();
  // Kept so that a failing InternalInsert, which runs with the fresh buffer already active, can be
  // undone completely.
  TRecordBuffer previous = active_;
  const bool bof = bof_, eof = eof_;
  FreshBuffer(flag);
  try {
    InternalInsert();
  } catch (...) {
    active_ = std::move(previous);
    bof_ = bof;
    eof_ = eof;
    throw;
  }
  // The new record is on show: the dataset is neither empty nor at an end.
  bof_ = eof_ = false;
  cursorMoved_ = false;
  modified_ = false;
  // Must precede OnNewRecord, whose handlers set defaults: SetAsVariant refuses data fields in
  // dsBrowse.
  SetState(dsInsert);
  DataEvent(deDataSetChange, nullptr);
  try {
    OnNewRecord(this);
  } catch (...) {
    // A half-filled new record is not left behind.
    Cancel();
    throw;
  }
  AfterInsert(this);
}

void TDataSet::Post() {
  if (!Active()) throw Exception(kMsgDataSetClosed);
  if (!Editing(state_)) return;
  // Anything raised from here on leaves the edit and its values as they
  // are: the caller may correct them and post again, or cancel.
  DataEvent(deUpdateRecord, nullptr);
  // Runs after the controls have written their values and before the required fields are checked,
  // so a handler sees the final input and can still fill a missing value.
  BeforePost(this);
  InternalPost();
  modified_ = false;
  // Must come before Resync: Read marks a record bfCurrent only outside dsInsert, and a detail
  // follows its master's change only in dsBrowse.
  SetState(dsBrowse);
  Resync();
  AfterPost(this);
}

void TDataSet::Cancel() {
  if (!Editing(state_)) return;
  BeforeCancel(this);
  InternalCancel();
  modified_ = false;
  SetState(dsBrowse);
  // The old values come back by reading the record again at the cursor, not from a saved copy.
  Resync();
  AfterCancel(this);
}

void TDataSet::Delete() {
  if (!Active()) throw Exception(kMsgDataSetClosed);
  // A new record is not in the table yet, so dropping it is enough; the delete handlers do not
  // run.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (IsEmpty()) throw Exception(kMsgDataSetEmpty);
  if (!GetCanModify()) throw Exception(kMsgDataSetReadOnly);
  // Changes to a record about to be deleted are discarded rather than posted.
  if (state_ == dsEdit) Cancel();
  BeforeDelete(this);
  UpdateCursorPos();
  InternalDelete();
  SetState(dsBrowse);
  // Shows whichever record the cursor stands on after the deletion; if there is none, both end
  // flags are set.
  Resync();
  AfterDelete(this);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync();
}

void TDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  buffer.Values.assign(fields_.size(), TVariant::Null());
}

void TDataSet::ClearCalcFields(TRecordBuffer& buffer) {
  // Gives a shorter buffer a slot for each field while the data values already in it stay.
  buffer.Values.resize(fields_.size());
  for (const auto& f : fields_)
    if (f->Calculated()) buffer.Values[static_cast<std::size_t>(f->index_)] = TVariant::Null();
}

void TDataSet::CheckRequiredFields() {
  for (const auto& f : fields_) {
    // Read-only fields are exempt, as SetAsVariant would not let the user fill them while editing.
    if (f->kind_ != fkData || !f->required_ || f->readOnly_) continue;
    if (f->IsNull()) throw Exception(FormatMsg(kMsgFieldRequired, f->name_));
  }
}

void TDataSet::FieldChanged(TField* field) {
  if (!Editing(state_) && state_ != dsSetKey) return;
  DataEvent(deFieldChange, field);
  // Comes after DataEvent, so an OnChange handler reads calculated fields that already match the
  // new value. In dsSetKey it is not fired.
  if (Editing(state_)) field->OnChange(field);
}

void TDataSet::GetCalcFields(TRecordBuffer& buffer) {
  if (calculating_ || CalcFieldCount() == 0) return;
  // Lookup fields are filled even with AutoCalcFields off; that setting holds back just the
  // OnCalcFields handler.
  if (!autoCalcFields_ && !HasLookupFields()) return;
  calculating_ = true;
  // Resets the flag even when a lookup or handler raises; otherwise no later record would be
  // calculated.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{calculating_};
  TempState temp(*this, dsCalcFields, buffer);
  // Without this, a lookup with an incomplete key or a handler that sets nothing would leave an
  // earlier value standing.
  ClearCalcFields(buffer);
  for (const auto& f : fields_) {
    if (f->kind_ != fkLookup) continue;
    std::vector<TVariant> keys;
    bool complete = true;
    for (const TField* k : GetFieldList(f->keyFields_)) {
      keys.push_back(k->AsVariant());
      if (keys.back().IsEmptyOrNull()) complete = false;
    }
    // A record without its key has nothing to look up.
    if (!complete) continue;
    // Lookups run in field order, so a lookup field may serve as a key for one that comes after
    // it.
    SetFieldData(f.get(), f->lookupDataSet_->Lookup(f->lookupKeyFields_, keys, f->lookupResultField_));
  }
  // Runs last, while the buffer is still redirected, so handlers can build on the lookup results.
  if (autoCalcFields_) OnCalcFields(this);
}

}  // namespace qx::platform

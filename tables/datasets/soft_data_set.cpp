/*
 * Lays record filtering over the raw moves of the data set. A move steps with the TQXDataSet
 * methods, lets PrepareRecord bring the record up to date, asks IsRecordAccepted, and goes on
 * until a record passes or an end is reached. Operations that start from the top finish in
 * SkipForward; those that may land anywhere finish in SyncToAccepted. The shared state is the
 * position: the raw record number with the Bof and Eof flags, which methods that wander save first
 * and put back afterwards. A view without an accepted record is made empty by ClearPosition,
 * although the file still holds records.
 */
#include "tables/datasets/soft_data_set.h"

#include <cstring>
#include <optional>
#include <vector>

#include "tables/storage/storage_messages.h"
#include "foundation/scope_guards.h"

namespace qx {

namespace {

std::unique_ptr<TQXExpression> NewCondition() {
  auto expression = std::make_unique<TQXExpression>(1, nullptr);
  // A filter or locate text may come from outside: it can read the
  // fields, never write them or a variable.
  expression->SetAssignmentsAllowed(false);
  return expression;
}

}  // namespace

TQXSoftDataSet::TQXSoftDataSet() : FilterExpression(NewCondition()), LocateKeyExpression(NewCondition()) {
  // Both expressions must know the data set before a text is parsed, since the names in a filter
  // or locate key stand for its fields.
  FilterExpression->RegisterDataKit("", this);
  LocateKeyExpression->RegisterDataKit("", this);
}

TQXSoftDataSet::~TQXSoftDataSet() {
  try {
    // The argument is the save flag: a memory table closes without saving, a table on another
    // device saves.
    CloseTable(GetDevice() != qdtMemory);
  } catch (...) {
    // A destructor cannot report; the files close with their objects.
  }
}

// ---------------------------------------------------------------------------
// Filters

void TQXSoftDataSet::CompileFilter(const std::string& text) {
  // Clearing leaves Filtered as it is; a filter that is switched on but has no text rejects
  // nothing.
  if (text.empty()) {
    FilterExpression->Clear();
    return;
  }
  FilterExpression->Parse(text, platform::varBoolean);
}

void TQXSoftDataSet::SetFilter(const std::string& text) {
  if (GetLoadedFieldCount() == 0) {
    PendingFilter = text;
    return;
  }
  // The waiting text is dropped after the parse, so a text that fails to parse does not erase it.
  CompileFilter(text);
  PendingFilter.clear();
}

std::string TQXSoftDataSet::GetFilter() const {
  // A waiting text wins over the compiled one, because it is what the next open will put in force.
  return PendingFilter.empty() ? FilterExpression->Text() : PendingFilter;
}

void TQXSoftDataSet::OpenTable() {
  TQXSafeDataSet::OpenTable();
  if (!PendingFilter.empty()) {
    // The copy is needed because PendingFilter is emptied before the parse. A text that raises
    // here is therefore not tried again at the next open.
    const std::string text = PendingFilter;
    PendingFilter.clear();
    CompileFilter(text);
  }
  SkipForward();
}

void TQXSoftDataSet::ApplyFilter() {
  // The switch goes on before First, whose SkipForward returns at once while no filter is active.
  Filtered = true;
  First();
}

void TQXSoftDataSet::CancelFilter() {
  if (!Filtered) return;
  Filtered = false;
  if (!GetActive()) return;
  // An empty view has no record to hold on to and starts from the top; otherwise the current
  // record stays current, since it passed the stricter test before.
  if (IsEmpty())
    First();
  else
    Resynchronize();
}

void TQXSoftDataSet::SaveFilter() {
  SavedFiltered = Filtered;
  // GetFilter also returns a text that still waits for the open, so that one is saved too.
  SavedFilter = GetFilter();
}

void TQXSoftDataSet::RestoreFilter() {
  if (SavedFiltered || !Filtered)
    SetFilter(SavedFilter);
  else
    CancelFilter();
}

void TQXSoftDataSet::SetFilteredRecords(bool value) {
  if (value == FilteredRecords) return;
  FilteredRecords = value;
  if (!GetActive()) return;
  // Switching on may reject the current record, so the view restarts at its first accepted one.
  // Switching off can keep the place.
  if (value || IsEmpty())
    First();
  else
    Resynchronize();
}

// Both filters must agree. The event is asked first, and once it has refused the record the
// expression is not evaluated. The test reads the record as it stands and does not run
// PrepareRecord itself, so after a move the caller prepares first if the filter reads calculated
// fields.
bool TQXSoftDataSet::IsRecordAccepted() {
  bool accept = true;
  if (FilteredRecords && OnFilterRecord) OnFilterRecord(*this, accept);
  if (accept && Filtered && FilterCompiled()) {
    TVariant result;
    FilterExpression->Evaluate(result);
    accept = result.ToBoolean();
  }
  return accept;
}

void TQXSoftDataSet::SetLocateKey(const std::string& text) {
  // Unlike a filter, a locate key has no waiting text: it is parsed at once, so the fields must be
  // known by now.
  if (text.empty())
    LocateKeyExpression->Clear();
  else
    LocateKeyExpression->Parse(text, platform::varBoolean);
}

// Walks with this class's First and Next, so records hidden by an active filter are not
// considered. With next set the current record is left out of the search. On success the data set
// stays on the match; on failure the bookmark and both end flags taken at the start are put back.
bool TQXSoftDataSet::FindLocateKey(bool next) {
  TQXBookmark bookmark;
  GetBookmark(bookmark);
  const bool bof = GetBof(), eof = GetEof();
  if (next)
    Next();
  else
    First();
  bool found = false;
  while (!GetEof() && !IsEmpty()) {
    TVariant result;
    LocateKeyExpression->Evaluate(result);
    if (result.ToBoolean()) {
      found = true;
      break;
    }
    // A step of zero means there is nowhere further to go; without this exit the same record would
    // be tested again.
    if (Next() == 0) break;
  }
  if (!IsEmpty()) {
    SetBof(false);
    SetEof(false);
  }
  if (!found) {
    // The raw GotoBookmark is used because the filtered one could raise for a rejected record. A
    // RecNo of 0 means there was no record to return to.
    if (bookmark.RecNo > 0) TQXDataSet::GotoBookmark(bookmark);
    SetBof(bof);
    SetEof(eof);
    PrepareRecord();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Walks

void TQXSoftDataSet::PrepareRecord() {
  if (OnPrepareRecord) OnPrepareRecord(*this);
}

void TQXSoftDataSet::ClearPosition() {
  // Buffers and position go together: values left in the buffer would make an empty view look as
  // if it still stood on a record.
  ClearBuffers(false, false);
  TQXDataSet::ResetPosition();
}

// Tests the current record before moving, so a caller positions first and then calls this. With
// records 1 to 3 rejected and 4 accepted, three raw steps are made and the view stands on 4.
void TQXSoftDataSet::SkipForward() {
  if (!GetActive() || GetFileEmpty() || !FilterActive()) return;
  for (;;) {
    PrepareRecord();
    if (GetEof() || IsEmpty()) break;
    if (IsRecordAccepted()) break;
    if (TQXDataSet::Next() == 0 && GetEof()) break;
  }
  // The first accepted record is the top of the view, even when rejected records lie before it in
  // the file.
  SetBof(true);
  // The loop leaves at Eof before testing, so the record it stopped on is judged here. If that one
  // fails too, the view is empty.
  if (GetEof() && (IsEmpty() || !IsRecordAccepted())) {
    ClearPosition();
    PrepareRecord();
  }
}

void TQXSoftDataSet::First() {
  TQXDataSet::First(true);
  SkipForward();
}

// The mirror of First: raw steps go backward from the end, and the record found is marked as the
// end of the view.
void TQXSoftDataSet::Last() {
  TQXDataSet::Last(true);
  if (GetFileEmpty() || !FilterActive()) return;
  for (;;) {
    PrepareRecord();
    if (GetBof() || IsEmpty()) break;
    if (IsRecordAccepted()) break;
    if (TQXDataSet::Prior() == 0 && GetBof()) break;
  }
  SetEof(true);
  if (GetBof() && (IsEmpty() || !IsRecordAccepted())) {
    ClearPosition();
    PrepareRecord();
  }
}

// Makes at most one move and reports whether none was needed. False says only that a move was
// made, not that it failed; SkipToAccepted asks again to learn where it led.
bool TQXSoftDataSet::StepOverRejected(bool forward) {
  if (!FilterActive() || (!IsEmpty() && IsRecordAccepted())) return true;
  if (forward)
    Next();
  else
    Prior();
  return false;
}

bool TQXSoftDataSet::SkipToAccepted(bool forward) {
  if (!FilterActive()) return true;
  for (;;) {
    if (StepOverRejected(forward)) return true;
    // MoveBy returns to its starting record and raises the end flag when nothing accepted lies
    // ahead, which is what ends this loop.
    if (IsEmpty() || (forward ? GetEof() : GetBof())) return false;
  }
}

// Looks forward first and then back from the same starting record. On record 3 of 5, with 3, 4 and
// 5 rejected and 2 accepted, the forward search fails, the position returns to 3, and the backward
// search ends on 2.
void TQXSoftDataSet::SyncToAccepted(bool backwardOnly) {
  const bool bothBefore = GetBof() && GetEof();
  const std::int64_t recNo = GetRawRecordNo();
  if (backwardOnly) {
    SkipToAccepted(false);
  } else if (!SkipToAccepted(true)) {
    // The number is checked against the file's count because the record may lie beyond the file's
    // present end.
    if (recNo > 0 && recNo <= GetFileRecordCount(false)) GotoPhysical(recNo);
    // A physical move does not bring the index along; the backward walk follows the tag, so the
    // tag must stand on the same record first.
    if (CurrentTag() && recNo > 0 && CurrentTag()->GetIndex().RecNo() != recNo) AlignCurrentTag();
    if (!SkipToAccepted(false) && GetBof()) SetEof(true);
  }
  if (FilterActive() && !IsEmpty() && !IsRecordAccepted()) {
    // Nothing accepted on either side.
    SetBof(true);
    SetEof(true);
  }
  // Both flags newly set mean that neither direction had an accepted record, so the view becomes
  // empty. If both were set on entry, they prove nothing and the position stays.
  if (GetBof() && GetEof() && !bothBefore) ClearPosition();
}

void TQXSoftDataSet::Resynchronize() {
  if (!OnMemoryDevice()) {
    TQXSafeDataSet::Refresh();
    if (IsEmpty()) return;
    if (Filtered) {
      SetBof(false);
      SetEof(false);
    }
    // Only a shared table outside a transaction searches again here, as other users may have
    // changed the record or its neighbours.
    if (!GetExclusive() && !InTransaction()) SyncToAccepted(false);
  }
  if (!IsEmpty()) {
    SetBof(false);
    SetEof(false);
  }
}

// Counts accepted records, not raw steps, and returns a signed count. With count 3 and two
// accepted records ahead, 5 and 8, it moves to 8, runs on to the end, returns to 8, sets Eof and
// answers 2. A count of 0 re-reads in place.
std::int64_t TQXSoftDataSet::MoveBy(std::int64_t count) {
  if (!FilterActive()) return TQXDataSet::MoveBy(count);
  if (!GetActive()) RaiseError("MoveBy", kMsgNotActive);
  if (count == 0) {
    Resynchronize();
    return 0;
  }
  if (GetFileEmpty()) {
    Resynchronize();
    if (GetFileEmpty()) return 0;
  }
  TQXBookmark last;
  GetBookmark(last);
  const bool forward = count > 0;
  // An end flag may be out of date, so the data is read again before the walk starts from there.
  if (forward ? GetEof() : GetBof()) Resynchronize();
  std::int64_t moved = 0;
  while (moved != count) {
    const std::int64_t step = forward ? TQXDataSet::Next() : TQXDataSet::Prior();
    PrepareRecord();
    if (step == 0 || (forward ? GetEof() : GetBof())) break;
    if (IsRecordAccepted()) {
      // Keeps the last good landing, the place to return to if the walk runs out among rejected
      // records.
      GetBookmark(last);
      moved += forward ? 1 : -1;
    }
  }
  const bool incomplete = moved == 0 || moved != count;
  if (incomplete && last.RecNo > 0) {
    TQXDataSet::GotoBookmark(last);
    PrepareRecord();
  }
  if (forward)
    SetEof(incomplete);
  else
    SetBof(incomplete);
  return moved;
}

std::int64_t TQXSoftDataSet::Next() { return FilterActive() ? MoveBy(1) : TQXDataSet::Next(); }

std::int64_t TQXSoftDataSet::Prior() { return FilterActive() ? MoveBy(-1) : TQXDataSet::Prior(); }

std::int64_t TQXSoftDataSet::GetRecordNo() {
  if (Filtered && IsEmpty()) return 0;
  return TQXDataSet::GetRecordNo();
}

std::int64_t TQXSoftDataSet::GetRecordCount() {
  if (!FilterActive()) return TQXDataSet::GetRecordCount();
  // The walk below moves the data set, and a move posts a pending edit, so counting is refused
  // outside browse state.
  if (GetState() != qdsBrowse) RaiseError("GetRecordCount", kMsgBrowseMode);
  if (IsEmpty()) return 0;
  TQXBookmark bookmark;
  GetBookmark(bookmark);
  const bool bof = GetBof(), eof = GetEof();
  std::int64_t count = 0;
  // With a filter active the count has no shortcut: the whole view is walked, and the cost grows
  // with the file.
  First();
  while (!GetEof() && !IsEmpty()) {
    ++count;
    Next();
  }
  if (bookmark.RecNo > 0) TQXDataSet::GotoBookmark(bookmark);
  SetState(qdsBrowse);
  SetBof(bof);
  SetEof(eof);
  return count;
}

bool TQXSoftDataSet::GetEmpty() {
  const bool wasEmpty = IsEmpty();
  const bool empty = TQXSafeDataSet::GetEmpty();
  // Only a view that was empty and no longer is needs a new position. The flag stops the moves
  // made by SyncToAccepted from starting this check again.
  if (EmptyCheckRunning || !wasEmpty || empty) return empty;
  TQXScopedValue<bool> running(EmptyCheckRunning, true);
  const std::uint8_t state = GetState();
  TQXScopeExit restoreState([&] { SetState(state); });
  SyncToAccepted(false);
  return IsEmpty();
}

bool TQXSoftDataSet::RecordExists(std::int64_t recNo) {
  if (!TQXDataSet::RecordExists(recNo)) return false;
  // Without a filter that can reject, existence in the file is the whole answer and no visit is
  // needed.
  if (!(Filtered && FilterCompiled()) && !FilteredRecords) return true;
  const std::int64_t r = GetRawRecordNo();
  const std::uint8_t state = GetState();
  const bool bof = GetBof(), eof = GetEof();
  // The filters judge the current record, so the data set goes there physically and afterwards
  // takes back its record, tag position, state and end flags.
  GotoPhysical(recNo);
  PrepareRecord();
  const bool accepted = IsRecordAccepted();
  if (r <= 0) {
    ClearPosition();
  } else if (r <= GetFileRecordCount(false)) {
    GotoPhysical(r);
    PrepareRecord();
  }
  if (CurrentTag() && r > 0 && CurrentTag()->GetIndex().RecNo() != r) AlignCurrentTag();
  SetState(state);
  SetBof(bof);
  SetEof(eof);
  return accepted;
}

// Runs after a jump has landed. Going from 7 to a rejected 12 puts the data set back on 7 and
// raises an error that names 12. Without a record to return to, the landing is left as it is.
void TQXSoftDataSet::CheckRecordAccepted(const char* operation, std::int64_t target, std::int64_t previous) {
  if (!FilterActive() || target <= 0 || previous <= 0 || IsRecordAccepted()) return;
  TQXDataSet::GotoRecordNo(previous);
  PrepareRecord();
  RecordRaise(operation, kMsgRecordNotExists, {std::to_string(target)});
}

void TQXSoftDataSet::GotoRecordNo(std::int64_t recNo) {
  if (recNo <= 0) return;
  if (recNo == GetRawRecordNo()) {
    ReadCurrentRecord();
    return;
  }
  if (IsEmpty()) return;
  const std::int64_t previous = GetRawRecordNo();
  TQXDataSet::GotoRecordNo(recNo);
  PrepareRecord();
  CheckRecordAccepted("GotoRecordNo", recNo, previous);
}

void TQXSoftDataSet::GotoBookmark(const TQXBookmark& bookmark) {
  if (IsEmpty()) return;
  // The old place must be read before the jump, since CheckRecordAccepted returns to it.
  const std::int64_t previous = GetRawRecordNo();
  TQXDataSet::GotoBookmark(bookmark);
  PrepareRecord();
  CheckRecordAccepted("GotoBookmark", bookmark.RecNo, previous);
}

void TQXSoftDataSet::GotoSavedBookmark() {
  if (IsEmpty()) return;
  const std::int64_t previous = GetRawRecordNo();
  TQXDataSet::GotoSavedBookmark();
  PrepareRecord();
  CheckRecordAccepted("GotoBookmark", GetSavedBookmarkRecNo(), previous);
}

bool TQXSoftDataSet::BookmarkValid(const TQXBookmark& bookmark) {
  // The base test comes first, so RecordExists visits a record only for a bookmark the base
  // accepts.
  return TQXDataSet::BookmarkValid(bookmark) && RecordExists(bookmark.RecNo);
}

bool TQXSoftDataSet::TryGotoBookmark(const TQXBookmark& bookmark) {
  if (!BookmarkValid(bookmark)) return false;
  GotoBookmark(bookmark);
  return true;
}

bool TQXSoftDataSet::TryGotoSavedBookmark() {
  const bool valid = BookmarkValid(SavedBookmark());
  if (valid) GotoSavedBookmark();
  return valid;
}

// ---------------------------------------------------------------------------
// Searches, ranges and tags

bool TQXSoftDataSet::GotoKey() {
  TQXBookmark bookmark;
  GetBookmark(bookmark);
  if (!TQXDataSet::GotoKey()) return false;
  TQXBuiltInIndex* tag = CurrentTag();
  if (!FilterActive() || !tag || IsRecordAccepted()) return true;
  // Records with the same key follow one another along the tag: the first
  // accepted one among them is the answer.
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  // The key is copied because BuildPartialKey overwrites the same buffer for the records that
  // follow.
  const std::vector<std::uint8_t> key(tag->GetKeyBuffer().begin(), tag->GetKeyBuffer().end());
  bool found = false;
  while (!GetEof()) {
    if (TQXDataSet::Next() == 0) break;
    tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
    // The first different key ends the search. With keys A, A, B and both A records rejected, the
    // walk stops at B and goes back to the bookmark.
    if (std::memcmp(tag->GetKeyBuffer().data(), key.data(), key.size()) != 0) break;
    if (IsRecordAccepted()) {
      found = true;
      break;
    }
  }
  if (!found && bookmark.RecNo > 0) TQXDataSet::GotoBookmark(bookmark);
  return found;
}

void TQXSoftDataSet::GotoNearest() {
  TQXDataSet::GotoNearest();
  SyncToAccepted(false);
}

void TQXSoftDataSet::GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key,
                                   std::int64_t recNo) {
  TQXDataSet::GotoKeyRecord(tagName, parts, key, recNo);
  if (FilterActive()) SyncToAccepted(false);
}

void TQXSoftDataSet::ApplyRange() {
  TQXDataSet::ApplyRange();
  SkipForward();
}

void TQXSoftDataSet::RestoreRange() {
  TQXDataSet::RestoreRange();
  SkipForward();
}

void TQXSoftDataSet::CancelRange() {
  if (!GetRanged()) return;
  const bool wasEmpty = IsEmpty();
  TQXDataSet::CancelRange();
  // A view that was not empty keeps its record when the range falls away; an empty one has none
  // and starts at the top.
  if (wasEmpty) {
    First();
    if (!GetEof()) {
      SetBof(false);
      SetEof(false);
    }
  }
}

void TQXSoftDataSet::SetIndexName(const std::string& name) {
  TQXDataSet::SetIndexName(name);
  if (GetActive()) SyncToAccepted(false);
}

// ---------------------------------------------------------------------------
// Editing

void TQXSoftDataSet::Post() {
  // Every move of the record store posts first: with nothing being edited
  // there is nothing to post and no position to correct.
  if (GetState() != qdsEdit && GetState() != qdsInsert) {
    TQXSafeDataSet::Post();
    return;
  }
  if (GetState() == qdsInsert || !IsEmpty()) {
    TQXSafeDataSet::Post();
    // The values just posted may fail the filter or change the record's place, so the view may
    // move on to a neighbour.
    SyncToAccepted(false);
  }
  SetState(qdsBrowse);
}

void TQXSoftDataSet::Edit(std::uint8_t lockMode) {
  if (!GetExclusive() && GetActive()) {
    const std::int64_t recNo = GetRawRecordNo();
    // Given back when the check ends, on every path.
    std::optional<THeaderLock> lock;
    if (lockMode != 0) lock.emplace(*this, "Edit");
    Resynchronize();
    // Resynchronize may have settled on another record; editing that one would change data the
    // caller did not choose.
    if (GetRawRecordNo() != recNo) RecordRaise("Edit", kMsgRecordDeleted);
  }
  TQXSafeDataSet::Edit(lockMode);
}

bool TQXSoftDataSet::StartTransaction(bool noWait) {
  if (!FilterActive()) return TQXSafeDataSet::StartTransaction(noWait);
  const std::int64_t recNo = GetRawRecordNo();
  const bool started = TQXSafeDataSet::StartTransaction(noWait);
  // Only the outermost start on a shared table checks the record: a nested one runs under a
  // transaction already held, and an exclusive table has no other users.
  if (GetTransactionDepth() != 1 || !started || GetExclusive()) return started;
  SyncToAccepted(false);
  if (GetRawRecordNo() == recNo) return true;
  // The transaction is undone before the conflict is reported, so neither answer leaves it open.
  // With noWait the caller gets false, otherwise an error.
  RollbackTransaction();
  if (!noWait) RecordRaise("StartTransaction", kMsgTransactionsConflict);
  return false;
}

bool TQXSoftDataSet::IsKeyFieldModified() {
  if (TQXDataSet::IsKeyFieldModified()) return true;
  return GetModified() && FilterActive() && !IsRecordAccepted();
}

void TQXSoftDataSet::Delete() {
  // Read before the deletion: if the record was at the end, the view looks only backward for a new
  // place.
  const bool eof = GetEof();
  TQXSafeDataSet::Delete();
  if (!GetDeletedRecords()) SyncToAccepted(eof);
}

std::unique_ptr<TQXDataArrayCursor> TQXSoftDataSet::CreateCursor() {
  // The cursor keeps a plain pointer to this data set, which must outlive it.
  return std::make_unique<TQXSoftDataSetCursor>(this);
}

}  // namespace qx

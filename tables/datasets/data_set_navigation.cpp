// The current index and the moves along it, positioning by record number
// and by key, the AutoInc search and the refresh of a shared table
// (data_set.h). Without a current tag every move is the record store's.
#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "foundation/scope_guards.h"

namespace qx {

// Moves the data set along its current tag while keeping the loaded record, the index position and
// the Bof and Eof flags in step. A move posts a pending edit, steps the index inside ReadAlongTag,
// then lets FollowIndex load the record the index names. ReadAlongTag may repeat the work on a
// shared table, so a read can run more than once. With a range applied, RangeFirstRecNo and
// RangeLastRecNo bound the moves, and 0 in them means that no record is in range. The refresh
// methods bring the index back onto the record after other users' changes, and the AutoInc search
// works in record order without a tag.
void TQXDataSet::PostPending() {
  if (GetState() == qdsEdit || GetState() == qdsInsert) Post();
}

void TQXDataSet::FollowIndex() {
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  const std::int64_t recNo = index.RecNo();
  // No item names a record below 1: such a number comes from a damaged
  // file, and is refused as a number past the table's end is.
  if (recNo < 0) RecordRaise("GotoRecNo", kMsgRecordNotExists, {std::to_string(recNo)});
  // Record number 0 means the index stands on no item, so the buffers are emptied and the data set
  // has no current record.
  if (recNo > 0) {
    GotoPhysical(recNo);
  } else {
    ClearBuffers(false, false);
    ResetPosition();
  }
}

void TQXDataSet::FollowIndexJustRead() {
  // The index step has just run the check a record read would run, so the flag suppresses a second
  // one; the scoped value restores it even when FollowIndex raises.
  TQXScopedValue<bool> checked(leftChangeChecked_, true);
  FollowIndex();
}

bool TQXDataSet::AlignCurrentTag() {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag || !tag->IsOpen() || GetRawRecordNo() <= 0) return false;
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  // The record number goes along with the key because several records can share a key; the search
  // must land on this record's own item.
  return tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), GetRawRecordNo());
}

void TQXDataSet::ResetPosition() {
  TQXDataArray::ResetPosition();
  // Clearing the range ends makes an applied range count as empty: GetRecordNo then answers 0 and
  // RecordExists false until ComputeRange fills them again.
  RangeFirstRecNo = RangeLastRecNo = 0;
  if (TQXBuiltInIndex* tag = tags_.GetCurrent()) tag->ClearRangePositions();
}

std::int64_t TQXDataSet::GetRecordNo() {
  const std::int64_t recNo = TQXDataArray::GetRecordNo();
  // A record being inserted is exempt, since it can exist while the range holds none.
  if (ranged_ && (RangeFirstRecNo == 0 || RangeLastRecNo == 0) && GetState() != qdsInsert) return 0;
  return recNo;
}

// ---------------------------------------------------------------------------
// The current index

void TQXDataSet::SetIndexName(std::string name) {
  static constexpr const char* M = "SetIndexName";
  name = CutTagName(name);
  if (name == indexName_) return;
  if (GetPasswordMatches()) ResolvePrimaryKeyName(name);
  // The range belongs to the old tag, so it is cancelled while that tag is still current;
  // CancelRange may walk along it.
  CancelRange();
  indexName_ = name;
  if (usePrimaryKey_) {
    tags_.SetIndexName("");
    return;
  }
  if (!GetActive()) return;
  PostPending();
  tags_.SetIndexName(name);
  if (TQXBuiltInIndex* tag = tags_.GetCurrent()) {
    if (!tag->IsOpen()) MountTag(*tag);
    if (!tag->GetIndex().IsEmpty()) {
      if (Shared() || (GetRawRecordNo() == 0 && !IsEmpty())) Refresh();
      if (GetRawRecordNo() > 0) {
        tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
        if (tag->GetUnique() || (GetDeleted() && !GetDeletedRecords())) {
          // A unique tag may have left the record out, and a hidden marked
          // record has no visible item: show the record the key leads to.
          tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), tag->GetUnique() ? 0 : GetRawRecordNo());
          FollowIndex();
        } else if (!tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), GetRawRecordNo())) {
          // A writer may be between this record and its key.
          WaitIndexesInSync(M);
          tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
          if (!tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), GetRawRecordNo())) RaiseError(M, dsmsg::kIndexCorrupted);
        }
      } else if (!Shared()) {
        ResetPosition();
      }
    }
  }
  const bool empty = IsEmpty();
  SetBof(empty); SetEof(empty);
}

// ---------------------------------------------------------------------------
// Moves

void TQXDataSet::First(bool refresh) {
  if (!tags_.GetCurrent()) {
    TQXDataArray::First();
    return;
  }
  CheckActive("First");
  MoveToEnd(false, refresh);
}

void TQXDataSet::Last(bool refresh) {
  if (!tags_.GetCurrent()) {
    TQXDataArray::Last();
    return;
  }
  CheckActive("Last");
  MoveToEnd(true, refresh);
}

// First and Last along the current tag: the same walk mirrored, so the flag
// of the end reached is set and the other one follows the index (or range).
void TQXDataSet::MoveToEnd(bool last, bool refresh) {
  // Posting comes first, because the post may change keys and so which record stands at the end.
  PostPending();
  ReadAlongTag(last ? "Last" : "First", false, [&] {
  // With no current record on a shared table, another user may have added the first ones. If the
  // refresh finds none, the flags stay as they are.
  if (Shared() && GetRawRecordNo() == 0) {
    TQXSafeDataArray::Refresh();
    if (GetRawRecordNo() == 0) return;
  }
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  bool otherEnd;
  if (ranged_) {
    // Callers that have just computed the range pass refresh as false and so avoid computing it
    // twice.
    if (refresh && Shared()) ComputeRange(false);
    const std::int64_t recNo = last ? RangeLastRecNo : RangeFirstRecNo;
    // An empty range raises both flags: this one here, and the flag of the end moved to below.
    otherEnd = recNo <= 0;
    if (otherEnd) {
      ClearBuffers(false, false);
      ResetPosition();
    } else {
      GotoRangeEnd(recNo, last ? tags_.GetCurrent()->GetRangeEndPos() : tags_.GetCurrent()->GetRangeStartPos());
    }
  } else {
    if (last ? index.Last() : index.First())
      FollowIndexJustRead();
    else {
      ClearBuffers(false, false);
      ResetPosition();
    }
    otherEnd = last ? index.Bof() : index.Eof();
  }
  if (last) {
    SetBof(otherEnd);
    SetEof(true);
  } else {
    SetEof(otherEnd);
    SetBof(true);
  }
  });
}

void TQXDataSet::GotoRangeEnd(std::int64_t recNo, const TQIPosition& position) {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  GotoPhysical(recNo);
  // The saved position is the quick way back to the item. It may be outdated, so the item's record
  // number is compared and Synchronize searches when they differ.
  if (!tag.GetIndex().SetPosition(position) || tag.GetIndex().RecNo() != recNo) tag.Synchronize(false);
}

std::int64_t TQXDataSet::Next() {
  if (!tags_.GetCurrent()) return TQXDataArray::MoveBy(1);
  CheckActive("Next");
  PostPending();
  std::int64_t moved = 0;
  ReadAlongTag("Next", true, [&] { moved = NextAlongTag(); });
  return moved;
}

std::int64_t TQXDataSet::NextAlongTag() {
  if (Shared() && GetFileEmpty()) RefreshFileSize();
  if (GetFileEmpty()) return 0;
  // Eof on a shared table may be outdated because records were added behind it, so it is trusted
  // only after a refresh.
  if (Shared() && GetEof()) {
    Refresh();
    if (GetEof()) return 0;
  }
  // The test comes before the step, so the index never leaves the range; the call answers 0 and
  // only the flags change.
  if (ranged_ && GetRawRecordNo() == RangeLastRecNo) {
    SetEof(true);
    SetBof(false);
    return 0;
  }
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  const std::int64_t moved = index.Next();
  FollowIndexJustRead();
  // The record the step ends on can be a marked one while marked records are hidden. The flag of
  // the opposite end then goes up too; PriorAlongTag mirrors this.
  if (GetDeleted() && !GetDeletedRecords()) SetBof(true);
  SetEof(index.Eof());
  return moved;
}

std::int64_t TQXDataSet::Prior() {
  if (!tags_.GetCurrent()) return TQXDataArray::MoveBy(-1);
  CheckActive("Prior");
  PostPending();
  std::int64_t moved = 0;
  ReadAlongTag("Prior", true, [&] { moved = PriorAlongTag(); });
  return moved;
}

std::int64_t TQXDataSet::PriorAlongTag() {
  if (Shared() && GetFileEmpty()) RefreshFileSize();
  if (GetFileEmpty()) return 0;
  if (Shared() && GetBof()) {
    Refresh();
    if (GetBof()) return 0;
  }
  if (ranged_ && GetRawRecordNo() == RangeFirstRecNo) {
    SetBof(true);
    SetEof(false);
    return 0;
  }
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  const std::int64_t moved = index.Prior();
  FollowIndexJustRead();
  SetBof(index.Bof());
  if (GetDeleted() && !GetDeletedRecords()) SetEof(true);
  return moved;
}

std::int64_t TQXDataSet::MoveBy(std::int64_t count) {
  if (!tags_.GetCurrent()) return TQXDataArray::MoveBy(count);
  CheckActive("MoveBy");
  // A move by zero is a refresh of the current record.
  if (count == 0) {
    Refresh();
    return 0;
  }
  if (GetFileEmpty()) {
    Refresh();
    if (GetFileEmpty()) return 0;
  }
  PostPending();
  std::int64_t moved = 0;
  ReadAlongTag("MoveBy", true, [&] { moved = MoveByAlongTag(count); });
  return moved;
}

std::int64_t TQXDataSet::MoveByAlongTag(std::int64_t count) {
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  // The index's own MoveBy knows nothing of the range, so a ranged move is stepped item by item in
  // MoveInRange.
  if (ranged_) return MoveInRange(count);
  const std::int64_t moved = index.MoveBy(count);
  FollowIndexJustRead();
  const bool hidden = GetDeleted() && !GetDeletedRecords();
  if (count > 0) {
    SetBof(hidden ? true : index.Bof());
    SetEof(index.Eof());
  } else {
    SetBof(index.Bof());
    SetEof(hidden ? true : index.Eof());
  }
  return moved;
}

std::int64_t TQXDataSet::MoveInRange(std::int64_t count) {
  TQXInternalSoftIndex& index = tags_.GetCurrent()->GetIndex();
  const bool forward = count > 0;
  if (Shared() && (forward ? GetEof() : GetBof())) Refresh();
  if (RangeFirstRecNo == 0 && RangeLastRecNo == 0 && IsEmpty()) return 0;
  const std::int64_t stopAt = forward ? RangeLastRecNo : RangeFirstRecNo;
  bool stop = forward ? GetEof() : GetBof();
  std::int64_t moved = 0;
  // Only the index moves in this loop; the record is loaded once afterwards. Moving by 5 with two
  // records left before RangeLastRecNo gives moved = 2 and raises Eof. Moving by exactly 2 lands
  // on the same record with Eof down, and the next step forward raises it. Backward moves count
  // down, so the same case gives -2.
  while (moved != count) {
    if (index.RecNo() == stopAt || stop) break;
    if (forward) {
      if (index.Next() == 0) break;
      stop = index.Eof();
      ++moved;
    } else {
      if (index.Prior() == 0) break;
      stop = index.Bof();
      --moved;
    }
  }
  FollowIndex();
  // In a range of one record the flag of the direction moved goes up and the other comes down.
  const bool single = GetRawRecordNo() == RangeFirstRecNo && GetRawRecordNo() == RangeLastRecNo;
  if (forward) {
    SetEof(single || moved != count);
    if (single) SetBof(false);
  } else {
    SetBof(single || moved != count);
    if (single) SetEof(false);
  }
  return moved;
}

// The result is the index of the last element compared, counted from 0, not a number of elements;
// -1 stands for no tag.
std::int16_t TQXDataSet::GetKeyParts() const {
  const TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return -1;
  return strictSeek_ ? static_cast<std::int16_t>(tag->LastElement()) : tag->GetRangeParts();
}

std::int8_t TQXDataSet::KeyInRange() {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return 0;
  const int parts = GetKeyParts();
  // Compares the key as it stands in the tag's key buffer, so the caller must have built it for
  // the record in question. The result is negative below the range, 0 inside it with both ends
  // included, and positive above it.
  const std::int8_t below = tag->ComparePartialKey(tag->GetKeyBuffer().data(), tag->GetRangeStartKey().data(), parts);
  if (below < 0) return below;
  const std::int8_t above = tag->ComparePartialKey(tag->GetKeyBuffer().data(), tag->GetRangeEndKey().data(), parts);
  return above > 0 ? above : 0;
}

void TQXDataSet::GetCurrentKey(std::vector<std::uint8_t>& buffer) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return;
  // Overwrites the tag's shared key buffer, so a key kept there for later use must be copied
  // first.
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  buffer.assign(tag->GetKeyBuffer().begin(), tag->GetKeyBuffer().end());
}

// ---------------------------------------------------------------------------
// Positioning by number and by key

void TQXDataSet::GotoRecordNo(std::int64_t recNo) {
  if (recNo <= 0) return;
  if (recNo == GetRecordNo()) {
    ReadCurrentRecord();
    return;
  }
  if (IsEmpty()) return;
  // The raw number is kept because GetRecordNo answers 0 while an applied range is empty.
  const std::int64_t previous = GetRawRecordNo();
  TQXMarkDataArray::GotoRecordNo(recNo);
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return;
  if (ranged_) {
    tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
    // The record has to be loaded before its key can be tested. When it lies outside the range,
    // the earlier record is loaded again before the error is raised.
    if (KeyAgainstRange(tag->GetKeyBuffer().data()) != 0) {
      TQXMarkDataArray::GotoRecordNo(previous);
      RecordRaise("GotoRecordNo", kMsgRecordNotExists, {std::to_string(recNo)});
    }
  }
  tag->Synchronize(false);
}

bool TQXDataSet::RecordExists(std::int64_t recNo) {
  if (!TQXMarkDataArray::RecordExists(recNo)) return false;
  // An empty range holds no record.
  if (ranged_ && (RangeFirstRecNo == 0 || RangeLastRecNo == 0)) return false;
  const std::int64_t r = GetRawRecordNo();
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return true;
  // The check visits the record itself, so the state, flags, index position and current record are
  // saved here and put back afterwards.
  const std::uint8_t state = GetState();
  const bool bof = GetBof(), eof = GetEof();
  TQXInternalSoftIndex& index = tag->GetIndex();
  const TQIPosition position = index.GetPosition();
  GotoPhysical(recNo);
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  // A record without an item of its own in the tag, such as one a unique tag left out, counts as
  // not existing.
  bool found = index.FindKey(tag->GetKeyBuffer().data(), recNo);
  if (found && ranged_) found = KeyAgainstRange(tag->GetKeyBuffer().data()) == 0;
  if (position.Index >= 0) index.SetPosition(position);
  // A rollback may have taken the current record away (an append undone):
  // the caller moves on from recNo then.
  if (r <= 0) {
    // Without a current record before, there is none after.
    ClearBuffers(false, false);
    TQXDataSet::ResetPosition();
  } else if (r <= GetFileRecordCount(false)) {
    GotoPhysical(r);
    if (index.RecNo() != r) tag->Synchronize(false);
  }
  // State and flags come last, so that none of the moves above can overwrite them.
  SetState(state);
  SetBof(bof);
  SetEof(eof);
  return found;
}

void TQXDataSet::GotoKeyRecord(const std::string& tagName, std::int16_t parts, const std::uint8_t* key,
                               std::int64_t recNo) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) {
    GotoNearestRecNo(true, recNo);
    return;
  }
  // Used when the key does not lead to the record: the record number alone is tried first, and
  // only if that record is not visible does the data set go to an end. A key above the range goes
  // to the last record, the other cases to the first.
  auto fallback = [&](bool forward) {
    if (RecordExists(recNo))
      GotoRecordNo(recNo);
    else if (forward)
      First(true);
    else
      Last(true);
  };
  if (tagName.empty() || tagName != tag->GetTagName() || !key) return fallback(true);
  if (!tag->GetIndex().FindKey(key, recNo)) return fallback(true);
  if (ranged_) {
    // The caller's key may have been compared over more elements than this tag has, so the count
    // is capped at the tag's last element.
    const int n = std::min<int>(parts, tag->LastElement());
    if (tag->ComparePartialKey(key, tag->GetRangeStartKey().data(), n) < 0) return fallback(true);
    if (tag->ComparePartialKey(key, tag->GetRangeEndKey().data(), n) > 0) return fallback(false);
  }
  GotoPhysical(recNo);
}

std::int64_t TQXDataSet::FindAutoIncRecord(std::int64_t value) {
  constexpr std::int64_t kNoSearch = -9223372036854775807ll;
  // A repeated search for the same value goes straight to the remembered record. A failed search
  // is not reused, since the value may have been added since.
  if (AutoIncSearchResult != -1 && AutoIncSearchValue != kNoSearch && value == AutoIncSearchValue) {
    if (GetRawRecordNo() == AutoIncSearchRecNo)
      TQXSafeDataArray::Refresh();
    else
      GotoPhysical(AutoIncSearchRecNo);
    // If the remembered record has been marked and marked records are hidden, the answer becomes
    // -1, which also makes the next call search afresh.
    AutoIncSearchResult = GetDeleted() && !GetDeletedRecords() ? -1 : AutoIncSearchResult;
    return AutoIncSearchResult;
  }
  const std::int64_t r = GetRawRecordNo();
  const bool bof = GetBof(), eof = GetEof();
  const std::uint8_t state = GetState();
  AutoIncSearchValue = value;
  AutoIncSearchRecNo = r;
  // Every failure goes back to the starting record, flags and state, and stores -1 so that the
  // result is not reused.
  auto fail = [&] {
    if (GetRawRecordNo() != r && r > 0) GotoPhysical(r);
    SetBof(bof);
    SetEof(eof);
    SetState(state);
    AutoIncSearchResult = -1;
    return std::int64_t{-1};
  };
  // The base class moves are named explicitly to walk in record order: the search relies on
  // AutoInc values growing with the record numbers, not on the tag's order. The first and last
  // values also rule out a value outside the table at once.
  TQXDataArray::First();
  if (IsEmpty()) return fail();
  std::int64_t low = GetRawRecordNo();
  if (GetAutoIncValue() > value) return fail();
  TQXDataArray::Last();
  std::int64_t high = GetRawRecordNo();
  if (GetAutoIncValue() < value) return fail();
  while (low <= high) {
    // Probes a third of the way in: with low 1 and high 100 it reads record 34, and if the value
    // sought is larger, low becomes 35 and the next probe is 56. Taking the difference first keeps
    // the sum from overflowing.
    GotoPhysical(low + (high - low) / 3);
    const std::int64_t t = GetRawRecordNo(), v = GetAutoIncValue();
    if (value > v) {
      low = t + 1;
    } else if (value < v) {
      high = t - 1;
    } else {
      const std::int64_t answer = GetDeleted() && !GetDeletedRecords() ? -1 : t;
      SetBof(bof);
      SetEof(eof);
      SetState(state);
      AutoIncSearchResult = answer;
      AutoIncSearchRecNo = GetRawRecordNo();
      return answer;
    }
  }
  return fail();
}

// ---------------------------------------------------------------------------
// Counts and refresh

std::int64_t TQXDataSet::GetRecordCount() {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  if (!tag) return TQXMarkDataArray::GetRecordCount();
  if (GetState() != qdsBrowse) RaiseError("GetRecordCount", kMsgBrowseMode);
  // Without a range a tag that is not unique uses the record store's count. A unique tag may leave
  // records out, so its keys are counted instead.
  if (!ranged_ && !tag->GetUnique()) return TQXMarkDataArray::GetRecordCount();
  std::int64_t count = 0;
  ReadAlongTag("GetRecordCount", false, [&] {
    if (!ranged_) {
      count = tag->GetIndex().GetKeyCount();
      return;
    }
    const bool bof = GetBof(), eof = GetEof();
    // The range ends are computed anew so that other users' changes count. Passing true brings the
    // record and index back, but not the flags, which are therefore saved around it.
    ComputeRange(true);
    SetBof(bof);
    SetEof(eof);
    count = RangeFirstRecNo <= 0 ? 0 : tag->GetIndex().CountBetween(tag->GetRangeStartPos(), tag->GetRangeEndPos());
  });
  return count;
}

std::uint64_t TQXDataSet::TableWaitedReads() {
  std::uint64_t waits = TQXSafeDataArray::TableWaitedReads();
  // Waits on each open tag's shared file are added, so a read that waited only in an index file is
  // noticed as well.
  for (auto& tag : tags_)
    if (tag->IsOpen())
      if (TQXTransactionFile* f = tag->GetIndex().SharedDiskFile()) waits += f->WaitedReads();
  return waits;
}

// Runs the read once on an unshared or in-memory table, otherwise up to five times, until a round
// passes without a wait that calls for another. The callback must therefore set its results rather
// than add to them. With fromCurrent, each repeat starts from the original record, as a relative
// move would otherwise count from where the last round ended.
void TQXDataSet::ReadAlongTag(const char* method, bool fromCurrent, const std::function<void()>& read) {
  if (!Shared() || OnMemoryDevice()) {
    read();
    return;
  }
  const std::int64_t start = GetRawRecordNo();
  const bool bof = GetBof(), eof = GetEof();
  // Each round follows a change finished or committed while the read
  // waited; a few in a row are the most a table sees.
  for (int round = 0;; ++round) {
    TReadMark mark = MarkRead();
    try {
      read();
    } catch (...) {
      // A torn read may fail as well (a tag naming records the data file
      // does not hold yet).
      if (round >= 4 || !GetActive() || !ReadAgainAfterWait(mark, method)) throw;
      ClearFirstError();
      // All ones marks a round that failed and was already found worth repeating, so the test
      // below neither returns nor asks again.
      mark.Waits = ~std::uint64_t{0};
    }
    if (mark.Waits != ~std::uint64_t{0} && (round >= 4 || !ReadAgainAfterWait(mark, method))) return;
    if (!fromCurrent) continue;
    TQXBuiltInIndex* tag = tags_.GetCurrent();
    // The starting record may no longer lie within the file; the repeat then starts without a
    // current record.
    if (start > 0 && start <= GetFileRecordCount(false) && tag) {
      GotoPhysical(start);
      tag->Synchronize(false);
    } else {
      ClearBuffers(false, false);
      ResetPosition();
    }
    // The flags steer the next round too: NextAlongTag, for one, may stop at once when Eof is up.
    SetBof(bof);
    SetEof(eof);
  }
}

void TQXDataSet::Refresh() {
  if (!tags_.GetCurrent()) {
    TQXSafeDataArray::Refresh();
    return;
  }
  CheckActive("Refresh");
  PostPending();
  // In these cases the record is read again in place and the index is not searched anew.
  if (OnMemoryDevice() || GetExclusive() || InTransaction()) {
    const bool wasEmpty = IsEmpty();
    RereadCurrentRecord();
    UpdateRecordNo();
    if (wasEmpty && GetDeleted() && !GetDeletedRecords()) ResetPosition();
    return;
  }
  RefreshIndexPosition("Refresh");
}

bool TQXDataSet::GetEmpty() {
  const bool wasEmpty = IsEmpty();
  const bool empty = TQXMarkDataArray::GetEmpty();
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  // The rest is needed only when a shared table that looked empty turns out to hold a record after
  // the base class has read it again.
  if (empty || !wasEmpty || !tag || EmptyRecheckRunning || OnMemoryDevice() || !Shared() || GetFileEmpty())
    return empty;
  // The calls below can ask for emptiness again; the flag makes such a nested call return early
  // instead of starting another recheck.
  TQXScopedValue<bool> running(EmptyRecheckRunning, true);
  const std::uint8_t state = GetState();
  TQXScopeExit restoreState([&] { SetState(state); });
  if (!tag->IsOpen()) MountTag(*tag);
  // The re-read took a record in file order; the tag's index must stand on
  // it, or on what the tag holds there when its key is not written yet.
  tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
  tag->GetIndex().FindKey(tag->GetKeyBuffer().data(), GetRawRecordNo());
  if (tag->GetIndex().RecNo() != GetRawRecordNo()) FollowIndex();
  if (ranged_ && GetRawRecordNo() > 0) {
    ComputeRange(true);
    tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
    // ComputeRange has just run, so First need not compute the range again.
    if (KeyAgainstRange(tag->GetKeyBuffer().data()) != 0) First(false);
  }
  return IsEmpty();
}

void TQXDataSet::StayInRange() {
  TQXBuiltInIndex& tag = *tags_.GetCurrent();
  if (GetRawRecordNo() <= 0) {
    First(false);
    return;
  }
  tag.BuildPartialKey(tag.GetKeyBuffer().data(), tag.LastElement());
  const std::int8_t where = KeyAgainstRange(tag.GetKeyBuffer().data());
  if (where < 0) {
    // Passing true makes First and Last compute the range anew on a shared table; the branch for a
    // record inside the range does so itself.
    First(true);
  } else if (where > 0) {
    Last(true);
  } else {
    ComputeRange(true);
    if (RangeFirstRecNo > 0) {
      SetBof(false);
      SetEof(false);
    }
  }
}

void TQXDataSet::RefreshIndexPosition(const char* operation) {
  ResyncIndexPosition(operation);
  // Another user may have moved the record out of the range, or changed
  // the range's ends.
  if (ranged_) StayInRange();
}

void TQXDataSet::ResyncIndexPosition(const char* operation) {
  TQXBuiltInIndex* tag = tags_.GetCurrent();
  TQXInternalSoftIndex& index = tag->GetIndex();
  const std::int64_t v = GetRawRecordNo();
  TQXDataArray::Refresh();
  if (GetFileEmpty()) return;
  // A visible record should have an item in the tag, so it is sought by key and number. A hidden
  // marked one has none to find, and the index decides further down where to go.
  if (!GetDeleted() || GetDeletedRecords()) {
    auto seek = [&] {
      tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
      index.FindKey(tag->GetKeyBuffer().data(), GetRawRecordNo());
      return index.RecNo() == GetRawRecordNo();
    };
    if (seek()) return;
    // With no current record before the refresh there is none to hold on to, so the record the
    // index found is taken.
    if (v == 0 || (GetDeleted() && !GetDeletedRecords())) {
      FollowIndex();
      if (GetRawRecordNo() > 0) tag->BuildPartialKey(tag->GetKeyBuffer().data(), tag->LastElement());
      return;
    }
    // Another process may be between writing this record and its key.
    WaitIndexesInSync(operation);
    // The record is read again after the wait because the other process may have changed the
    // fields its key is built from.
    RereadCurrentRecord();
    if (!seek()) RaiseError(operation, dsmsg::kIndexCorrupted);
    return;
  }
  index.Refresh();
  // Both flags up means the index has no visible item to follow.
  if (index.Bof() && index.Eof())
    ResetPosition();
  else
    FollowIndex();
}

void TQXDataSet::CancelRange() {
  if (!ranged_) return;
  RangeFirstRecNo = RangeLastRecNo = -1;
  // Lowered before First is called below, so that the move covers the whole tag and not the range
  // being dropped.
  ranged_ = false;
  if (!GetActive()) return;
  PostPending();
  SetState(qdsBrowse);
  if (IsEmpty()) {
    First(true);
  } else {
    SetBof(false); SetEof(false);
  }
}

void TQXDataSet::SetDeletedRecords(bool value) {
  if (value == GetDeletedRecords()) return;
  // Every tag is switched, not just the current one, so that a later change of index shows the
  // same records.
  for (auto& tag : tags_) tag->GetIndex().SetShowMarked(value);
  TQXMarkDataArray::SetDeletedRecords(value);
  if (ranged_) CancelRange();
  // The set of visible items has changed, so the index is sought back onto the current record.
  if (tags_.GetCurrent() && GetActive() && !IsEmpty()) AlignCurrentTag();
}

}  // namespace qx

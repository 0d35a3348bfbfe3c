// The remote table client: moves, keys, ranges, filters and bookmarks
// (table_client.h).
//
// On top of the server's own filter the client applies OnFilteredRecords
// (with FilteredRecords set): a record it rejects is stepped over with
// the same Next and Prior requests.
#include <string>

#include "network/table_client.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// ---------------------------------------------------------------------------
// Exchanges that read a record view (they raise; the public operations
// catch)

bool TQXTableClient::ExchangeView(const char* operation, TQXNWTableMethod code,
                                  const std::function<void(TQXMessageAnalyser&)>& items) {
  // With items the request is built in steps: BeginMethod opens it, items writes the arguments,
  // Transact sends it. Without items SendMethod does the whole exchange. Both ways end with a
  // record view in the reply, which ReadRecordBuffer must load before RecordChanged tells the rest
  // of the client about it. On false no view has been read.
  if (items) {
    if (!BeginMethod(operation, code)) return false;
    items(Client->Analyser());
    Transact(operation);
  } else if (!SendMethod(operation, code)) {
    return false;
  }
  ReadRecordBuffer();
  RecordChanged(true);
  return true;
}

bool TQXTableClient::StepNext() { return ExchangeView("Next", qtmNext); }
bool TQXTableClient::StepPrior() { return ExchangeView("Prior", qtmPrior); }

// With withHeader false the caller has already called BeginMethod for qtmGotoRecordNo, and only
// the number is added here. The record that arrives is not put to the client's own filter; callers
// do that themselves.
bool TQXTableClient::SendGotoRecordNo(bool withHeader, std::int64_t recNo) {
  static constexpr const char* M = "GotoRecordNo";
  if (withHeader && !BeginMethod(M, qtmGotoRecordNo)) return false;
  Client->Analyser().WriteInt64(recNo);
  Transact(M);
  ReadRecordBuffer();
  RecordChanged(true);
  return true;
}

// ---------------------------------------------------------------------------
// The client's own filter

bool TQXTableClient::RecordAccepted() {
  // The filter needs both the switch and a handler. A handler that leaves accept alone keeps the
  // record, since it starts as true.
  if (!FilteredRecords || !OnFilteredRecords) return true;
  bool accept = true;
  OnFilteredRecords(accept);
  return accept;
}

// Leaves an accepted record alone. Otherwise it walks in the asked direction, and if that finds
// nothing it goes back to the start and walks the other way. With records 1 to 5 of which only 2
// is accepted, a forward skip from 4 tries 5, returns to 4, then steps to 3 and 2 and stays on 2
// with Eof set. If no record is accepted, the position is reset.
void TQXTableClient::SkipRejected(bool forward) {
  if (RecordAccepted()) return;
  const std::int64_t start = GetRecordNo();
  if (start > 0) {
    // A step the server did not take (the same record without reaching
    // an end) ends the walk in that direction.
    auto walk = [&](bool ahead) {
      for (;;) {
        // The end flag is tested before a step is sent, so a walk that begins at its end sends
        // nothing.
        if (ahead ? GetEof() : GetBof()) return false;
        const std::int64_t at = GetRecordNo();
        if (!(ahead ? StepNext() : StepPrior())) return false;
        if (RecordAccepted()) return true;
        if (GetRecordNo() == at && !(ahead ? GetEof() : GetBof())) return false;
      }
    };
    if (walk(forward)) return;
    // The second walk has to begin at the record where the first one began, not at the end the
    // first one reached.
    if (!SendGotoRecordNo(true, start)) return;
    const bool found = walk(!forward);
    // The flag of the asked direction is set even when the other walk found a record, so a caller
    // looping until Eof or Bof still stops. It comes after the walk because the steps change the
    // same flags.
    if (forward)
      SetEof(true);
    else
      SetBof(true);
    if (found) return;
  }
  ResetPosition();
}

// ---------------------------------------------------------------------------
// Moves

void TQXTableClient::MoveToEnd(const char* operation, TQXNWTableMethod code, bool forward) {
  // A refusal from OnBeforeScroll stops the move before anything is sent, and OnAfterScroll
  // follows only a completed move.
  if (LocalOnly || !QueryEvent(OnBeforeScroll)) return;
  const bool done = Guarded([&] {
    if (!ExchangeView(operation, code)) return false;
    SkipRejected(forward);
    return true;
  });
  if (done) NotifyEvent(OnAfterScroll);
}

// The last argument is the direction in which rejected records are skipped: from the first record
// it can only lead forward, from the last only back.
void TQXTableClient::First() { MoveToEnd("First", qtmFirst, true); }
void TQXTableClient::Last() { MoveToEnd("Last", qtmLast, false); }

void TQXTableClient::Next() {
  if (LocalOnly || !QueryEvent(OnBeforeScroll)) return;
  const bool done = Guarded([&] {
    if (!StepNext()) return false;
    SkipRejected(true);
    return true;
  });
  if (done) NotifyEvent(OnAfterScroll);
}

void TQXTableClient::Prior() {
  if (LocalOnly || !QueryEvent(OnBeforeScroll)) return;
  const bool done = Guarded([&] {
    if (!StepPrior()) return false;
    SkipRejected(false);
    return true;
  });
  if (done) NotifyEvent(OnAfterScroll);
}

// A bare step: no scroll events, and a record that the client's own filter would reject is kept.
void TQXTableClient::SendNext() {
  Guarded([&] { return StepNext(); });
}

void TQXTableClient::SendPrior() {
  Guarded([&] { return StepPrior(); });
}

// Returns the signed number of accepted records passed, so a full move back by two gives -2. A
// refused or failed move gives 0.
std::int64_t TQXTableClient::MoveBy(std::int64_t distance) {
  if (LocalOnly || !QueryEvent(OnBeforeScroll)) return 0;
  if (distance == 0) {
    // A distance of 0 still judges the current record and may move off it, yet the result is 0.
    Guarded([&] { SkipRejected(true); });
    return 0;
  }
  const bool ahead = distance > 0;
  std::int64_t count = 0;
  const bool done = Guarded([&] {
    // last is the latest accepted record, or the starting one until a step is accepted. It is
    // where the cursor returns when the walk runs into an end.
    std::int64_t last = GetRecordNo();
    bool atEnd = false;
    while (count != distance) {
      const std::int64_t at = GetRecordNo();
      if (!(ahead ? StepNext() : StepPrior())) return false;
      // The step that reports the end is not counted. From record 8 of 10, all accepted, MoveBy(5)
      // counts 9 and 10, meets Eof on the third step, returns to record 10, sets Eof and gives 2.
      if (ahead ? GetEof() : GetBof()) {
        atEnd = true;
        break;
      }
      if (RecordAccepted()) {
        last = GetRecordNo();
        count += ahead ? 1 : -1;
      } else if (GetRecordNo() == at) {
        // The server did not move and reports no end: treat it as one.
        atEnd = true;
        break;
      }
    }
    // The loop ends without atEnd only when count has reached distance; that full move clears the
    // end flag of its direction instead of setting it.
    if (atEnd || count == 0) {
      if (!SendGotoRecordNo(true, last)) return false;
      if (ahead)
        SetEof(true);
      else
        SetBof(true);
    } else if (ahead) {
      SetEof(false);
    } else {
      SetBof(false);
    }
    return true;
  });
  if (!done) return 0;
  NotifyEvent(OnAfterScroll);
  return count;
}

void TQXTableClient::GotoRecordNo(std::int64_t recNo) {
  static constexpr const char* M = "GotoRecordNo";
  if (LocalOnly || recNo <= 0) return;
  // Already on the record: no exchange and no scroll events, only the end flags are cleared.
  if (recNo == GetRecordNo()) {
    SetBof(false);
    SetEof(false);
    return;
  }
  if (!QueryEvent(OnBeforeScroll)) return;
  const bool done = Guarded([&] {
    // The request is opened here, so the first SendGotoRecordNo gets false and adds just the
    // number. The way back is a new request and gets true.
    if (!BeginMethod(M, qtmGotoRecordNo)) return false;
    const std::int64_t start = GetRecordNo();
    SendGotoRecordNo(false, recNo);
    if (!RecordAccepted()) {
      // Back where it was; the refusal is reported like a failed exchange.
      SendGotoRecordNo(true, start);
      RaiseErrorFmt(M, kMsgRecordNotExists, {std::to_string(recNo)});
    }
    return true;
  });
  if (done) NotifyEvent(OnAfterScroll);
}

void TQXTableClient::Refresh() {
  if (LocalOnly || !QueryEvent(OnBeforeRefresh)) return;
  const bool done = Guarded([&] {
    if (!ExchangeView("Refresh", qtmRefresh)) return false;
    SkipRejected(true);
    return true;
  });
  if (done) NotifyEvent(OnAfterRefresh);
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TQXTableClient::GetBookmark(TQXNWBookmark& bookmark) {
  if (LocalOnly) return false;
  return Guarded([&] {
    if (!SendMethod("GetBookmark", qtmGetBookmark)) return false;
    // The caller's bookmark is assigned only after a successful exchange; on false from SendMethod
    // it keeps its old value.
    bookmark = ReadBookmark(Client->Analyser());
    return true;
  });
}

void TQXTableClient::SetBookmark() {
  if (LocalOnly) return;
  Guarded([&] { return SendMethod("SetBookmark", qtmSetBookmark); });
}

void TQXTableClient::GotoSavedBookmark() {
  if (LocalOnly) return;
  // No bookmark travels with this request, unlike GotoBookmark. Neither of the two applies the
  // client's own filter to the record it lands on.
  Guarded([&] { return ExchangeView("GotoBookmark", qtmGotoSavedBookmark); });
}

void TQXTableClient::GotoBookmark(const TQXNWBookmark& bookmark) {
  if (LocalOnly) return;
  Guarded([&] {
    return ExchangeView("GotoBookmark", qtmGotoBookmark,
                        [&](TQXMessageAnalyser& a) { WriteBookmark(a.Manager(), bookmark); });
  });
}

bool TQXTableClient::BookmarkValid(const TQXNWBookmark& bookmark) {
  static constexpr const char* M = "BookmarkValid";
  if (LocalOnly) return false;
  // Stays false when the exchange fails, so false does not prove that the server judged the
  // bookmark invalid.
  bool valid = false;
  Guarded([&] {
    if (!BeginMethod(M, qtmBookmarkValid)) return;
    WriteBookmark(Client->Analyser().Manager(), bookmark);
    Transact(M);
    valid = Client->Analyser().ReadBoolean();
  });
  return valid;
}

// ---------------------------------------------------------------------------
// Keys

void TQXTableClient::CheckIndex(const char* operation) const {
  // GotoKey and GotoNearest call this before Guarded, so the error goes straight to their caller.
  if (IndexName.empty()) RaiseError(operation, dsmsg::kNoAssociatedIndex);
}

void TQXTableClient::SetKey() {
  if (LocalOnly) return;
  Guarded([&] { return SendMethod("SetKey", qtmSetKey); });
  SetState(qdsSetKey);
}

bool TQXTableClient::GotoKey() {
  static constexpr const char* M = "GotoKey";
  if (LocalOnly) return false;
  CheckIndex(M);
  bool found = false;
  Guarded([&] {
    if (!SendMethod(M, qtmGotoKey)) return;
    // The Boolean stands ahead of the record view in the reply and must be read first. The view is
    // loaded whether or not the key was found.
    found = Client->Analyser().ReadBoolean();
    ReadRecordBuffer();
    RecordChanged(true);
  });
  return found;
}

void TQXTableClient::GotoNearest() {
  static constexpr const char* M = "GotoNearest";
  if (LocalOnly) return;
  CheckIndex(M);
  // The values are loaded before the filter event judges the record.
  Guarded([&] {
    if (!ExchangeView(M, qtmGotoNearest)) return;
    SkipRejected(true);
  });
}

bool TQXTableClient::Locate(const std::vector<std::string>& fieldNames, std::uint8_t startFlag,
                            std::uint8_t options, const std::vector<std::string>& texts) {
  static constexpr const char* M = "Locate";
  if (LocalOnly) return false;
  bool found = false;
  Guarded([&] {
    if (!BeginMethod(M, qtmLocate)) return;
    // The reply has the same form as that of GotoKey: the found flag, then a record view.
    TQXNWLocateRequest{fieldNames, texts, startFlag, options}.Write(Client->Analyser());
    Transact(M);
    found = Client->Analyser().ReadBoolean();
    ReadRecordBuffer();
    RecordChanged(true);
  });
  return found;
}

bool TQXTableClient::RecordExists(std::int64_t recNo) {
  static constexpr const char* M = "RecordExists";
  if (LocalOnly) return false;
  bool exists = false;
  Guarded([&] {
    if (!BeginMethod(M, qtmRecordExists)) return;
    Client->Analyser().WriteInt64(recNo);
    Transact(M);
    exists = Client->Analyser().ReadBoolean();
  });
  return exists;
}

bool TQXTableClient::IsKeyFieldModified() {
  static constexpr const char* M = "IsKeyFieldModified";
  if (LocalOnly) return false;
  bool modified = false;
  Guarded([&] {
    if (SendMethod(M, qtmIsKeyFieldModified)) modified = Client->Analyser().ReadBoolean();
  });
  return modified;
}

// ---------------------------------------------------------------------------
// Ranges, filters and saved states

void TQXTableClient::PlainMethod(const char* operation, TQXNWTableMethod code) {
  if (LocalOnly) return;
  Guarded([&] { return SendMethod(operation, code); });
}

// For requests answered with a record view. With skip true a rejected record is stepped over
// forward; with false the server's record stays current even if OnFilteredRecords would reject it.
void TQXTableClient::ViewMethod(const char* operation, TQXNWTableMethod code, bool skip) {
  if (LocalOnly) return;
  Guarded([&] {
    if (!ExchangeView(operation, code)) return;
    if (skip) SkipRejected(true);
  });
}

void TQXTableClient::EditRangeStart() {
  if (LocalOnly) return;
  Guarded([&] { return SendMethod("EditRangeStart", qtmEditRangeStart); });
  // Editing the range start puts the client in the same state as SetKey; EditRangeEnd sends its
  // request without touching the state.
  SetState(qdsSetKey);
}

void TQXTableClient::EditRangeEnd() { PlainMethod("EditRangeEnd", qtmEditRangeEnd); }
void TQXTableClient::ApplyRange() { ViewMethod("ApplyRange", qtmApplyRange, true); }
void TQXTableClient::CancelRange() { ViewMethod("CancelRange", qtmCancelRange, false); }
void TQXTableClient::SaveRange() { PlainMethod("SaveRange", qtmSaveRange); }
void TQXTableClient::RestoreRange() { ViewMethod("RestoreRange", qtmRestoreRange, true); }
void TQXTableClient::ApplyFilter() { ViewMethod("ApplyFilter", qtmApplyFilter, false); }
void TQXTableClient::CancelFilter() { ViewMethod("CancelFilter", qtmCancelFilter, false); }
void TQXTableClient::SaveState() { PlainMethod("SaveState", qtmSaveState); }
void TQXTableClient::RestoreState() { ViewMethod("RestoreState", qtmRestoreState, false); }

}  // namespace qx

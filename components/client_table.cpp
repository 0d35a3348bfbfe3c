#include "components/client_table.h"

#include <algorithm>

#include "components/fields.h"
#include "foundation/scope_guards.h"
#include "foundation/utils.h"
#include "network/advance_protocol.h"
#include "platform/ui/forms.h"

namespace qx::components {

using platform::TVariant;

TQXCustomClientTable::TQXCustomClientTable(TComponent* owner) : TQXComTable(owner) {
  // The rows are the server's: held in memory, by this table alone, and no
  // other user of a file can collide with it.
  SetDevice(qdtMemory);
  SetExclusive(true);
  SetCollisionQuery(false);
}

TQXCustomClientTable::~TQXCustomClientTable() { Teardown(); }

void TQXCustomClientTable::BeforeDestruction() {
  // A reflection that holds this table's request must not load into it
  // once it is gone.
  if (appClient_) {
    appClient_->Reflection().UnregisterTable(this);
    appClient_->RemoveFreeNotification(this);
    appClient_ = nullptr;
  }
  TQXComTable::BeforeDestruction();
}

void TQXCustomClientTable::SetApplicationClient(TQXCustomApplicationClient* client) {
  if (client == appClient_) return;
  if (appClient_) {
    appClient_->Reflection().UnregisterTable(this);
    appClient_->RemoveFreeNotification(this);
  }
  appClient_ = client;
  if (appClient_) appClient_->FreeNotification(this);
}

void TQXCustomClientTable::SetKeyField(TQXCustomField* field) {
  if (field == keyField_) return;
  if (keyField_) keyField_->RemoveFreeNotification(this);
  keyField_ = field;
  if (keyField_) keyField_->FreeNotification(this);
}

void TQXCustomClientTable::Notification(TComponent* component, platform::TOperation operation) {
  if (operation == platform::TOperation::opRemove) {
    if (component == appClient_) appClient_ = nullptr;
    if (component == keyField_) keyField_ = nullptr;
  }
  TQXComTable::Notification(component, operation);
}

bool TQXCustomClientTable::ApplicationClientReady() const {
  if (!appClient_ || !keyField_) return false;
  // The data client is a sub-component that can be destroyed on its own.
  TQXAppComClient* client = appClient_->Client();
  if (!client) return false;
  if (client->Active()) return true;
  if (!client->HasServers()) return false;
  try {
    appClient_->Connect();
  } catch (const std::exception&) {
    return false;
  }
  // Connecting runs the client's events, which may have destroyed it.
  return appClient_ && appClient_->Client() && appClient_->Client()->Active();
}

std::vector<TQXCustomField*> TQXCustomClientTable::DataFields() {
  std::vector<TQXCustomField*> fields;
  ForEachOwnField(false, [&](TComponent*, TQXCustomField* field) {
    if (OwnsField(field) && field->FieldKind() == qfkData) fields.push_back(field);
    return false;
  });
  return fields;
}

std::int64_t TQXCustomClientTable::KeyValue() {
  if (!keyField_ || !GetTableActive() || GetEmptyFlag()) return -1;
  const TVariant v = keyField_->AsVariant();
  return v.IsEmptyOrNull() ? -1 : v.ToInt64();
}

bool TQXCustomClientTable::EventsDisabled() const { return EventsLevel() < 0 || TQXComTable::EventsDisabled(); }

template <class Work>
void TQXCustomClientTable::Quietly(Work&& work) {
  // Held below 0 however deep the holds nest; each gives back its level.
  const std::int32_t level = SwapEventsLevel(std::min(EventsLevel(), -1));
  TQXScopeExit restore([this, level] { SwapEventsLevel(level); });
  work();
}

// ---------------------------------------------------------------------------
// Fetching and loading pages

bool TQXCustomClientTable::FetchPage(std::int32_t mode) {
  const bool wasLoading = loading_;
  loading_ = true;
  fetchMode_ = mode;
  bool ok = false;
  try {
    if (flags_ & kFetchPages) {
      const bool paged = FrameSize() > 0;
      switch (mode) {
        case qfmFirst: ok = paged && SendDump(advance::qdmFirst); break;
        case qfmLast: ok = paged && SendDump(advance::qdmLast); break;
        case qfmNext: ok = paged && SendDump(advance::qdmNext); break;
        case qfmPrior: ok = paged && SendDump(advance::qdmPrior); break;
        case qfmRefresh: ok = SendDump(advance::qdmRefresh); break;
        default: break;
      }
    }
  } catch (...) {
    loading_ = wasLoading;
    throw;
  }
  loading_ = wasLoading;
  return ok;
}

bool TQXCustomClientTable::SendDump(std::int32_t serverMode) {
  if (!ApplicationClientReady() || appClient_->FailedForGood()) return false;
  if (FrameSize() < 0) serverMode = advance::qdmAll;
  const bool secondMode = request_.IsSecondMode();
  if (serverMode != advance::qdmFirst && serverMode != advance::qdmLast) rememberedKey_ = KeyValue();
  const std::vector<TQXCustomField*> fields = DataFields();
  // A next or previous page starts (ends) at the record the move is asked
  // from, which the table holds already: a frame of one record would bring
  // nothing beyond it and every walk would stop on its first page.
  std::int32_t frame = FrameSize();
  if (frame == 1 && (serverMode == advance::qdmNext || serverMode == advance::qdmPrior)) frame = 2;
  TQXValues values{TVariant(GetAlias()),
                   TVariant(IndexName()),
                   TVariant(keyField_->Alias()),
                   TVariant::Int64(rememberedKey_),
                   TVariant::Byte(static_cast<std::uint8_t>(secondMode ? advance::qdmRefresh : serverMode)),
                   TVariant::Integer(secondMode ? 0 : frame),
                   TVariant(request_.IsPresent() ? request_.SaveToString() : std::string())};
  for (TQXCustomField* f : fields) values.push_back(TVariant(f->Alias()));

  TQXBlockingReflection& reflection = appClient_->Reflection();
  if (reflection.Active()) {
    TQXMemorySheet* sheet = nullptr;
    try {
      sheet = reflection.RegisterTable(this);
    } catch (const TQXReflectionRefused&) {
      // Refused where it joins: the move or the refresh that asked goes on
      // over the page as it is, the error is shown once, and the table
      // fetches as usual once the reflection has ended.
      platform::TApplication::Instance().HandleException(this, std::current_exception());
      return false;
    }
    sheet->Clear();
    for (std::size_t c = 0; c < values.size(); ++c)
      sheet->GetCell(0, static_cast<std::int32_t>(c))->SetAsVariant(values[c]);
    // The fields the request names, by alias (a sheet keeps no address),
    // for the load when the reflection runs.
    for (std::size_t c = 0; c < fields.size(); ++c)
      sheet->GetCell(1, static_cast<std::int32_t>(c))->SetAsString(fields[c]->Alias());
    sheet->GetCell(2, 0)->SetAsVariant(TVariant::Integer(serverMode));
    return false;
  }
  appClient_->GetAdvanceSheet()->Clear();
  if (!appClient_->Execute(TQXCustomApplicationClient::kMemBook, advance::kGetDump, sessionName_, values))
    return false;
  LoadDump(*appClient_->GetAdvanceSheet(), fields, serverMode);
  return true;
}

std::int32_t TQXCustomClientTable::LoadDump(TQXMemorySheet& sheet, const std::vector<TQXCustomField*>& fields,
                                            std::int32_t serverMode) {
  const std::int32_t rows = sheet.GetRowCount();
  endReached_ = true;
  if (rows >= 2) {
    const TQXMemoryCell* time = sheet.Entry(rows - 2, 0);
    const TQXMemoryCell* end = sheet.Entry(rows - 1, 0);
    if (time && time->HasValue() && appClient_) appClient_->Synchronizer().SetServerNow(time->ConvertToDateTime());
    endReached_ = end && end->HasValue() && end->ConvertToBoolean();
    sheet.SetRowCount(rows - 2);
  } else {
    // Not even the trailer: nothing to load.
    sheet.Clear();
  }
  // Where the loaded page stands on the server.
  switch (serverMode) {
    case advance::qdmAll: atStart_ = atEnd_ = true; break;
    case advance::qdmFirst: atStart_ = true; atEnd_ = endReached_; break;
    case advance::qdmLast: atEnd_ = true; atStart_ = endReached_; break;
    case advance::qdmPrior: atStart_ = endReached_; atEnd_ = false; break;
    default: atStart_ = false; atEnd_ = endReached_; break;
  }
  if (FrameSize() <= 0) atStart_ = atEnd_ = true;
  Quietly([&] {
    LoadRows(sheet, fields);
    Position(serverMode);
  });
  return sheet.GetColCount();
}

void TQXCustomClientTable::LoadRows(TQXMemorySheet& sheet, const std::vector<TQXCustomField*>& fields) {
  OnBeforeLoadRows(this);
  // An empty sheet empties the table.
  ReadDump(&sheet, fields, true, 0);
  pageLoaded_ = true;
  OnAfterLoadRows(this);
}

bool TQXCustomClientTable::FindKey(std::int64_t key) {
  if (key < 0 || GetEmptyFlag()) return false;
  TQXComTable::InternalFirst();
  while (!TQXComTable::GetEofFlag()) {
    if (KeyValue() == key) return true;
    TQXComTable::InternalNext();
  }
  return false;
}

void TQXCustomClientTable::Position(std::int32_t serverMode) {
  if (GetEmptyFlag()) return;
  switch (serverMode) {
    case advance::qdmLast: TQXComTable::InternalLast(); break;
    // A next page starts at the record it was asked from, a prior page ends
    // there: the move goes one on from it.
    case advance::qdmNext:
      if (FindKey(rememberedKey_))
        TQXComTable::InternalNext();
      else
        TQXComTable::InternalFirst();
      break;
    case advance::qdmPrior:
      if (FindKey(rememberedKey_))
        TQXComTable::InternalPrior();
      else
        TQXComTable::InternalLast();
      break;
    case advance::qdmRefresh:
      if (request_.IsSecondMode() || rememberedKey_ <= 0 || !FindKey(rememberedKey_)) TQXComTable::InternalFirst();
      break;
    default: TQXComTable::InternalFirst(); break;
  }
}

void TQXCustomClientTable::LoadReflection(TQXMemorySheet& answer, const std::vector<std::string>& aliases,
                                          std::int32_t mode) {
  if (!GetTableActive() || loading_) return;
  fetchMode_ = mode;
  loading_ = true;
  try {
    const std::vector<TQXCustomField*> own = DataFields();
    std::vector<TQXCustomField*> fields;
    for (const std::string& alias : aliases) {
      TQXCustomField* match = nullptr;
      for (TQXCustomField* f : own)
        if (!match && f->Alias() == alias) match = f;
      fields.push_back(match);
    }
    LoadDump(answer, fields, mode);
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  // A reflection's load is this table's refresh.
  DoNotify(qqkRefresh, OnAfterRefresh());
  NotifyLinks(qncRefreshed);
}

// ---------------------------------------------------------------------------
// Navigation

bool TQXCustomClientTable::ControlsEnabled() const { return !loading_ && TQXComTable::ControlsEnabled(); }

std::int32_t TQXCustomClientTable::DisableControls(bool reset) {
  return loading_ ? -1 : TQXComTable::DisableControls(reset);
}

void TQXCustomClientTable::EnableControls(std::int32_t level) {
  if (!loading_) TQXComTable::EnableControls(level);
}

template <class Move>
void TQXCustomClientTable::PagedMove(Move&& move) {
  CheckBrowseMode();
  if (!QueryEvent(qqkScroll, OnBeforeScroll())) return;
  // The engine's own steps of the move are not scrolls of their own.
  Quietly(move);
  DoNotify(qqkScroll, OnAfterScroll());
  NotifyLinks(qncScrolled);
}

void TQXCustomClientTable::First() {
  if (FrameSize() <= 0 || !(flags_ & kFetchPages)) return TQXComTable::First();
  PagedMove([this] {
    if (!FetchPage(qfmFirst)) TQXComTable::InternalFirst();
  });
}

void TQXCustomClientTable::Last() {
  if (FrameSize() <= 0 || !(flags_ & kFetchPages)) return TQXComTable::Last();
  PagedMove([this] {
    if (!FetchPage(qfmLast)) TQXComTable::InternalLast();
  });
}

void TQXCustomClientTable::Next() {
  if (FrameSize() <= 0 || !(flags_ & kFetchPages)) return TQXComTable::Next();
  PagedMove([this] {
    const std::int64_t key = KeyValue();
    TQXComTable::InternalNext();
    // Past the loaded page, and the server has more: the next page, from
    // the record the move started on.
    if (TQXComTable::GetEofFlag() && !atEnd_ && key >= 0) {
      TQXComTable::InternalLast();
      FetchPage(qfmNext);
    }
  });
}

// Whether a move past the page fetches another is decided by where the page
// stands on the server (atStart_, atEnd_), read on the page's own flags.
void TQXCustomClientTable::Prior() {
  if (FrameSize() <= 0 || !(flags_ & kFetchPages)) return TQXComTable::Prior();
  PagedMove([this] {
    const std::int64_t key = KeyValue();
    TQXComTable::InternalPrior();
    if (TQXComTable::GetBofFlag() && !atStart_ && key >= 0) {
      TQXComTable::InternalFirst();
      FetchPage(qfmPrior);
    }
  });
}

void TQXCustomClientTable::Refresh() {
  CheckBrowseMode();
  if (!QueryEvent(qqkRefresh, OnBeforeRefresh())) return;
  InternalRefresh();
  DoNotify(qqkRefresh, OnAfterRefresh());
  NotifyLinks(qncRefreshed);
}

void TQXCustomClientTable::InternalRefresh() {
  if (loading_ || !FetchPage(qfmRefresh)) TQXComTable::InternalRefresh();
}

void TQXCustomClientTable::SetFrameSize(std::int32_t size) {
  const std::int32_t old = FrameSize();
  TQXComTable::SetFrameSize(size);
  if (size == old || !GetTableActive() || size == 0) return;
  if (old <= 0 && size > 0)
    First();
  else
    Refresh();
}

void TQXCustomClientTable::InternalOpen() {
  TQXComTable::InternalOpen();
  if (FrameSize() > 0)
    FetchPage(qfmFirst);
  else
    FetchPage(qfmRefresh);
}

// ---------------------------------------------------------------------------
// Editing through the server

void TQXCustomClientTable::InternalEdit(bool flag) {
  TQXComTable::InternalEdit(flag);
  editKey_ = KeyValue();
}

bool TQXCustomClientTable::InternalPost() {
  const std::uint8_t state = GetState();
  const std::int32_t postState = state == qdsEdit ? 1 : state == qdsInsert ? 2 : 0;
  const std::uint8_t bit = postState == 1 ? kServerEdits : kServerInserts;
  if (postState == 0 || !(flags_ & bit) || GetReadOnly() || !ApplicationClientReady())
    return TQXComTable::InternalPost();

  // The fields the edit wrote, as the engine marked them (for a new
  // record, those given a value): a field written with the value it held
  // goes too, since the user wrote it over what the server may hold by now.
  const std::vector<TQXCustomField*> fields = DataFields();
  std::vector<std::pair<std::string, TVariant>> changes;
  for (TQXCustomField* f : fields)
    if (IsFieldChanged(f)) changes.emplace_back(f->Alias(), f->AsVariant());
  if (changes.empty()) {
    // Nothing to tell the server: the record stays as it was.
    TQXComTable::InternalCancel();
    return false;
  }
  TQXValues values{TVariant(GetAlias()),
                   TVariant(IndexName()),
                   TVariant::Integer(postState),
                   TVariant(keyField_->Alias()),
                   TVariant::Int64(postState == 1 ? editKey_ : -1),
                   TVariant::Integer(FrameSize()),
                   TVariant::Int64(GetRecordNo())};
  for (TQXCustomField* f : fields) values.push_back(TVariant(f->Alias()));
  TQXMemorySheet* sheet = appClient_->GetAdvanceSheet();
  sheet->Clear();
  for (std::size_t r = 0; r < changes.size(); ++r) {
    sheet->GetCell(static_cast<std::int32_t>(r), 0)->SetAsString(changes[r].first);
    if (!changes[r].second.IsEmptyOrNull())
      sheet->GetCell(static_cast<std::int32_t>(r), 1)->SetAsVariant(changes[r].second);
  }
  // A refused post keeps the record in its edit, so nothing typed is lost.
  if (!appClient_->Execute(TQXCustomApplicationClient::kMemBook, advance::kPostFields, sessionName_, values))
    RaiseTableError("Post", appClient_->ErrorText());
  // The server holds the record now; the page it answered starts with it.
  // Giving up the local edit is no cancel of the application's.
  Quietly([this] { TQXComTable::InternalCancel(); });
  const bool wasLoading = loading_;
  loading_ = true;
  try {
    LoadDump(*appClient_->GetAdvanceSheet(), DataFields(), advance::qdmFirst);
  } catch (...) {
    loading_ = wasLoading;
    throw;
  }
  loading_ = wasLoading;
  atStart_ = FrameSize() <= 0;
  return false;
}

void TQXCustomClientTable::InternalDelete() {
  if (GetRecordDeleted() || GetEmptyFlag() || !ApplicationClientReady()) return TQXComTable::InternalDelete();
  const std::int64_t key = KeyValue();
  TQXValues values{TVariant(GetAlias()),        TVariant(IndexName()),         TVariant(keyField_->Alias()),
                   TVariant::Int64(key),        TVariant::Integer(FrameSize()), TVariant::Int64(GetRecordNo())};
  for (TQXCustomField* f : DataFields()) values.push_back(TVariant(f->Alias()));
  appClient_->GetAdvanceSheet()->Clear();
  if (!appClient_->Execute(TQXCustomApplicationClient::kMemBook, advance::kDeleteRecord, sessionName_, values))
    RaiseTableError("Delete", appClient_->ErrorText());
  const bool wasLoading = loading_;
  loading_ = true;
  try {
    Quietly([this] {
      LoadRows(*appClient_->GetAdvanceSheet(), DataFields());
      // The page takes the deleted record's place: stand on its first
      // record.
      if (!GetEmptyFlag()) TQXComTable::InternalFirst();
    });
    atStart_ = atEnd_ = FrameSize() <= 0;
  } catch (...) {
    loading_ = wasLoading;
    throw;
  }
  loading_ = wasLoading;
}

const platform::TMetaClass& TQXClientTable::StaticClass() {
  static const platform::TMetaClass meta = platform::TMetaClass::Of<TQXClientTable, TQXComTable>(
      "TQXClientTable", [](platform::TClassBuilder<TQXClientTable>&) {});
  return meta;
}

}  // namespace qx::components

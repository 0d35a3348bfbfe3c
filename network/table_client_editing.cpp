// The remote table client: editing, field values, transactions, structure,
// links, masters and views (table_client.h).
#include <algorithm>

#include "network/protocol.h"
#include "network/table_client.h"
#include "platform/codepage.h"
#include "tables/storage/storage_messages.h"

namespace qx {

// ---------------------------------------------------------------------------
// Editing

// A refused append or edit must reach the caller: the values it would set
// next have no record to go to (a lock collision the user cancelled ends
// here too).
void TQXTableClient::Append(bool lock) {
  // A local-only table or a veto from OnBeforeInsert ends the call before anything is sent, so
  // neither the append nor OnAfterInsert happens. The after event also depends on the exchange
  // returning true.
  if (LocalOnly || !QueryEvent(OnBeforeInsert)) return;
  if (Raising([&] { return ExchangeView("Append", qtmAppend, [&](TQXMessageAnalyser& a) { a.WriteBoolean(lock); }); }))
    NotifyEvent(OnAfterInsert);
}

void TQXTableClient::Edit(bool lock) {
  if (LocalOnly || !QueryEvent(OnBeforeEdit)) return;
  if (Raising([&] { return ExchangeView("Edit", qtmEdit, [&](TQXMessageAnalyser& a) { a.WriteBoolean(lock); }); }))
    NotifyEvent(OnAfterEdit);
}

// A refused post or delete must reach the caller: the record was not
// stored (or not deleted) although the call returned.
void TQXTableClient::Post() {
  // The table's events frame the exchange: OnBeforePost can stop it, and OnAfterPost fires when
  // the whole step under Raising has returned true.
  if (LocalOnly) return;
  if (!QueryEvent(OnBeforePost)) {
    // A vetoed post is turned into a cancel on the server, so the pending edit does not stay open
    // there. It goes through SendCancel and not Cancel, which keeps OnBeforeCancel and
    // OnAfterCancel out of it: a handler that vetoes cancels cannot block this one.
    SendCancel();
    return;
  }
  const bool posted = Raising([&] {
    if (!ExchangeView("Post", qtmPost)) return false;
    // This runs after the post was accepted, since the values just stored can change whether the
    // current record still belongs to the visible set. It sits inside the Raising step, so
    // OnAfterPost sees the position that results from it.
    SkipRejected(true);
    return true;
  });
  if (posted) NotifyEvent(OnAfterPost);
}

void TQXTableClient::Cancel() {
  if (LocalOnly || !QueryEvent(OnBeforeCancel)) return;
  SendCancel();
  NotifyEvent(OnAfterCancel);
}

// The bare cancel exchange without events, shared by Cancel, which adds the events around it, and
// by a vetoed Post, which must not raise them.
void TQXTableClient::SendCancel() {
  if (LocalOnly) return;
  Guarded([&] { return ExchangeView("Cancel", qtmCancel); });
}

void TQXTableClient::Delete() {
  if (LocalOnly || !QueryEvent(OnBeforeDelete)) return;
  const bool deleted = Raising([&] {
    if (!ExchangeView("Delete", qtmDelete)) return false;
    // With DeletedRecords set, the position is left as the delete exchange returned it. Otherwise
    // the record just deleted is one to be passed over, so the skip runs before OnAfterDelete is
    // notified.
    if (!DeletedRecords) SkipRejected(true);
    return true;
  });
  if (deleted) NotifyEvent(OnAfterDelete);
}

void TQXTableClient::Recall() {
  if (LocalOnly || !QueryEvent(OnBeforeRecall)) return;
  if (Guarded([&] { return ExchangeView("Recall", qtmRecall); })) NotifyEvent(OnAfterRecall);
}

// ---------------------------------------------------------------------------
// Field values on the server

void TQXTableClient::SetFieldOnServer(const char* operation, TQXNWTableMethod code, TQXFieldClient* field,
                                      const std::function<void(TQXMessageManager&)>& items) {
  // The field client's own checks reach the caller and keep the request
  // from going out.
  if (field) field->CheckModify(operation);
  // The order is check, send, notify. CheckModify runs outside Guarded so that its error leaves
  // this method directly, and Changed runs only after a successful send. A null field skips both
  // field steps but the request still goes out, so a column without a view can be set as well.
  const bool sent = Guarded([&] { return SendItems(operation, code, items); });
  // The cache takes the value with the next record view.
  if (sent && field) field->Changed();
}

void TQXTableClient::SetFieldAsStringSafe(std::int16_t fieldNo, const std::string& text) {
  if (LocalOnly) return;
  // The view is looked up while the arguments are evaluated. On a remote table that lookup is a
  // complete exchange of its own, finished before the items of the set request are written; one
  // call therefore costs two round trips.
  SetFieldOnServer("SetFieldAsStringSafe", qtmSetFieldAsStringSafe, ViewByFieldIndex(fieldNo),
                   [&](TQXMessageManager& m) {
                     m.WriteSmallInt(fieldNo);
                     m.WriteAnsiString(text);
                   });
}

void TQXTableClient::SetFieldAsStringSafeByName(const std::string& name, const std::string& text) {
  if (LocalOnly) return;
  // The name goes to the server as given, both in the lookup and in the set request. No conversion
  // to a field number takes place on this side.
  SetFieldOnServer("SetFieldAsStringSafe", qtmSetFieldAsStringSafeByName, ViewByName(name),
                   [&](TQXMessageManager& m) {
                     m.WriteAnsiString(name);
                     m.WriteAnsiString(text);
                   });
}

void TQXTableClient::SetFieldAsVariant(std::int16_t fieldNo, const TVariant& value) {
  if (LocalOnly) return;
  SetFieldOnServer("SetFieldAsVariant", qtmSetFieldAsVariant, ViewByFieldIndex(fieldNo),
                   [&](TQXMessageManager& m) {
                     m.WriteSmallInt(fieldNo);
                     m.WriteVariant(value);
                   });
}

void TQXTableClient::GetFieldAsVariant(std::int16_t fieldNo, TVariant& value) {
  static constexpr const char* M = "GetFieldAsVariant";
  // The result is cleared first, so a local-only table, a request that could not begin or a failed
  // exchange leaves Null in the caller's variable and not an older value.
  value = TVariant::Null();
  if (LocalOnly) return;
  Guarded([&] {
    if (!BeginMethod(M, qtmGetFieldAsVariant)) return;
    // Parameters are written between BeginMethod and Transact, and the reply is then read from the
    // same Client->Analyser(). That object serves the other requests too, so a reply has to be
    // read before the next exchange starts.
    Client->Analyser().WriteSmallInt(fieldNo);
    Transact(M);
    value = Client->Analyser().ReadVariant();
  });
}

// Gives two results: the value through the reference and the size as the return value. A return of
// 0 can mean that nothing was read, in which case value keeps what the caller had put there.
std::int64_t TQXTableClient::GetFieldInteger(const std::string& name, std::int64_t& value, std::int16_t fieldNo) {
  static constexpr const char* M = "GetFieldInteger";
  if (LocalOnly) return 0;
  std::int64_t size = 0;
  Guarded([&] {
    const bool sent = SendItems(M, qtmGetFieldInteger, [&](TQXMessageManager& m) {
      m.WriteAnsiString(name);
      m.WriteSmallInt(fieldNo);
    });
    if (!sent) return;
    // The reply holds the value first and the size second. The value waits in a local until both
    // reads are done, so a failure at the second read does not leave a new value paired with a
    // size of 0.
    const std::int64_t v = Client->Analyser().ReadInt64();
    size = Client->Analyser().ReadInt64();
    value = v;
  });
  return size;
}

// ---------------------------------------------------------------------------
// Transactions and automatic updates

bool TQXTableClient::StartTransaction(bool noWait) {
  static constexpr const char* M = "StartTransaction";
  if (LocalOnly) return false;
  // False covers a server that declined as well as a request that did not complete; callers can go
  // on only when the result is true.
  bool started = false;
  Guarded([&] {
    if (!BeginMethod(M, qtmStartTransaction)) return;
    Client->Analyser().WriteBoolean(noWait);
    Transact(M);
    started = Client->Analyser().ReadBoolean();
  });
  return started;
}

void TQXTableClient::CommitTransaction() { PlainMethod("CommitTransaction", qtmCommitTransaction); }
void TQXTableClient::RollbackTransaction() { PlainMethod("RollbackTransaction", qtmRollbackTransaction); }

void TQXTableClient::PrepareTransaction(std::int8_t flag) {
  static constexpr const char* M = "PrepareTransaction";
  if (LocalOnly) return;
  Guarded([&] {
    if (!BeginMethod(M, qtmPrepareTransaction)) return;
    Client->Analyser().WriteShortInt(flag);
    Transact(M);
  });
}

std::int32_t TQXTableClient::DisableAutoUpdate(bool force) {
  static constexpr const char* M = "DisableAutoUpdate";
  if (LocalOnly) return 0;
  // A result of 0 is also what a local-only table or a failed exchange gives, so it does not by
  // itself prove that the server answered with 0.
  std::int32_t counter = 0;
  Guarded([&] {
    if (!BeginMethod(M, qtmDisableAutoUpdate)) return;
    Client->Analyser().WriteBoolean(force);
    Transact(M);
    counter = Client->Analyser().ReadInteger();
  });
  return counter;
}

void TQXTableClient::EnableAutoUpdate(std::int32_t value) {
  if (LocalOnly) return;
  Guarded([&] {
    return ExchangeView("EnableAutoUpdate", qtmEnableAutoUpdate,
                        [&](TQXMessageAnalyser& a) { a.WriteInteger(value); });
  });
}

void TQXTableClient::SetInnerState(std::uint8_t state) {
  static constexpr const char* M = "SetInnerState";
  Guarded([&] {
    if (!BeginMethod(M, qtmSetInnerState)) return;
    Client->Analyser().WriteDataSetState(state);
    Transact(M);
  });
}

// ---------------------------------------------------------------------------
// Structure and files

void TQXTableClient::CreateTable(TQXCodePage codePage, const std::string& tableName, const std::string& location) {
  static constexpr const char* M = "CreateTable";
  if (LocalOnly) return;
  Guarded([&] {
    // The order and the width of these writes are the format of the request. A parameter added or
    // moved here needs the same change where the server reads it; the same holds for the other
    // item lists below.
    return SendItems(M, qtmCreateTable, [&](TQXMessageManager& m) {
      m.WriteCodePage(codePage);
      m.WriteAnsiString(tableName);
      m.WriteAnsiString(location);
    });
  });
}

void TQXTableClient::AddField(const std::string& name, TQXFieldType fieldType, std::uint16_t size, bool coded,
                              bool required, std::uint16_t param) {
  static constexpr const char* M = "AddField";
  if (LocalOnly) return;
  Guarded([&] {
    return SendItems(M, qtmAddField, [&](TQXMessageManager& m) {
      m.WriteAnsiString(name);
      m.WriteFieldType(fieldType);
      m.WriteWord(size);
      m.WriteBoolean(coded);
      m.WriteBoolean(required);
      m.WriteWord(param);
    });
  });
}

void TQXTableClient::AddIndex(const TQXIndexInfo& index) {
  static constexpr const char* M = "AddIndex";
  if (LocalOnly) return;
  Guarded([&] {
    // The index description is flattened member by member, each with the writer for its own type.
    // A new member in TQXIndexInfo does not travel until it is written here and read in the same
    // place on the server.
    return SendItems(M, qtmAddIndex, [&](TQXMessageManager& m) {
      m.WriteAnsiString(index.FileName);
      m.WriteAnsiString(index.TagName);
      m.WriteAnsiString(index.Expression);
      m.WriteIndexOptions(index.Options);
      m.WriteCharSet(index.StripSet);
      m.WriteDeviceType(index.BlockKind);
      m.WriteIndexFlags(index.BuildMode);
    });
  });
}

void TQXTableClient::OpenTable() {
  static constexpr const char* M = "OpenTable";
  // Opening an active table does nothing: no request and no events, so the call can be repeated.
  if (LocalOnly || Active) return;
  // Raised outside the Guarded step and before OnBeforeOpen, so a missing table is reported to the
  // caller without any handler having seen an attempt to open it.
  if (!GetExists()) RaiseError(M, kMsgNotExists);
  // The reply to the open request brings a record buffer, and the layout describes where each
  // view's data lies in it. The layout must therefore be complete before the request goes out.
  if (!IsLayoutComplete()) GetViewProps();
  NotifyEvent(OnBeforeOpen);
  const bool opened = Guarded([&] {
    if (!SendMethod(M, qtmOpenTable)) return false;
    ReadRecordBuffer();
    // Active is set after the buffer was read and before RecordChanged and SkipRejected, which
    // then work on an open table. If the exchange or the read fails, the table stays marked as
    // closed.
    Active = true;
    RecordChanged(true);
    SkipRejected(true);
    return true;
  });
  if (!opened) return;
  // Opening also positions the table on a record, so OnAfterScroll follows OnAfterOpen. Neither is
  // notified when the open failed.
  NotifyEvent(OnAfterOpen);
  NotifyEvent(OnAfterScroll);
}

void TQXTableClient::CloseTable(bool save) {
  static constexpr const char* M = "CloseTable";
  if (LocalOnly) return;
  NotifyEvent(OnBeforeClose);
  const bool closed = Guarded([&] {
    if (!BeginMethod(M, qtmCloseTable)) return false;
    Client->Analyser().WriteBoolean(save);
    Transact(M);
    // Cleared once the server has answered, so a failed exchange leaves the table marked as open.
    Active = false;
    // Not active: the field clients keep the values they showed.
    ReadRecordBuffer();
    RecordChanged(false);
    return true;
  });
  if (closed) NotifyEvent(OnAfterClose);
}

void TQXTableClient::EmptyTable() { ViewMethod("EmptyTable", qtmEmptyTable, false); }
void TQXTableClient::PackTable() { ViewMethod("PackTable", qtmPackTable, false); }

bool TQXTableClient::ReadFieldsInfo() {
  static constexpr const char* M = "ReadFieldsInfo";
  if (LocalOnly) {
    UpdateProperties();
    // Without a server the answer is worked out from the field list that UpdateProperties
    // refreshed: true as soon as one field has a blob type, false for an empty list.
    return std::any_of(FieldsInfo.begin(), FieldsInfo.end(), [](const TQXFieldInfo& info) {
      return IsBlobFieldType(static_cast<TQXFieldType>(info.FieldType));
    });
  }
  bool result = false;
  Guarded([&] {
    if (!SendMethod(M, qtmReadFieldsInfo)) return;
    // The Boolean precedes the record buffer in the reply; reading them in the other order would
    // take buffer bytes for the flag.
    result = Client->Analyser().ReadBoolean();
    ReadRecordBuffer();
    RecordChanged(true);
  });
  return result;
}

bool TQXTableClient::ReadIndexesInfo() {
  static constexpr const char* M = "ReadIndexesInfo";
  if (LocalOnly) {
    UpdateProperties();
    // A local table has no server flag to return, so after the refresh its existence stands in for
    // the result.
    return GetExists();
  }
  bool result = false;
  Guarded([&] {
    if (SendMethod(M, qtmReadIndexesInfo)) result = Client->Analyser().ReadBoolean();
  });
  return result;
}

std::int16_t TQXTableClient::AskPosition(const char* operation, TQXNWTableMethod code, const std::string& name) {
  // The starting value -1 is what the caller gets when the request cannot begin or fails, the same
  // value the local searches return for a name they do not find.
  std::int16_t position = -1;
  Guarded([&] {
    if (!BeginMethod(operation, code)) return;
    Client->Analyser().WriteAnsiString(name);
    Transact(operation);
    position = Client->Analyser().ReadSmallInt();
  });
  return position;
}

std::int16_t TQXTableClient::IndexOfFields(const std::string& name) {
  if (!LocalOnly) return AskPosition("IndexOfFields", qtmIndexOfFields, name);
  UpdateProperties();
  // Only the wanted name is converted, so the comparison relies on upper-case names in FieldsInfo.
  // With the names ID and AMOUNT stored, a search for "amount" becomes "AMOUNT" and returns 1,
  // since positions count from 0.
  const std::string wanted = platform::AnsiUpperCase(name);
  for (std::size_t i = 0; i < FieldsInfo.size(); ++i)
    if (FieldsInfo[i].Name == wanted) return static_cast<std::int16_t>(i);
  return -1;
}

std::int16_t TQXTableClient::IndexOfIndexes(const std::string& name) {
  if (!LocalOnly) return AskPosition("IndexOfIndexes", qtmIndexOfIndexes, name);
  UpdateProperties();
  const std::string wanted = platform::AnsiUpperCase(name);
  // The match is on TagName, not on the index file name. With equal tags in different files the
  // first one in the list wins.
  for (std::size_t i = 0; i < IndexesInfo.size(); ++i)
    if (IndexesInfo[i].TagName == wanted) return static_cast<std::int16_t>(i);
  return -1;
}

void TQXTableClient::GetViewProps() {
  if (LocalOnly) return;
  Guarded([&] {
    if (!SendMethod("GetViewProps", qtmGetViewProps)) return;
    ReadViewLayout();
  });
}

// Tells OpenTable whether it must fetch the layout first. Each view needs an entry with its handle
// and a data size other than 0. With views 5 and 7 and entries 5 (size 4) and 7 (size 0) the
// result is false. Without views it is true, and no request is made.
bool TQXTableClient::IsLayoutComplete() const {
  if (LocalOnly) return true;
  for (const TQXFieldClient* f : Views.Items) {
    auto it = std::find_if(Layout.begin(), Layout.end(), [&](const TQXNWViewEntry& e) {
      return static_cast<std::int32_t>(e.Handle) == f->Handle;
    });
    if (it == Layout.end() || it->DataSize == 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Links and masters

void TQXTableClient::RequireAgent(const char* operation, const TQXTableClient* table) const {
  // For operations that cannot go on without the other table's server handle. AddLink, AddMaster,
  // LinkIndex and MasterIndex do not use it: they answer a missing handle with false or -1 instead
  // of an error.
  if (!table || !table->HasHandle()) RaiseError(operation, kUndefinedObjectHandle);
}

bool TQXTableClient::AddLink(const std::string& ownerText, TQXTableClient* linkedTable,
                             const std::string& indexName, const std::string& linkedText) {
  static constexpr const char* M = "AddLink";
  if (LocalOnly) {
    Links.Add(linkedTable);
    return true;
  }
  if (!linkedTable || !linkedTable->HasHandle()) return false;
  bool added = false;
  Guarded([&] {
    const bool sent = SendItems(M, qtmAddLink, [&](TQXMessageManager& m) {
      m.WriteAnsiString(ownerText);
      m.WriteInteger(linkedTable->Handle);
      m.WriteAnsiString(indexName);
      m.WriteAnsiString(linkedText);
    });
    if (!sent) return;
    added = Client->Analyser().ReadBoolean();
    // The client's list follows the server's: the table enters Links only after the server has
    // accepted the link, so a refused link leaves no trace here.
    if (added) Links.Add(linkedTable);
  });
  return added;
}

void TQXTableClient::DeleteLink(TQXTableClient* linkedTable) {
  static constexpr const char* M = "DeleteLink";
  if (LocalOnly) {
    Links.Remove(linkedTable);
    return;
  }
  RequireAgent(M, linkedTable);
  Guarded([&] {
    if (!BeginMethod(M, qtmDeleteLink)) return;
    Client->Analyser().WriteInteger(linkedTable->Handle);
    Transact(M);
    // Comes after Transact, so that a failed exchange keeps the link in the client's list as it
    // still is on the server.
    Links.Remove(linkedTable);
  });
}

bool TQXTableClient::AddMaster(TQXTableClient* masterTable, const std::string& indexName,
                               const std::string& masterText, const std::string& detailText) {
  static constexpr const char* M = "AddMaster";
  if (LocalOnly) {
    if (!masterTable) RaiseError(M, kMsgTableUnknown);
    // The relation is kept on both sides: the master lists this table under Details and this table
    // lists the master under Masters. DeleteMaster must undo both.
    masterTable->Details.Add(this);
    Masters.Add(masterTable);
    RecordChanged(true);
    return true;
  }
  if (!masterTable || !masterTable->HasHandle()) return false;
  return Guarded([&] {
    const bool sent = SendItems(M, qtmAddMaster, [&](TQXMessageManager& m) {
      m.WriteInteger(masterTable->Handle);
      m.WriteAnsiString(indexName);
      m.WriteAnsiString(masterText);
      m.WriteAnsiString(detailText);
    });
    if (!sent) return false;
    // The new master can change which record is current here, so the reply brings a record buffer.
    // It is read before Details is extended, and RecordChanged comes last so that what it triggers
    // sees the new buffer and the new relation.
    ReadRecordBuffer();
    masterTable->Details.Add(this);
    RecordChanged(true);
    return true;
  });
}

void TQXTableClient::DeleteMaster(TQXTableClient* masterTable) {
  static constexpr const char* M = "DeleteMaster";
  if (LocalOnly) {
    if (!masterTable) return;
    masterTable->Details.Remove(this);
    Masters.Remove(masterTable);
    return;
  }
  RequireAgent(M, masterTable);
  // The same order as in AddMaster: exchange, buffer, relation, notification. The master drops
  // this table from Details only when the server has answered, so it does not lose a detail that
  // is still attached there.
  Guarded([&] {
    if (!BeginMethod(M, qtmDeleteMaster)) return;
    Client->Analyser().WriteInteger(masterTable->Handle);
    Transact(M);
    ReadRecordBuffer();
    masterTable->Details.Remove(this);
    RecordChanged(true);
  });
}

void TQXTableClient::ApplyLinks() { ViewMethod("ApplyLinks", qtmApplyLinks, false); }
void TQXTableClient::CancelLinks() { PlainMethod("CancelLinks", qtmCancelLinks); }
void TQXTableClient::ApplyMasters() { ViewMethod("ApplyMasters", qtmApplyMasters, false); }
void TQXTableClient::CancelMasters() { ViewMethod("CancelMasters", qtmCancelMasters, false); }

std::int16_t TQXTableClient::LinkIndex(TQXTableClient* linkedTable, const TQXFieldClient* field) {
  static constexpr const char* M = "LinkIndex";
  // Locally the position in Links is the whole answer and the field plays no part; it matters only
  // in the request to the server.
  if (LocalOnly) return static_cast<std::int16_t>(Links.IndexOf(linkedTable));
  if (!linkedTable || !linkedTable->HasHandle()) return -1;
  std::int16_t position = -1;
  Guarded([&] {
    // A null field is sent as -1, which keeps the request at a fixed shape of two integers whether
    // or not a field was given.
    const std::int32_t fieldHandle = field ? field->Handle : -1;
    const bool sent = SendItems(M, qtmLinkIndex, [&](TQXMessageManager& m) {
      m.WriteInteger(linkedTable->Handle);
      m.WriteInteger(fieldHandle);
    });
    if (!sent) return;
    position = Client->Analyser().ReadSmallInt();
  });
  return position;
}

std::int16_t TQXTableClient::MasterIndex(TQXTableClient* masterTable) {
  static constexpr const char* M = "MasterIndex";
  if (LocalOnly) return static_cast<std::int16_t>(Masters.IndexOf(masterTable));
  if (!masterTable || !masterTable->HasHandle()) return -1;
  std::int16_t position = -1;
  Guarded([&] {
    if (!BeginMethod(M, qtmMasterIndex)) return;
    Client->Analyser().WriteInteger(masterTable->Handle);
    Transact(M);
    position = Client->Analyser().ReadSmallInt();
  });
  return position;
}

void TQXTableClient::GetLinkFields(TQXTableClient* linkedTable, TQXLinkFields& fields, const TQXFieldClient* field) {
  static constexpr const char* M = "GetLinkFields";
  if (LocalOnly) return;
  RequireAgent(M, linkedTable);
  Guarded([&] {
    const std::int32_t fieldHandle = field ? field->Handle : -1;
    const bool sent = SendItems(M, qtmGetLinkFields, [&](TQXMessageManager& m) {
      m.WriteInteger(linkedTable->Handle);
      m.WriteInteger(fieldHandle);
    });
    if (!sent) return;
    // The caller's list is replaced once the reply has arrived. A local-only table, a request that
    // was not sent or a failed read leaves it as it was.
    fields = ReadSmallIntList(Client->Analyser());
  });
}

void TQXTableClient::GetLinkValues(TQXTableClient* linkedTable, const TQXLinkFields& fields,
                                   TQXLinkValues& values) {
  static constexpr const char* M = "GetLinkValues";
  if (LocalOnly) return;
  RequireAgent(M, linkedTable);
  Guarded([&] {
    const bool sent = SendItems(M, qtmGetLinkValues, [&](TQXMessageManager& m) {
      m.WriteInteger(linkedTable->Handle);
      // The field numbers are of the type that GetLinkFields fills in, so its result can be passed
      // straight on. As there, values is replaced only after a reply.
      WriteSmallIntList(m, fields);
    });
    if (!sent) return;
    values = ReadCountedValues(Client->Analyser());
  });
}

// ---------------------------------------------------------------------------
// Views

TQXNWTableMethod AddViewCode(const TQXFieldClient& field) {
  if (field.FieldKind == qfkCalculated) {
    switch (field.FieldType) {
      case qftInt64: return qtmAddIntegerCalculatedView;
      case qftDouble: return qtmAddFloatCalculatedView;
      case qftCurrency: return qtmAddCurrencyCalculatedView;
      case qftBoolean: return qtmAddBooleanCalculatedView;
      case qftDateTime: return qtmAddDateTimeCalculatedView;
      case qftLongString: return qtmAddStringCalculatedView;
      default: return qtmAddLookupView;
    }
  }
  if (field.FieldKind != qfkData) return qtmAddLookupView;
  switch (field.FieldType) {
    case qftByte: return qtmAddByteView;
    case qftWord: return qtmAddWordView;
    case qftLongWord: return qtmAddLongWordView;
    case qftUInt64: return qtmAddUInt64View;
    case qftShortInt: return qtmAddShortIntView;
    case qftSmallInt: return qtmAddSmallIntView;
    case qftLongInt: return qtmAddLongIntView;
    case qftInt64: return qtmAddInt64View;
    case qftAutoInc64: return qtmAddAutoInc64View;
    case qftAutoInc32: return qtmAddAutoInc32View;
    case qftAutoInc16: return qtmAddAutoInc16View;
    case qftAutoInc8: return qtmAddAutoInc8View;
    case qftSingle: return qtmAddSingleView;
    case qftReal48: return qtmAddReal48View;
    case qftComp: return qtmAddCompView;
    case qftDouble: return qtmAddDoubleView;
    case qftExtended: return qtmAddExtendedView;
    case qftDate: return qtmAddDateView;
    case qftSmallTime: return qtmAddSmallTimeView;
    case qftTime: return qtmAddTimeView;
    case qftDateTime: return qtmAddDateTimeView;
    case qftSmallDateTime: return qtmAddSmallDateTimeView;
    case qftBoolean: return qtmAddBooleanView;
    case qftCurrency: return qtmAddCurrencyView;
    case qftLongString: return qtmAddLongStringView;
    case qftWideString: return qtmAddWideStringView;
    case qftBytes: return qtmAddBytesView;
    case qftLongMemo: return qtmAddLongMemoView;
    case qftWideMemo: return qtmAddWideMemoView;
    // These three types share one request, so the code alone does not tell the server which of
    // them the field has.
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText: return qtmAddVarBytesView;
    // A field type added to the enumeration falls through to here and is refused by AddView until
    // it gets its own case above.
    default: return qtmAddLookupView;
  }
}

void TQXTableClient::AddView(TQXNWTableMethod code, TQXFieldClient* field, const std::string& name,
                             const std::string& alias) {
  static constexpr const char* M = "AddView";
  if (!field) return;
  if (LocalOnly) {
    Views.Add(field);
    ReloadView();
    return;
  }
  Guarded([&] {
    const bool sent = SendItems(M, code, [&](TQXMessageManager& m) {
      m.WriteInteger(field->Handle);
      m.WriteAnsiString(name);
      m.WriteAnsiString(alias);
    });
    if (!sent) return;
    // The field joins Views after the server has taken it, and ReloadView follows because the set
    // of views it works from has just changed. Both steps are left out when the request was not
    // sent.
    Views.Add(field);
    ReloadView();
  });
}

void TQXTableClient::AddView(TQXFieldClient* field, const std::string& name, const std::string& alias) {
  if (!field) return;
  const TQXNWTableMethod code = AddViewCode(*field);
  // A lookup view names its source and result: AddLookupView.
  if (code == qtmAddLookupView) RaiseErrorFmt("AddView", kMsgIncompatible, {field->Name()});
  AddView(code, field, name, alias);
}

void TQXTableClient::AddLookupView(TQXFieldClient* lookup, TQXFieldClient* source, TQXFieldClient* result,
                                   const std::string& name, const std::string& alias) {
  static constexpr const char* M = "AddView";
  if (!lookup || !source || !result) return;
  if (LocalOnly) {
    Views.Add(lookup);
    ReloadView();
    return;
  }
  Guarded([&] {
    const bool sent = SendItems(M, qtmAddLookupView, [&](TQXMessageManager& m) {
      // The handles go out in the fixed order lookup, source, result, which is the only thing that
      // tells their roles apart in the request.
      for (const TQXFieldClient* f : {lookup, source, result}) m.WriteInteger(f->Handle);
      m.WriteAnsiString(name);
      m.WriteAnsiString(alias);
    });
    if (!sent) return;
    // Only the lookup field becomes a view through this call; source and result are named to the
    // server but not added to Views here.
    Views.Add(lookup);
    ReloadView();
  });
}

void TQXTableClient::DeleteView(TQXFieldClient* field) {
  static constexpr const char* M = "DeleteView";
  if (!field) return;
  // Shared by the local and the remote path. The field leaves the list and the view is rebuilt
  // without it before the object is destroyed, so the list does not hold a pointer to a deleted
  // field during the reload. The caller's pointer is invalid afterwards.
  auto remove = [&] {
    Views.Remove(field);
    ReloadView();
    delete field;
  };
  if (LocalOnly) {
    remove();
    return;
  }
  Guarded([&] {
    if (!BeginMethod(M, qtmDeleteView)) return;
    Client->Analyser().WriteInteger(field->Handle);
    Transact(M);
    // Reached after the exchange has completed. If it fails, the field stays in Views and is not
    // deleted, so pointers to it remain usable.
    remove();
  });
}

void TQXTableClient::ClearView() {
  if (LocalOnly) {
    Views.Clear();
    ReloadView();
    return;
  }
  Guarded([&] {
    // The client keeps its views when the request fails, so both sides go on with the same set.
    if (!SendMethod("ClearView", qtmClearView)) return;
    Views.Clear();
    ReloadView();
  });
}

// Common part of the two view searches: item writes the search key between BeginMethod and
// Transact, and the server answers with a handle, not with a description of the field. The handle
// is then resolved in the client's own Views, so the result is an object this client already
// holds. A request that could not begin or failed gives null.
TQXFieldClient* TQXTableClient::AskView(const char* operation, TQXNWTableMethod code,
                                        const std::function<void(TQXMessageAnalyser&)>& item) {
  TQXFieldClient* field = nullptr;
  Guarded([&] {
    if (!BeginMethod(operation, code)) return;
    item(Client->Analyser());
    Transact(operation);
    field = Views.FindByHandle(Client->Analyser().ReadInteger());
  });
  return field;
}

TQXFieldClient* TQXTableClient::ViewByName(const std::string& name) {
  if (LocalOnly) {
    // The list reports a missing name with a negative position, which must be caught before the
    // cast: -1 as std::size_t would be a huge index.
    const int i = Views.IndexOfName(name);
    return i < 0 ? nullptr : Views.Items[static_cast<std::size_t>(i)];
  }
  return AskView("ViewByName", qtmViewByName, [&](TQXMessageAnalyser& a) { a.WriteAnsiString(name); });
}

TQXFieldClient* TQXTableClient::ViewByFieldIndex(std::int16_t fieldNo) {
  if (LocalOnly) {
    const int i = Views.IndexOfFieldNo(fieldNo);
    return i < 0 ? nullptr : Views.Items[static_cast<std::size_t>(i)];
  }
  // The number is searched for by the server here and by IndexOfFieldNo on a local table.
  // SetFieldAsStringSafe and SetFieldAsVariant use the result and accept null.
  return AskView("ViewByFieldIndex", qtmViewByFieldIndex, [&](TQXMessageAnalyser& a) { a.WriteSmallInt(fieldNo); });
}

}  // namespace qx

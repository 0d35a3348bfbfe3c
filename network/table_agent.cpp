// The table agent (table_agent.h).
#include "network/table_agent.h"

#include <algorithm>
#include <limits>

#include "foundation/base_file.h"
#include "foundation/object.h"
#include "foundation/string_kinds.h"
#include "foundation/value_conversions.h"
#include "platform/os_error.h"
#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/field.h"
#include "tables/datasets/lookup_field.h"

namespace qx {

namespace {

constexpr char kExecute[] = "Execute";
constexpr char kExceptionCaption[] = "Exception";
// An error box with the exclamation icon and an OK button.
constexpr std::int32_t kErrorDialogFlags = 48;
constexpr char kKeyTooShort[] = "Key image is shorter than the key";
constexpr char kInnerStateRefused[] = "Table state %s cannot be set";
constexpr char kBufferTooLarge[] = "Buffer of %s bytes is too large";
constexpr char kLocationOutside[] = "Location \"%s\" is outside the data folder";

// Ends an operation whose error the client was shown (advanced mode): the
// request then gets an empty reply.
struct TQXErrorShown {};

std::string ArgOf(std::int64_t v) { return std::to_string(v); }

// Opening and closing as the table does it, so that its events run and its
// record-update cycle starts (the data array's SetActive would only open
// the files).
void SetTableActive(TQXTable& table, bool value) {
  if (value == table.GetActive()) return;
  if (value)
    table.OpenTable();
  else
    table.CloseTable(true);
}

}  // namespace

// ---- object ------------------------------------------------------------------

TQXTableAgent::TQXTableAgent() = default;

TQXTableAgent::~TQXTableAgent() {
  // The table's handlers may call the procedures: they go first.
  OnFilterRecord = nullptr;
  OnCalcFields = nullptr;
  FilterProcFields.clear();
  CalcProcFields.clear();
}

void TQXTableAgent::Create(int handle) {
  TQXTable::Create(handle);
  Manager = nullptr;
  FilterProc = nullptr;
  CalcProc = nullptr;
  LocationText.clear();
}

void TQXTableAgent::RaiseError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, LocationText, GetTableName(), msg);
}

void TQXTableAgent::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseQXError(method, this, LocationText, GetTableName(), fmt, args);
}

void TQXTableAgent::RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) {
  if (GetAdvancedMode() && Manager) {
    ShowToClient(BuildQXErrorText(method, this, LocationText, GetTableName(), fmt, args), soft);
    throw TQXErrorShown{};
  }
  TQXTable::RecordErrorFmt(method, fmt, soft, args);
}

void TQXTableAgent::ShowToClient(const std::string& text, bool soft) {
  TQXRPCManager& rpc = Manager->RPCCollection->GetManager("");
  if (soft) {
    rpc.SendError(text, 0);
  } else {
    rpc.SendDialog(text, kExceptionCaption, kErrorDialogFlags);
  }
}

std::string TQXTableAgent::GetDescription() const {
  std::string text = ClassName();
  if (!GetActive()) return text;
  text += ' ';
  text += GetExclusive() ? 'E' : ' ';
  text += InTransaction() ? 'T' : ' ';
  text += " \"" + GetTableName() + "\" at \"" + LocationText + "\"";
  return text;
}

const TQXServerSettings& TQXTableAgent::Settings(const char* operation) const {
  // Without the server's settings no name a client sends can be confined.
  if (!Manager || !Manager->ServerSettings) RaiseQXErrorMsg(operation, nullptr, kUndefinedMessageClientManager);
  return *Manager->ServerSettings;
}

template <class T>
T& TQXTableAgent::ReadHandle(TQXMessageAnalyser& analyser, const char* operation) {
  return Manager->GetObjectAs<T>(analyser.ReadInteger(), operation);
}

template <class T>
T* TQXTableAgent::ReadOptionalHandle(TQXMessageAnalyser& analyser, const char* operation) {
  std::int32_t handle = analyser.ReadInteger();
  if (handle < 0) return nullptr;
  return &Manager->GetObjectAs<T>(handle, operation);
}

// ---- names and locations ---------------------------------------------------------

void TQXTableAgent::SetAgentTableName(const std::string& name) {
  if (UpperTrim(name) == UpperTrim(GetTableName())) return;
  CheckServerFileName(TrimA(DefaultStringClass(), name), "SetTableName");
  TQXTable::SetTableName(name);
}

void TQXTableAgent::SetAgentLocation(const std::string& folder) {
  if (UpperTrim(folder) == UpperTrim(GetLocation())) return;
  TQXTable::SetLocation(folder);
}

void TQXTableAgent::SetAgentPassword(const std::string& password) {
  if (password == GetPassword()) return;
  TQXTable::SetPassword(password);
}

void TQXTableAgent::ReceiveLocation(TQXMessageAnalyser& analyser) {
  LocationText = analyser.ReadString(TQXTextRole::kLocation);
  SetAgentLocation(ResolveServerLocation(Settings("SetLocation"), LocationText, "SetLocation"));
}

std::string TQXTableAgent::ClientPath(const std::string& serverFile) const {
  const std::string name = serverFile.substr(serverFile.find_last_of('/') + 1);
  if (LocationText.empty() || LocationText.back() == '\\' || LocationText.back() == '/') return LocationText + name;
  return LocationText + "\\" + name;
}

void TQXTableAgent::ReceiveTableName(TQXMessageAnalyser& analyser) { SetAgentTableName(analyser.ReadString(TQXTextRole::kName)); }

std::string TQXTableAgent::ConfineTarget(const std::string& target, const char* operation) const {
  std::size_t slash = target.find_last_of("/\\");
  if (slash == std::string::npos) {
    // A plain name goes beside the table, never where the server runs:
    // the table's folder is one its location put inside the data folder
    // (or an alias), and a table without one has no folder to copy into.
    CheckServerFileName(target, operation);
    const std::string folder = GetLocation();
    if (folder.empty()) RaiseQXErrorFmt(operation, nullptr, kLocationOutside, {target});
    return AddTrailingBackslash(folder) + target;
  }
  std::string name = target.substr(slash + 1);
  CheckServerFileName(name, operation);
  // A folder part always names a folder: no alias lookup for it.
  std::string folder = target.substr(0, slash);
  if (folder.empty()) RaiseQXErrorFmt(operation, nullptr, kLocationOutside, {target});
  return ResolveServerLocation(Settings(operation), folder + "\\", operation) + "/" + name;
}

// ---- the state machinery -------------------------------------------------------

std::vector<TQXNWView> TQXTableAgent::ViewLayout() const {
  std::vector<TQXNWView> views;
  if (!Views) return views;
  views.reserve(Views->Items.size());
  for (TQXField* f : Views->Items) {
    TQXNWView v;
    v.Entry.Handle = static_cast<std::uint32_t>(f->Handle);
    auto* data = f->FieldKind == qfkData ? dynamic_cast<TQXDataField*>(f) : nullptr;
    v.Entry.FieldNo = data ? data->FieldNo : std::int16_t{-1};
    v.Entry.DataSize = f->DataSize;
    v.Lookup = f->FieldKind == qfkLookup;
    views.push_back(v);
  }
  return views;
}

TQXNWStateBlock TQXTableAgent::StateHeader() {
  TQXNWStateBlock b;
  const bool active = GetActive();
  b.State = GetState();
  b.RecordNo = active ? TQXSoftDataSet::GetRecordNo() : 0;
  auto flag = [](bool on, std::uint8_t bit) { return static_cast<std::uint8_t>(on ? bit : 0); };
  b.Flags = flag(GetEof(), TQXNWStateBlock::kEof) | flag(Filtered, TQXNWStateBlock::kFiltered) |
            flag(GetLinksApplied(), TQXNWStateBlock::kLinksApplied) |
            flag(GetModified(), TQXNWStateBlock::kModified) |
            flag(HasPrimaryKey(), TQXNWStateBlock::kHasPrimaryKey) | flag(Ranged, TQXNWStateBlock::kRanged) |
            flag(InTransaction(), TQXNWStateBlock::kInTransaction) |
            flag(GetFieldCount() > 0, TQXNWStateBlock::kHasViews);
  b.Flags2 = flag(GetPasswordMatches(), TQXNWStateBlock::kPasswordAccepted) | flag(GetBof(), TQXNWStateBlock::kBof) |
             flag(GetDeleted(), TQXNWStateBlock::kDeleted) | flag(IsEmpty(), TQXNWStateBlock::kEmpty);
  return b;
}

void TQXTableAgent::ResizeStateBuffer() { StateBuffer.Resize(ViewLayout()); }

void TQXTableAgent::UpdateState(bool withLayout) {
  std::vector<TQXNWView> views = ViewLayout();
  // A view's data size may change when the table binds its fields: the
  // buffer grows rather than a reply failing.
  if (TQXNWStateBuffer::SizeFor(views) > StateBuffer.Size()) StateBuffer.Resize(views);
  TQXNWStateBlock header = StateHeader();
  StateBuffer.Update(header, views, withLayout, GetActive(), [&](std::size_t i, std::span<std::uint8_t> slot) {
    TQXField* f = Views->Items[i];
    // A view of no known kind counts as empty.
    if (f->FieldKind != qfkData && f->FieldKind != qfkCalculated && f->FieldKind != qfkLookup) return false;
    if (f->IsEmpty()) return false;
    if (!slot.empty()) f->GetData(slot.data(), slot.size());
    return true;
  });
}

void TQXTableAgent::WriteState(TQXMessageAnalyser& analyser) {
  std::span<const std::uint8_t> bytes = StateBuffer.StateReply(static_cast<std::size_t>(GetFieldCount()));
  analyser.BeginReply();
  analyser.WriteRaw(qikView, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TQXTableAgent::ReplyState(TQXMessageAnalyser& analyser) {
  ResizeStateBuffer();
  UpdateState(true);
  WriteState(analyser);
}

template <class Value>
void TQXTableAgent::ReplyWithStateBuffer(TQXMessageAnalyser& analyser, Value&& value) {
  std::span<const std::uint8_t> bytes = StateBuffer.Bytes();
  TQXMessageManager& m = analyser.Manager();
  analyser.BeginReply();
  m.WriteItems([&] {
    value(m);
    m.WriteItem(qikView, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  });
}

void TQXTableAgent::ReplyBooleanState(TQXMessageAnalyser& analyser, bool result) {
  UpdateState(false);
  ReplyWithStateBuffer(analyser, [&](TQXMessageManager& m) { m.WriteBoolean(result); });
}

void TQXTableAgent::ReplyViewsInfo(TQXMessageAnalyser& analyser) {
  const bool loaded = GetPasswordMatches();
  std::vector<TQXNWViewEntry> entries;
  for (const TQXNWView& v : ViewLayout()) entries.push_back(v.Entry);
  analyser.BeginReply();
  WriteViewsInfo(analyser, loaded, entries);
  if (loaded) ResizeStateBuffer();
}

// ---- requests ----------------------------------------------------------------------

void TQXTableAgent::ProcessRequest(void* analyserPtr, void* managerPtr) {
  auto& analyser = *static_cast<TQXMessageAnalyser*>(analyserPtr);
  auto* manager = static_cast<TQXObjectsManager*>(managerPtr);
  if (!Manager) {
    // The table's "try again?" questions are asked of the client. A file
    // they name is named as the client named the table, not by this
    // server's folders (a record question names a record, no file).
    SetOnCollisionQuery([this, manager](const std::string& prompt, const std::string& argument) {
      return manager->Confirm(prompt, argument.find('/') == std::string::npos ? argument : ClientPath(argument));
    });
  }
  Manager = manager;
  const std::uint16_t code = analyser.Manager().Subcode();
  try {
    Serve(analyser, code);
  } catch (const TQXErrorShown&) {
    analyser.EmptyReply();
  } catch (const std::exception& e) {
    if (!GetAdvancedMode()) throw;
    ShowToClient(e.what(), dynamic_cast<const TQXSoftException*>(&e) != nullptr);
    analyser.EmptyReply();
  }
  // A code that answers nothing still gets its one reply.
  if (!analyser.Manager().SendMode()) analyser.EmptyReply();
}

void TQXTableAgent::Serve(TQXMessageAnalyser& analyser, std::uint16_t code) {
  if (code < kFirstTableMethod || code > kLastTableMethod || !TableMethodName(code))
    RaiseError(kExecute, kUndefinedObjectMessage);
  if (ServeProperty(analyser, code) || ServeStructure(analyser, code) || ServeMove(analyser, code) ||
      ServeInformation(analyser, code) || ServeFieldValue(analyser, code) || ServeViews(analyser, code) ||
      ServeRelations(analyser, code))
    return;
  RaiseError(kExecute, kUndefinedObjectMessage);
}

bool TQXTableAgent::ServeProperty(TQXMessageAnalyser& a, std::uint16_t code) {
  switch (code) {
    case qtmSetActive:
      SetTableActive(*this, a.ReadBoolean());
      break;
    case qtmSetAutoTransaction:
      SetAutoTransaction(a.ReadBoolean());
      break;
    case qtmSetDeletedRecords:
      SetDeletedRecords(a.ReadBoolean());
      break;
    case qtmSetExclusive:
      SetExclusive(a.ReadBoolean());
      break;
    case qtmSetFlushing:
      SetFlushing(a.ReadBoolean());
      break;
    case qtmSetReadOnly:
      SetReadOnly(a.ReadBoolean());
      break;
    case qtmSetAutoCalcFields:
      SetAutoCalcFields(a.ReadBoolean());
      break;
    case qtmSetAutoLinks:
      SetAutoLinks(a.ReadBoolean());
      break;
    case qtmSetAutoLookupFields:
      SetAutoLookupFields(a.ReadBoolean());
      break;
    case qtmSetAutoMasters:
      SetAutoMasters(a.ReadBoolean());
      break;
    case qtmSetCodePage:
      SetCodePage(static_cast<TQXCodePage>(a.ReadCodePage()));
      break;
    case qtmSetGUID:
      SetGUID(a.ReadGUID());
      break;
    case qtmSetIndexName:
      SetIndexName(a.ReadString(TQXTextRole::kName));
      break;
    case qtmSetAlias:
      TableAlias = a.ReadString(TQXTextRole::kName);
      break;
    case qtmSetFilteredRecords:
      SetFilteredRecords(a.ReadBoolean());
      break;
    case qtmSetStrictAppend:
      SetStrictAppend(a.ReadBoolean());
      break;
    case qtmSetStrictSeek:
      StrictSeek = a.ReadBoolean();
      break;
    case qtmSetFilter:
      SetFilter(a.ReadString(TQXTextRole::kExpression));
      break;
    case qtmSetLocateKey:
      SetLocateKey(a.ReadString(TQXTextRole::kExpression));
      break;
    case qtmSetIndexCreateMode:
      // The value the index layer receives for each QI file created from
      // now on.
      IndexSplitMode = a.ReadIndexCreateMode();
      break;
    case qtmSetDevice:
      SetDevice(static_cast<TQXDeviceType>(a.ReadDeviceType()));
      break;
    case qtmSetCaching:
      SetCaching(a.ReadBoolean());
      break;
    case qtmSetInnerState: {
      // Only between the states of an open table: a client cannot make a
      // closed table look open, nor an open one closed, behind the files'
      // back.
      std::uint8_t state = a.ReadDataSetState();
      if (!GetActive() || state == qdsInactive || state > qdsCalculating)
        RaiseErrorFmt("SetInnerState", kInnerStateRefused, {ArgOf(state)});
      SetState(state);
      break;
    }
    case qtmSetAdvancedMode:
      SetAdvancedMode(a.ReadBoolean());
      break;
    // Location, name and fields: the views information.
    case qtmSetLocation:
      ReceiveLocation(a);
      ReplyViewsInfo(a);
      break;
    case qtmSetPassword:
      SetAgentPassword(a.ReadString(TQXTextRole::kPassword));
      ReplyViewsInfo(a);
      break;
    case qtmSetTableName:
      ReceiveTableName(a);
      ReplyViewsInfo(a);
      break;
    case qtmGetViewProps:
      if (GetPasswordMatches() && Views) Views->BindFields(true, false);
      ReplyViewsInfo(a);
      break;
    case qtmInitialize:
      Initialize(a);
      ReplyViewsInfo(a);
      break;
    default:
      return false;
  }
  return true;
}

void TQXTableAgent::Initialize(TQXMessageAnalyser& a) {
  ReceiveLocation(a);
  ReceiveTableName(a);
  SetAgentPassword(a.ReadString(TQXTextRole::kPassword));
  SetGUID(a.ReadGUID());
  SetAutoCalcFields(a.ReadBoolean());
  SetAutoLinks(a.ReadBoolean());
  SetAutoLookupFields(a.ReadBoolean());
  SetAutoMasters(a.ReadBoolean());
  SetAutoTransaction(a.ReadBoolean());
  SetDeletedRecords(a.ReadBoolean());
  SetExclusive(a.ReadBoolean());
  SetFilteredRecords(a.ReadBoolean());
  SetFlushing(a.ReadBoolean());
  SetReadOnly(a.ReadBoolean());
  SetStrictAppend(a.ReadBoolean());
  StrictSeek = a.ReadBoolean();
  SetCodePage(static_cast<TQXCodePage>(a.ReadCodePage()));
  TableAlias = a.ReadString(TQXTextRole::kName);
  SetFilter(a.ReadString(TQXTextRole::kExpression));
  SetLocateKey(a.ReadString(TQXTextRole::kExpression));
  SetIndexName(a.ReadString(TQXTextRole::kName));
  SetDevice(static_cast<TQXDeviceType>(a.ReadDeviceType()));
  SetCaching(a.ReadBoolean());
  SetAdvancedMode(a.ReadBoolean());
}

bool TQXTableAgent::ServeStructure(TQXMessageAnalyser& a, std::uint16_t code) {
  switch (code) {
    case qtmAddIndex: {
      std::string file = a.ReadString(TQXTextRole::kName);
      std::string tag = a.ReadString(TQXTextRole::kName);
      std::string expression = a.ReadString(TQXTextRole::kExpression);
      std::uint8_t options = a.ReadIndexOptions();
      TQXCharSet strip = a.ReadCharSet();
      std::uint8_t blockKind = a.ReadDeviceType();
      std::uint8_t buildMode = a.ReadIndexFlags();
      CheckServerFileName(file, "AddIndex");
      AddIndex(file, tag, expression, options, strip, blockKind, buildMode);
      break;
    }
    case qtmAlterIndex: {
      std::string tag = a.ReadString(TQXTextRole::kName);
      std::string newTag = a.ReadString(TQXTextRole::kName);
      std::string file = a.ReadString(TQXTextRole::kName);
      std::string expression = a.ReadString(TQXTextRole::kExpression);
      std::uint8_t options = a.ReadIndexOptions();
      TQXCharSet strip = a.ReadCharSet();
      std::uint8_t blockKind = a.ReadDeviceType();
      std::uint8_t buildMode = a.ReadIndexFlags();
      CheckServerFileName(file, "AlterIndex");
      AlterIndex(tag, file, newTag, expression, options, strip, blockKind, buildMode);
      break;
    }
    case qtmAddField: {
      std::string name = a.ReadString(TQXTextRole::kName);
      auto type = static_cast<TQXFieldType>(a.ReadFieldType());
      std::uint16_t size = a.ReadWord();
      bool coded = a.ReadBoolean();
      bool required = a.ReadBoolean();
      std::uint16_t param = a.ReadWord();
      AddField(name, type, size, coded, required, param);
      break;
    }
    case qtmAlterField: {
      std::string name = a.ReadString(TQXTextRole::kName);
      std::string newName = a.ReadString(TQXTextRole::kName);
      auto type = static_cast<TQXFieldType>(a.ReadFieldType());
      std::uint16_t size = a.ReadWord();
      bool coded = a.ReadBoolean();
      bool required = a.ReadBoolean();
      std::uint16_t param = a.ReadWord();
      AlterField(name, newName, type, size, coded, required, param);
      break;
    }
    case qtmAlterTable: {
      auto codePage = static_cast<TQXCodePage>(a.ReadCodePage());
      std::string name = a.ReadString(TQXTextRole::kName);
      std::string password = a.ReadString(TQXTextRole::kPassword);
      platform::TGUID guid = a.ReadGUID();
      CheckServerFileName(name, "AlterTable");
      AlterTable(codePage, name, password, guid);
      break;
    }
    case qtmCommitTable:
      CommitTable();
      break;
    case qtmCopyStructure:
      CopyStructure(ConfineTarget(a.ReadString(TQXTextRole::kLocation), "CopyStructure"));
      break;
    case qtmCopyTable:
      CopyTable(ConfineTarget(a.ReadString(TQXTextRole::kLocation), "CopyTable"));
      break;
    case qtmCreateTable: {
      auto codePage = static_cast<TQXCodePage>(a.ReadCodePage());
      std::string name = a.ReadString(TQXTextRole::kName);
      std::string location = a.ReadString(TQXTextRole::kLocation);
      CheckServerFileName(name, "CreateTable");
      CreateTable(codePage, name, ResolveServerLocation(Settings("CreateTable"), location, "CreateTable"));
      break;
    }
    case qtmDropField:
      DropField(a.ReadString(TQXTextRole::kName));
      break;
    case qtmDropIndex:
      DropIndex(a.ReadString(TQXTextRole::kName));
      break;
    case qtmDropTable:
      DropTable();
      break;
    case qtmMoveTable: {
      std::string target = ConfineTarget(a.ReadString(TQXTextRole::kLocation), "MoveTable");
      MoveTable(target);
      break;
    }
    case qtmFlushBuffers:
      FlushBuffers();
      break;
    case qtmReindex:
      Reindex(a.ReadString(TQXTextRole::kName));
      break;
    case qtmDropIndexes:
      DropIndexes();
      break;
    case qtmInvalidate:
      Invalidate();
      break;
    case qtmUpdateVersion:
      UpdateVersion();
      break;
    case qtmEmptyTable:
      EmptyTable();
      UpdateState(false);
      WriteState(a);
      break;
    case qtmPackTable:
      PackTable();
      UpdateState(false);
      WriteState(a);
      break;
    // Locks and transactions.
    case qtmStartTransaction:
      a.ReplyBoolean(StartTransaction(a.ReadBoolean()));
      break;
    case qtmCommitTransaction:
      CommitTransaction();
      break;
    case qtmRollbackTransaction:
      RollbackTransaction();
      break;
    case qtmFinalizeTransaction:
      FinalizeTransaction();
      break;
    case qtmPrepareTransaction:
      PrepareTransaction(static_cast<std::uint8_t>(a.ReadShortInt()));
      break;
    case qtmLockTable:
      LockTable();
      break;
    case qtmUnlockTable:
      UnlockTable();
      break;
    case qtmLockRecord:
      LockRecord();
      break;
    case qtmUnlockRecord:
      UnlockRecord();
      break;
    default:
      return false;
  }
  return true;
}

namespace {

// Key items: pairs of a value and its field type, as many as the request's
// item count holds.
TQXKeyItems ReadKeyItems(TQXMessageAnalyser& a) {
  TQXKeyItems items(a.Manager().ItemCount() / 2);
  for (TQXKeyItem& item : items) {
    item.Value = a.ReadVariant();
    item.FieldType = static_cast<TQXFieldType>(a.ReadFieldType());
  }
  return items;
}

}  // namespace

bool TQXTableAgent::ServeMove(TQXMessageAnalyser& a, std::uint16_t code) {
  // A key image from the client is read only as far as it reaches.
  auto keyImage = [&](const char* operation) {
    std::string image = a.Manager().ReadBytes(ItemKinds({qikBuffer}));
    if (static_cast<std::int64_t>(image.size()) < GetKeySize()) RaiseError(operation, kKeyTooShort);
    return image;
  };
  switch (code) {
    case qtmCloseTable:
      CloseTable(a.ReadBoolean());
      break;
    case qtmOpenTable:
      OpenTable();
      break;
    case qtmSafeCloseTable:
      SafeCloseTable();
      break;
    case qtmSafeOpenTable:
      SafeOpenTable();
      break;
    case qtmAppend:
      Append(a.ReadBoolean() ? 1 : 0);
      break;
    case qtmEdit:
      Edit(a.ReadBoolean() ? 1 : 0);
      break;
    case qtmPost:
      Post();
      break;
    case qtmCancel:
      Cancel();
      break;
    case qtmDelete:
      Delete();
      break;
    case qtmRecall:
      Recall();
      break;
    case qtmRefresh:
      Refresh();
      break;
    case qtmFirst:
      First();
      break;
    case qtmLast:
      Last();
      break;
    case qtmNext:
      Next();
      break;
    case qtmPrior:
      Prior();
      break;
    case qtmGotoRecordNo:
      GotoRecordNo(a.ReadInt64());
      break;
    case qtmGotoSavedBookmark:
      GotoSavedBookmark();
      break;
    case qtmGotoNearest:
      GotoNearest();
      break;
    case qtmGotoBookmark:
      GotoBookmark(ReadBookmark(a));
      break;
    case qtmSetCursor:
      SetCursor(a.ReadRawString());
      break;
    case qtmFindNearest:
      FindNearest(ReadKeyItems(a));
      break;
    case qtmFindNearestData: {
      std::string image = keyImage("FindNearestData");
      FindNearestData(reinterpret_cast<const std::uint8_t*>(image.data()));
      break;
    }
    case qtmCancelFilter:
      CancelFilter();
      break;
    case qtmApplyFilter:
      ApplyFilter();
      break;
    case qtmRestoreFilter:
      RestoreFilter();
      break;
    case qtmCancelRange:
      CancelRange();
      break;
    case qtmApplyRange:
      ApplyRange();
      break;
    case qtmRestoreRange:
      RestoreRange();
      break;
    case qtmRestoreState:
      RestoreState();
      break;
    case qtmGetView:
      UpdateState(true);
      WriteState(a);
      return true;
    // Empty replies.
    case qtmEditRangeEnd:
      EditRangeEnd();
      return true;
    case qtmEditRangeStart:
      EditRangeStart();
      return true;
    case qtmSaveRange:
      SaveRange();
      return true;
    case qtmSaveState:
      SaveState();
      return true;
    case qtmSaveFilter:
      SaveFilter();
      return true;
    case qtmSetBookmark:
      SetBookmark();
      return true;
    case qtmSetKey:
      SetKey();
      return true;
    // Searches: the result and the whole state buffer.
    case qtmGotoKey:
      ReplyBooleanState(a, GotoKey());
      return true;
    case qtmFindKey:
      ReplyBooleanState(a, FindKey(ReadKeyItems(a)));
      return true;
    case qtmFindKeyData: {
      std::string image = keyImage("FindKeyData");
      ReplyBooleanState(a, FindKeyData(reinterpret_cast<const std::uint8_t*>(image.data())));
      return true;
    }
    case qtmFindLocateKey:
      ReplyBooleanState(a, FindLocateKey(a.ReadLocateFlag() != 0));
      return true;
    case qtmLocate: {
      TQXNWLocateRequest request = TQXNWLocateRequest::Read(a);
      ReplyBooleanState(a, Locate(request.FieldNames, request.Texts, request.Flag != 0, request.Options));
      return true;
    }
    case qtmTryGotoSavedBookmark:
      ReplyBooleanState(a, TQXSoftDataSet::TryGotoSavedBookmark());
      return true;
    case qtmTryGotoBookmark:
      ReplyBooleanState(a, TQXSoftDataSet::TryGotoBookmark(ReadBookmark(a)));
      return true;
    case qtmReadFieldsInfo: {
      bool loaded = ReadFieldsInfo();
      ResizeStateBuffer();
      UpdateState(true);
      ReplyWithStateBuffer(a, [&](TQXMessageManager& m) { m.WriteBoolean(loaded); });
      return true;
    }
    case qtmMoveBy: {
      std::int64_t moved = MoveBy(a.ReadInt64());
      UpdateState(false);
      ReplyWithStateBuffer(a, [&](TQXMessageManager& m) { m.WriteInt64(moved); });
      return true;
    }
    default:
      return false;
  }
  UpdateState(false);
  WriteState(a);
  return true;
}

bool TQXTableAgent::ServeInformation(TQXMessageAnalyser& a, std::uint16_t code) {
  TQXMessageManager& m = a.Manager();
  switch (code) {
    case qtmGetExists:
      a.ReplyBoolean(GetExists());
      break;
    case qtmGetRecordCount:
      a.ReplyInt64(GetRecordCount());
      break;
    case qtmGetStoredCodePage:
      a.ReplyCodePage(GetStoredCodePage());
      break;
    case qtmGetBookmark: {
      TQXBookmark bookmark;
      GetBookmark(bookmark);
      a.BeginReply();
      WriteBookmark(m, bookmark);
      break;
    }
    case qtmGetFileName:
      a.ReplyAnsiString(ClientPath(GetFileName()));
      break;
    case qtmGetFieldsCount:
      a.ReplySmallInt(static_cast<std::int16_t>(GetFieldsCount()));
      break;
    case qtmGetIndexesCount:
      a.ReplyByte(GetIndexesCount());
      break;
    case qtmRecordExists:
      a.ReplyBoolean(RecordExists(a.ReadInt64()));
      break;
    case qtmGetExtFieldDataSize: {
      std::string name = a.ReadString(TQXTextRole::kName);
      a.ReplyInt64(GetExtFieldDataSize(name, a.ReadSmallInt()));
      break;
    }
    case qtmHasField:
      a.ReplyBoolean(HasField(&ReadHandle<TQXField>(a, "HasField")));
      break;
    case qtmIndexOfFields:
      a.ReplySmallInt(IndexOfFields(a.ReadString(TQXTextRole::kName)));
      break;
    case qtmFieldIndex:
      a.ReplySmallInt(FieldIndex(a.ReadString(TQXTextRole::kName)));
      break;
    case qtmIndexOfIndexes:
      a.ReplySmallInt(IndexOfIndexes(a.ReadString(TQXTextRole::kName)));
      break;
    case qtmReadIndexesInfo:
      a.ReplyBoolean(ReadIndexesInfo());
      break;
    case qtmReadInfo:
      ReadInfo();
      a.ReplyGUID(GetGUID());
      break;
    case qtmGetFieldsInfo: {
      TQXFieldInfo info;
      GetFieldInfo(a.ReadSmallInt(), info);
      a.BeginReply();
      m.WriteItems([&] { m.WriteFieldInfo(info); });
      break;
    }
    case qtmGetQXIndexInfo: {
      TQXIndexInfo info;
      GetQXIndexesInfo(a.ReadSmallInt(), info);
      a.BeginReply();
      m.WriteItems([&] { m.WriteIndexInfo(info); });
      break;
    }
    case qtmGetKeySize:
      a.ReplyInt64(GetKeySize());
      break;
    case qtmIsKeyFieldModified:
      a.ReplyBoolean(IsKeyFieldModified());
      break;
    case qtmGetFileNames: {
      std::vector<std::string> names = TQXDataSet::GetFileNames();
      std::int16_t n = SmallIntCount(names.size());
      a.BeginReply();
      m.WriteItems([&] {
        m.WriteSmallInt(n);
        for (const auto& name : names) m.WriteAnsiString(name);
      });
      break;
    }
    case qtmGetPrimaryFieldName:
      a.ReplyAnsiString(GetPrimaryFieldName());
      break;
    case qtmGetCursor:
      a.ReplyRawString(GetCursor());
      break;
    case qtmGetVersion:
      a.ReplyDouble(GetFormatVersion());
      break;
    case qtmBookmarkValid:
      a.ReplyBoolean(TQXSoftDataSet::BookmarkValid(ReadBookmark(a)));
      break;
    case qtmUpdateProperties: {
      TQXNWPropertiesQuery query;
      query.Location = a.ReadString(TQXTextRole::kLocation);
      query.TableName = a.ReadString(TQXTextRole::kName);
      query.Password = a.ReadString(TQXTextRole::kPassword);
      ReplyProperties(a, *Manager, query);
      break;
    }
    default:
      return false;
  }
  return true;
}

void TQXTableAgent::ReplyProperties(TQXMessageAnalyser& a, TQXObjectsManager& manager,
                                    const TQXNWPropertiesQuery& query) {
  Manager = &manager;
  LocationText = query.Location;
  SetAgentLocation(ResolveServerLocation(Settings("UpdateProperties"), LocationText, "UpdateProperties"));
  SetAgentTableName(query.TableName);
  SetAgentPassword(query.Password);
  TQXNWTableProperties p;
  p.Exists = GetExists();
  p.FileName = ClientPath(GetFileName());
  // A table that does not exist is answered as such: the client asks in
  // order to learn that, and the session goes on.
  if (p.Exists) {
    ReadInfo();
    ReadIndexesInfo();
    if (GetPasswordMatches() && Views) Views->BindFields(true, false);
    p.CodePage = GetStoredCodePage();
    p.GUID = GetGUID();
    p.PrimaryFieldName = GetPrimaryFieldName();
    p.Version = GetFormatVersion();
    p.Fields.resize(GetFieldsCount());
    for (std::size_t i = 0; i < p.Fields.size(); ++i) GetFieldInfo(static_cast<int>(i), p.Fields[i]);
    p.Indexes.resize(GetIndexesCount());
    for (std::size_t i = 0; i < p.Indexes.size(); ++i) GetQXIndexesInfo(static_cast<int>(i), p.Indexes[i]);
  }
  a.BeginReply();
  p.Write(a);
}

bool TQXTableAgent::ServeFieldValue(TQXMessageAnalyser& a, std::uint16_t code) {
  TQXMessageManager& m = a.Manager();
  // A get code: a name and a field number; the value item, then the number
  // of data bytes.
#define QX_GET(T, Getter, Write)                     \
  {                                                  \
    std::string name = a.ReadString(TQXTextRole::kName);               \
    std::int16_t no = a.ReadSmallInt();              \
    T v{};                                           \
    std::int64_t n = Getter(name, v, no);            \
    a.BeginReply();                                  \
    m.WriteItems([&] {                               \
      m.Write(v);                                    \
      m.WriteInt64(n);                               \
    });                                              \
    break;                                           \
  }
  switch (code) {
    case qtmGetFieldBoolean: QX_GET(std::uint8_t, GetFieldBoolean, WriteBoolean)
    case qtmGetFieldCurrency: QX_GET(std::int64_t, GetFieldCurrency, WriteCurrency)
    case qtmGetFieldDateTime: QX_GET(double, GetFieldDateTime, WriteDateTime)
    case qtmGetFieldFloat: QX_GET(long double, GetFieldFloat, WriteExtended)
    case qtmGetFieldInteger: QX_GET(std::int64_t, GetFieldInteger, WriteInt64)
    case qtmGetFieldCardinal: QX_GET(std::uint64_t, GetFieldCardinal, WriteUInt64)
    case qtmGetFieldGUID: QX_GET(platform::TGUID, GetFieldGUID, WriteGUID)
    case qtmGetFieldString: QX_GET(std::string, GetFieldString, WriteAnsiString)
    case qtmGetFieldMemo: QX_GET(std::string, GetFieldMemo, WriteAnsiString)
    case qtmGetFieldLongString: QX_GET(std::string, GetFieldLongString, WriteAnsiString)
    case qtmGetFieldLongMemo: QX_GET(std::string, GetFieldLongMemo, WriteAnsiString)
    case qtmGetFieldRawString: QX_GET(std::string, GetFieldRawString, WriteRawString)
    case qtmGetFieldRawBytes: QX_GET(std::string, GetFieldRawBytes, WriteRawString)
    case qtmGetFieldWideString: QX_GET(std::u16string, GetFieldWideString, WriteWideString)
    case qtmGetFieldWideMemo: QX_GET(std::u16string, GetFieldWideMemo, WriteWideString)
    case qtmGetFieldUnicodeString: QX_GET(std::u16string, GetFieldUnicodeString, WriteWideString)
    case qtmGetFieldUnicodeMemo: QX_GET(std::u16string, GetFieldUnicodeMemo, WriteWideString)
    case qtmGetFieldBytes:
    case qtmGetFieldVarBytes: {
      std::string name = a.ReadString(TQXTextRole::kName);
      std::int64_t size = code == qtmGetFieldBytes ? std::int64_t{a.ReadWord()} : a.ReadInt64();
      std::int16_t no = a.ReadSmallInt();
      // The block is never larger than a reply can carry.
      if (size < 0 || size > GetServerMaxFrameLength(Settings("GetFieldVarBytes")))
        RaiseErrorFmt(TableMethodName(code), kBufferTooLarge, {ArgOf(size)});
      std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
      std::int64_t copied = code == qtmGetFieldBytes
                                ? GetFieldBytes(name, block.data(), static_cast<std::uint16_t>(size), no)
                                : GetFieldVarBytes(name, block.data(), size, no);
      copied = std::clamp<std::int64_t>(copied, 0, size);
      a.BeginReply();
      a.WriteBuffer(block.data(), copied);
      break;
    }
#undef QX_GET
    default:
      return ServeFieldSetter(a, code);
  }
  return true;
}

bool TQXTableAgent::ServeFieldSetter(TQXMessageAnalyser& a, std::uint16_t code) {
  // A set code: a name, the value item, a field number; Empty reply.
#define QX_SET(Read, Call)                \
  {                                       \
    std::string name = a.ReadString(TQXTextRole::kName);    \
    auto v = Read;                        \
    std::int16_t no = a.ReadSmallInt();   \
    Call;                                 \
    return true;                          \
  }
  auto buffer = [&] { return a.Manager().ReadBytes(ItemKinds({qikBuffer})); };
  switch (code) {
    case qtmSetFieldBoolean: QX_SET(a.ReadBoolean(), SetFieldBoolean(name, v ? 1 : 0, no))
    case qtmSetFieldCurrency: QX_SET(a.ReadCurrency(), SetFieldCurrency(name, no, v))
    case qtmSetFieldDateTime: QX_SET(a.ReadDateTime(), SetFieldDateTime(name, no, v))
    case qtmSetFieldFloat: QX_SET(a.ReadExtended(), SetFieldFloat(name, no, v))
    case qtmSetFieldInteger: QX_SET(a.ReadInt64(), SetFieldInteger(name, no, v))
    case qtmSetFieldCardinal: QX_SET(a.ReadUInt64(), SetFieldCardinal(name, no, v))
    case qtmSetFieldGUID: QX_SET(a.ReadGUID(), SetFieldGUID(name, v, no))
    case qtmSetFieldString: QX_SET(a.ReadString(), SetFieldString(name, v, no))
    case qtmSetFieldMemo: QX_SET(a.ReadString(), SetFieldMemo(name, v, no))
    case qtmSetFieldLongString: QX_SET(a.ReadAnsiString(), SetFieldLongString(name, v, no))
    case qtmSetFieldLongMemo: QX_SET(a.ReadAnsiString(), SetFieldLongMemo(name, v, no))
    case qtmSetFieldRawString: QX_SET(a.ReadRawString(), SetFieldRawString(name, v, no))
    case qtmSetFieldRawBytes: QX_SET(a.ReadRawString(), SetFieldRawBytes(name, v, no))
    case qtmSetFieldWideString: QX_SET(a.ReadWideString(), SetFieldWideString(name, v, no))
    case qtmSetFieldWideMemo: QX_SET(a.ReadWideString(), SetFieldWideMemo(name, v, no))
    case qtmSetFieldUnicodeString: QX_SET(a.ReadUnicodeString(), SetFieldUnicodeString(name, v, no))
    case qtmSetFieldUnicodeMemo: QX_SET(a.ReadUnicodeString(), SetFieldUnicodeMemo(name, v, no))
    case qtmSetFieldBytes:
      QX_SET(buffer(), {
        if (v.size() > std::numeric_limits<std::uint16_t>::max())
          RaiseErrorFmt("SetFieldBytes", kBufferTooLarge, {ArgOf(static_cast<std::int64_t>(v.size()))});
        SetFieldBytes(name, v.data(), static_cast<std::uint16_t>(v.size()), no);
      })
    case qtmSetFieldVarBytes:
      QX_SET(buffer(), SetFieldVarBytes(name, v.data(), static_cast<std::int64_t>(v.size()), no))
#undef QX_SET
    case qtmGetFieldAsString: {
      std::string text;
      GetFieldAsString(a.ReadSmallInt(), text);
      a.ReplyAnsiString(text);
      return true;
    }
    case qtmGetFieldAsVariant: {
      platform::TVariant value;
      GetFieldAsVariant(a.ReadSmallInt(), value);
      a.ReplyVariant(value);
      return true;
    }
    case qtmGetFieldAsStringByName: {
      std::string text;
      GetFieldAsStringByName(a.ReadString(TQXTextRole::kName), text);
      a.ReplyAnsiString(text);
      return true;
    }
    case qtmGetFieldAsVariantByName: {
      platform::TVariant value;
      GetFieldAsVariantByName(a.ReadString(TQXTextRole::kName), value);
      a.ReplyVariant(value);
      return true;
    }
    case qtmIsEmptyField: {
      std::string name = a.ReadString(TQXTextRole::kName);
      a.ReplyBoolean(IsEmptyField(name, a.ReadSmallInt()));
      return true;
    }
    case qtmEmptyField: {
      std::string name = a.ReadString(TQXTextRole::kName);
      EmptyField(name, a.ReadSmallInt());
      return true;
    }
    case qtmSetFieldAsStringByName: {
      std::string name = a.ReadString(TQXTextRole::kName);
      SetFieldAsString(name, a.ReadString());
      return true;
    }
    case qtmSetFieldAsStringSafe: {
      std::int16_t no = a.ReadSmallInt();
      SetFieldAsStringSafe(no, a.ReadString());
      return true;
    }
    case qtmSetFieldAsStringSafeByName: {
      std::string name = a.ReadString(TQXTextRole::kName);
      SetFieldAsStringSafeByName(name, a.ReadString());
      return true;
    }
    case qtmSetFieldAsVariant: {
      std::int16_t no = a.ReadSmallInt();
      SetFieldAsVariant(no, a.ReadVariant());
      return true;
    }
    case qtmSetFieldAsVariantByName: {
      std::string name = a.ReadString(TQXTextRole::kName);
      SetFieldAsVariantByName(name, a.ReadVariant());
      return true;
    }
    case qtmAddDefault: {
      std::string name = a.ReadString(TQXTextRole::kName);
      AddDefault(name, a.ReadVariant());
      return true;
    }
    case qtmClearDefaults:
      ClearDefaults();
      return true;
    default:
      return false;
  }
}

namespace {

std::int32_t HandleOf(const TQXField* field) { return field ? field->Handle : -1; }

}  // namespace

bool TQXTableAgent::ServeViews(TQXMessageAnalyser& a, std::uint16_t code) {
  // The view is the field agent the handle names, of the class the code
  // adds.
#define QX_ADD_VIEW(Code, FieldClass, Adder)                         \
  case Code: {                                                       \
    TQXField* field = &ReadHandle<FieldClass>(a, #Adder);            \
    std::string name = a.ReadString(TQXTextRole::kName);                               \
    std::string alias = a.ReadString(TQXTextRole::kName);                              \
    Adder(field, name, alias);                                       \
    break;                                                           \
  }
#define QX_DATA_VIEW(Class, type) QX_ADD_VIEW(qtmAdd##Class##View, TQX##Class##DataField, Add##Class##View)
#define QX_CALCULATED_VIEW(Class, type) \
  QX_ADD_VIEW(qtmAdd##Class##CalculatedView, TQX##Class##CalculatedField, Add##Class##CalculatedView)
  switch (code) {
    QX_DATA_FIELD_CLASSES(QX_DATA_VIEW)
    QX_DATA_VIEW(VarBytes, qftVarBytes)
    QX_CALCULATED_FIELD_CLASSES(QX_CALCULATED_VIEW)
#undef QX_CALCULATED_VIEW
#undef QX_DATA_VIEW
#undef QX_ADD_VIEW
    case qtmAddLookupView: {
      TQXLookupField* field = &ReadHandle<TQXLookupField>(a, "AddLookupView");
      TQXField* source = &ReadHandle<TQXField>(a, "AddLookupView");
      TQXField* result = &ReadHandle<TQXField>(a, "AddLookupView");
      std::string name = a.ReadString(TQXTextRole::kName);
      std::string alias = a.ReadString(TQXTextRole::kName);
      AddLookupView(field, source, result, name, alias);
      break;
    }
    case qtmDeleteView: {
      TQXField* field = &ReadHandle<TQXField>(a, "DeleteView");
      DeleteView(field);
      break;
    }
    case qtmClearView:
      ClearView();
      break;
    case qtmViewByAlias:
      a.ReplyInteger(HandleOf(ViewByAlias(a.ReadString(TQXTextRole::kName))));
      return true;
    case qtmViewByName:
      a.ReplyInteger(HandleOf(ViewByName(a.ReadString(TQXTextRole::kName))));
      return true;
    case qtmViewByFieldIndex:
      a.ReplyInteger(HandleOf(ViewByFieldIndex(a.ReadSmallInt())));
      return true;
    default:
      return false;
  }
  ReplyState(a);
  return true;
}

bool TQXTableAgent::ServeRelations(TQXMessageAnalyser& a, std::uint16_t code) {
  TQXMessageManager& m = a.Manager();
  switch (code) {
    case qtmAddLink: {
      std::string ownerKeys = a.ReadString(TQXTextRole::kExpression);
      TQXTable& linked = ReadHandle<TQXTable>(a, "AddLink");
      std::string index = a.ReadString(TQXTextRole::kName);
      std::string linkedKeys = a.ReadString(TQXTextRole::kExpression);
      a.ReplyBoolean(AddLink(ownerKeys, &linked, index, linkedKeys));
      return true;
    }
    case qtmDeleteLink:
      DeleteLink(&ReadHandle<TQXTable>(a, "DeleteLink"));
      return true;
    case qtmAddMaster: {
      TQXTable& master = ReadHandle<TQXTable>(a, "AddMaster");
      std::string index = a.ReadString(TQXTextRole::kName);
      std::string masterKeys = a.ReadString(TQXTextRole::kExpression);
      std::string detailKeys = a.ReadString(TQXTextRole::kExpression);
      AddMaster(&master, index, masterKeys, detailKeys);
      break;
    }
    case qtmDeleteMaster:
      DeleteMaster(&ReadHandle<TQXTable>(a, "DeleteMaster"));
      break;
    case qtmCancelLinks:
      CancelLinks();
      return true;
    case qtmApplyLinks:
      ApplyLinks();
      break;
    case qtmClearLinks:
      ClearLinks();
      return true;
    case qtmCancelMasters:
      CancelMasters();
      break;
    case qtmApplyMasters:
      ApplyMasters();
      break;
    case qtmClearMasters:
      ClearMasters();
      break;
    case qtmLocateMasters:
      LocateMasters();
      break;
    case qtmDoUpdateLinks:
      DoUpdateLinks();
      return true;
    case qtmDoUpdateDetails:
      DoUpdateDetails();
      break;
    case qtmLinkIndex: {
      TQXTable* table = ReadOptionalHandle<TQXTable>(a, "LinkIndex");
      std::int32_t fieldHandle = a.ReadInteger();
      int index = -1;
      if (table) {
        index = fieldHandle < 0
                    ? Links.LinkIndex(table)
                    : Links.LinkIndexOfField(table, &Manager->GetObjectAs<TQXField>(fieldHandle, "LinkIndex"));
      }
      a.ReplySmallInt(static_cast<std::int16_t>(index));
      return true;
    }
    case qtmMasterIndex: {
      TQXTable* table = ReadOptionalHandle<TQXTable>(a, "MasterIndex");
      a.ReplySmallInt(static_cast<std::int16_t>(table ? Masters.MasterIndex(table) : -1));
      return true;
    }
    case qtmDisableAutoUpdate:
      a.ReplyInteger(DisableAutoUpdate(a.ReadBoolean()));
      return true;
    case qtmEnableAutoUpdate:
      EnableAutoUpdate(a.ReadInteger());
      break;
    case qtmGetLinkFields: {
      TQXTable& table = ReadHandle<TQXTable>(a, "GetLinkFields");
      TQXField* field = ReadOptionalHandle<TQXField>(a, "GetLinkFields");
      TQXLinkFields fields;
      GetLinkFields(&table, fields, field);
      a.BeginReply();
      m.WriteItems([&] { WriteSmallIntList(m, fields); });
      return true;
    }
    case qtmGetLinkValues: {
      TQXTable& table = ReadHandle<TQXTable>(a, "GetLinkValues");
      TQXLinkFields fields = ReadSmallIntList(a);
      TQXLinkValues values;
      GetLinkValues(&table, fields, values);
      a.BeginReply();
      m.WriteItems([&] { WriteCountedValues(m, values); });
      return true;
    }
    case qtmAllLinksFound:
      a.ReplyBoolean(AllLinksFound());
      return true;
    case qtmGetLinkFound:
      a.ReplyBoolean(GetLinkFound(&ReadHandle<TQXTable>(a, "GetLinkFound")));
      return true;
    case qtmStoreLinks:
    case qtmStoreMasters: {
      auto* stored = dynamic_cast<TQXStoredObject*>(Manager->CreateAgent("TQXStoredObject"));
      if (!stored) throw platform::EInvalidCast();
      if (code == qtmStoreLinks) {
        auto held = std::make_unique<TQXTablesLinksAgent>();
        GetLinks(held->Links);
        stored->Held = std::move(held);
      } else {
        auto held = std::make_unique<TQXTablesMastersAgent>();
        GetMasters(held->Masters);
        stored->Held = std::move(held);
      }
      a.ReplyInteger(stored->Handle);
      return true;
    }
    case qtmRestoreLinks:
    case qtmRestoreMasters: {
      const char* operation = TableMethodName(code);
      std::int32_t handle = a.ReadInteger();
      auto& stored = Manager->GetObjectAs<TQXStoredObject>(handle, operation);
      if (code == qtmRestoreLinks) {
        auto* held = dynamic_cast<TQXTablesLinksAgent*>(stored.Held.get());
        if (!held) throw platform::EInvalidCast();
        SetLinks(held->Links);
      } else {
        auto* held = dynamic_cast<TQXTablesMastersAgent*>(stored.Held.get());
        if (!held) throw platform::EInvalidCast();
        SetMasters(held->Masters);
      }
      Manager->FreeAgent(handle);
      return true;
    }
    case qtmSetFilterProc:
      a.ReplyBoolean(SetProc(a, true));
      return true;
    case qtmClearFilterProc:
      ClearProc(true);
      return true;
    case qtmSetCalcProc:
      a.ReplyBoolean(SetProc(a, false));
      return true;
    case qtmClearCalcProc:
      ClearProc(false);
      return true;
    default:
      return false;
  }
  UpdateState(false);
  WriteState(a);
  return true;
}

// ---- library procedures ---------------------------------------------------------

bool TQXTableAgent::SetProc(TQXMessageAnalyser& a, bool filter) {
  const char* operation = filter ? "SetFilterProc" : "SetCalcProc";
  std::string library = a.ReadString(TQXTextRole::kName);
  std::string procedure = a.ReadString(TQXTextRole::kProcedureName);
  std::int16_t count = a.ReadSmallInt();
  // Only the libraries the server's settings list can be found: a client
  // never makes the server load a file of its choice.
  void* proc = GetServerLibrarian(Settings(operation))->FindProc(library, procedure);
  if (!proc) {
    ClearProc(filter);
    return false;
  }
  std::vector<TQXField*> fields;
  for (std::int16_t i = 0; i < count; ++i) fields.push_back(&ReadHandle<TQXField>(a, operation));
  if (filter) {
    FilterProc = reinterpret_cast<TQXFilterProc>(proc);
    FilterProcFields = std::move(fields);
    OnFilterRecord = [this](TQXSoftDataSet&, bool& accept) {
      accept = true;
      if (FilterProc)
        accept = FilterProc(FilterProcFields.data(), static_cast<std::int32_t>(FilterProcFields.size()));
    };
  } else {
    CalcProc = reinterpret_cast<TQXCalcProc>(proc);
    CalcProcFields = std::move(fields);
    OnCalcFields = [this] {
      if (CalcProc) CalcProc(CalcProcFields.data(), static_cast<std::int32_t>(CalcProcFields.size()));
    };
  }
  return true;
}

void TQXTableAgent::ClearProc(bool filter) {
  if (filter) {
    OnFilterRecord = nullptr;
    FilterProcFields.clear();
  } else {
    OnCalcFields = nullptr;
    CalcProcFields.clear();
  }
}

// ---- objects the connection frees ---------------------------------------------------

namespace {

template <class List, class Pred>
void EraseIf(List& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

}  // namespace

void TQXTableAgent::ForgetObject(const TQXObject& gone) {
  if (auto* field = dynamic_cast<const TQXField*>(&gone)) {
    auto same = [field](const TQXField* f) { return f == field; };
    EraseIf(FilterProcFields, same);
    EraseIf(CalcProcFields, same);
    if (Views && Views->IndexOf(field) >= 0) {
      TQXField* view = const_cast<TQXField*>(field);
      Views->Delete(view);
      ResizeStateBuffer();
    }
    return;
  }
  if (auto* table = dynamic_cast<const TQXTable*>(&gone)) {
    // Each relation to the table goes while the table still exists: a
    // master relation signs off from its master.
    while (Masters.MasterIndex(table) >= 0) Masters.Delete(table);
    while (Links.LinkIndex(table) >= 0) Links.Delete(table);
  }
}

void TQXTablesLinksAgent::ForgetObject(const TQXObject& gone) {
  if (auto* table = dynamic_cast<const TQXTable*>(&gone))
    EraseIf(Links, [&](const auto& l) { return l->LinkedTable == table || l->Owner == table; });
}

void TQXTablesMastersAgent::ForgetObject(const TQXObject& gone) {
  if (auto* table = dynamic_cast<const TQXTable*>(&gone))
    EraseIf(Masters, [&](const auto& r) { return r->MasterTable == table || r->DetailTable == table; });
}

}  // namespace qx

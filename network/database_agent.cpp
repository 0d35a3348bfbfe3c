// The database agent (database_agent.h).
#include "network/database_agent.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "network/message_manager.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "network/table_defs_items.h"

namespace qx {

namespace {

const TQXServerSettings& SettingsOf(const TQXObjectsManager& manager, const char* operation) {
  // Without the server's settings no location can be confined.
  if (!manager.ServerSettings) RaiseQXErrorMsg(operation, nullptr, kUndefinedMessageClientManager);
  return *manager.ServerSettings;
}

}  // namespace

void TQXDataBaseAgent::RaiseError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, Location, "", msg);
}

// Sets the walk bounds to -1 and -2, so a qdmCreateNextTable that arrives before any
// qdmBeginCreateTables fails its range test and creates nothing.
void TQXDataBaseAgent::Create(int handle) {
  TQXDataBase::Create(handle);
  NextTableDef = -1;
  LastTableDef = -2;
  Restructure = false;
  LocationText.clear();
}

// Keeps the client's own text in LocationText and gives the base class only what
// ResolveServerLocation returns for it. Without server settings it raises before the database's
// location changes.
void TQXDataBaseAgent::ReceiveLocation(TQXMessageAnalyser& analyser, const TQXObjectsManager& manager) {
  LocationText = analyser.ReadString(TQXTextRole::kLocation);
  TQXDataBase::SetLocation(ResolveServerLocation(SettingsOf(manager, "SetLocation"), LocationText, "SetLocation"));
}

// The reads follow the order of the items in the message: flushing, read-only, password, location,
// code page, table definitions. Clear runs first, so a read that raises part way does not bring
// the earlier contents back.
void TQXDataBaseAgent::ReceiveDefs(TQXMessageAnalyser& analyser, const TQXObjectsManager& manager) {
  static constexpr const char* M = "SendDefs";
  TQXDataBase::Clear();
  TQXDataBase::SetFlushing(analyser.ReadBoolean());
  TQXDataBase::SetReadOnly(analyser.ReadBoolean());
  TQXDataBase::SetPassword(analyser.ReadString(TQXTextRole::kPassword));
  ReceiveLocation(analyser, manager);
  TQXDataBase::SetCodePage(static_cast<TQXCodePage>(analyser.ReadCodePage()));
  const TQXServerSettings& settings = SettingsOf(manager, M);
  // The two callbacks apply the server's rules to the definitions as well: locations go through
  // the same resolver as the database's own, and names through CheckServerFileName.
  ReadTableDefs(
      analyser, *this, [&](const std::string& location) { return ResolveServerLocation(settings, location, M); },
      [](const std::string& name) { CheckServerFileName(name, M); });
}

void TQXDataBaseAgent::ReplyDefs(TQXMessageAnalyser& analyser) {
  analyser.BeginReply();
  TQXMessageManager& m = analyser.Manager();
  m.WriteItems([&] { WriteTableDefs(m, *this); });
}

void TQXDataBaseAgent::ReplyTableNames(TQXMessageAnalyser& analyser) {
  std::vector<std::string> names;
  GetTableNames(names);
  // The count travels as SmallInt.
  if (names.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
    names.resize(static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()));
  TQXMessageManager& m = analyser.Manager();
  analyser.BeginReply();
  m.WriteItems([&] {
    // The count and the loop use the same trimmed list, so they agree: 40000 names are sent as
    // 32767 and that many strings.
    m.WriteSmallInt(static_cast<std::int16_t>(names.size()));
    for (const auto& name : names) m.WriteAnsiString(name);
  });
}

// The casts check nothing: the caller must pass a TQXMessageAnalyser and a TQXObjectsManager.
// Cases that break share the empty reply at the end, while those that return have written their
// own.
void TQXDataBaseAgent::ProcessRequest(void* analyserPtr, void* managerPtr) {
  auto& analyser = *static_cast<TQXMessageAnalyser*>(analyserPtr);
  const auto& manager = *static_cast<const TQXObjectsManager*>(managerPtr);
  switch (analyser.Manager().Subcode()) {
    case qdmSetLocation:
      ReceiveLocation(analyser, manager);
      break;
    case qdmSetPassword:
      TQXDataBase::SetPassword(analyser.ReadString(TQXTextRole::kPassword));
      break;
    case qdmSetCodePage:
      TQXDataBase::SetCodePage(static_cast<TQXCodePage>(analyser.ReadCodePage()));
      break;
    case qdmSetFlushing:
      TQXDataBase::SetFlushing(analyser.ReadBoolean());
      break;
    case qdmSetReadOnly:
      TQXDataBase::SetReadOnly(analyser.ReadBoolean());
      break;
    case qdmClear:
      TQXDataBase::Clear();
      break;
    case qdmCreateDatabase:
      Restructure = analyser.ReadBoolean();
      TQXDataBase::CreateDatabase(Restructure ? 1 : 0);
      break;
    case qdmReadInfo:
      TQXDataBase::ReadInfo();
      break;
    case qdmSendDefs:
      ReceiveDefs(analyser, manager);
      break;
    case qdmGetDefs:
      ReplyDefs(analyser);
      return;
    // The location stays set after this listing, so later requests work on it too.
    case qdmGetTableNamesAt:
      ReceiveLocation(analyser, manager);
      [[fallthrough]];
    case qdmGetTableNames:
      ReplyTableNames(analyser);
      return;
    case qdmBeginCreateTables:
      // The flag is kept in the object because the qdmCreateNextTable requests read none; a
      // qdmCreateDatabase in between replaces it.
      Restructure = analyser.ReadBoolean();
      NextTableDef = 0;
      // Three tables give bounds 0 to 2, and an empty list gives 0 to -1, which creates nothing.
      // The cap keeps the last position at 32766 or less, so the cast cannot wrap.
      LastTableDef = static_cast<std::int16_t>(std::min<int>(GetTableDefsCount(), 32767) - 1);
      break;
    case qdmCreateNextTable:
      // A list replaced since BeginCreateTables is walked with the old
      // bounds; a position the new list lacks raises.
      if (NextTableDef >= 0 && NextTableDef <= LastTableDef) {
        CreateTable(NextTableDef, Restructure);
        // Moves on only once CreateTable has returned, so after a raise the next request tries the
        // same position again. Requests past the last table get the empty reply.
        ++NextTableDef;
      }
      break;
    case qdmSetGUID:
      GUID = analyser.ReadGUID();
      break;
    default:
      RaiseError("Execute", kUndefinedObjectMessage);
  }
  analyser.EmptyReply();
}

}  // namespace qx

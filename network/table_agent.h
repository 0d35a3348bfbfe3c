// TQXTableAgent: the server's end of a remote table. A client creates one by
// class name; the agent is a local table in a server folder, performs every
// table method code the client sends on itself and answers with one reply.
// Most replies that move or change the table carry its state block and the
// values of its views (network/table_reply.h), so that the client mirrors
// the current record without asking again.
//
// The views of a served table are field agents the same client created:
// each view's layout entry carries the agent's object handle. Every handle
// a request names is looked up in the connection's object table and
// checked to be of the class the code needs before it is used.
//
// Locations and file names a client sends are confined like the database
// agent's (ResolveServerLocation, CheckServerFileName); filter and
// calculation procedures come only from libraries the server's settings
// list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/method_codes.h"
#include "network/server_managers.h"
#include "network/table_reply.h"
#include "tables/datasets/table.h"

namespace qx {


// A library filter procedure: the views the client named, in its order, and
// their count; answers whether the current record is accepted.
using TQXFilterProc = bool (*)(TQXField* const* fields, std::int32_t count);
// A library calculation procedure: fills the calculated views it is given.
using TQXCalcProc = void (*)(TQXField* const* fields, std::int32_t count);

// Copies of a table's link or master list, held by a TQXStoredObject
// between StoreLinks and RestoreLinks (or the masters' pair).
// Entries that name a table being freed are dropped.
class TQXTablesLinksAgent : public platform::TObject, public TQXObjectReferrer {
 public:
  void ForgetObject(const TQXObject& gone) override;
  TQXTablesLinks Links;
};
class TQXTablesMastersAgent : public platform::TObject, public TQXObjectReferrer {
 public:
  void ForgetObject(const TQXObject& gone) override;
  TQXTablesMasters Masters;
};

class TQXTableAgent : public TQXTable, public TQXObjectReferrer {
 public:
  TQXTableAgent();
  ~TQXTableAgent() override;

  // The agent's own errors carry the location as the client named it.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;
  // In advanced mode a record error that the table would show is sent to
  // the client instead, and the operation ends there.
  void RecordErrorFmt(const char* method, const std::string& fmt, bool soft, const TQXArgs& args) override;
  void Create(int handle) override;
  // The class name; for an active table also the exclusive and
  // transaction marks, the table name and the location text.
  std::string GetDescription() const override;
  // Serves one table method code; exactly one reply is left in the
  // analyser (an error leaves by exception, which the server answers).
  void ProcessRequest(void* analyser, void* manager) override;

  // Set only when they differ: names and locations compared trimmed and
  // upper-cased, the password exactly. A table name must be a plain file
  // name.
  void SetAgentTableName(const std::string& name);
  void SetAgentLocation(const std::string& folder);
  void SetAgentPassword(const std::string& password);

  // The server-level property query (type 14): the request's location,
  // table name and password are already read from the analyser; the
  // table is read (it stays closed) and the reply written.
  void ReplyProperties(TQXMessageAnalyser& analyser, TQXObjectsManager& manager,
                       const TQXNWPropertiesQuery& query);

  // Drops every reference to an object the connection is about to free:
  // views, links, masters and the procedures' field lists.
  void ForgetObject(const TQXObject& gone) override;

  // The reply image and the state machinery.
  TQXNWStateBuffer StateBuffer;
  void UpdateState(bool withLayout);
  void ResizeStateBuffer();
  void WriteState(TQXMessageAnalyser& analyser);
  void ReplyState(TQXMessageAnalyser& analyser);
  void ReplyViewsInfo(TQXMessageAnalyser& analyser);
  // The views as the state buffer lays them out.
  std::vector<TQXNWView> ViewLayout() const;
  TQXNWStateBlock StateHeader();

  std::vector<TQXField*> FilterProcFields;
  std::vector<TQXField*> CalcProcFields;
  TQXFilterProc FilterProc = nullptr;
  TQXCalcProc CalcProc = nullptr;
  TQXObjectsManager* Manager = nullptr;
  // The location exactly as the client sent it, before resolution.
  std::string LocationText;
  // The table's alias as the client set it.
  std::string TableAlias;

 private:
  // Finds the code's handler in the table laid out from kTableMethodNames
  // and runs it; a code that is no table method is refused.
  void Serve(TQXMessageAnalyser& analyser, std::uint16_t code);
  // The handler of one method code: reads the request's items, performs the
  // method and writes its reply (none for an empty one). Each code has its
  // own specialization in table_agent.cpp; the dispatch table takes one for
  // every named code, so a code without a handler does not compile.
  template <std::uint16_t Code>
  void ServeMethod(TQXMessageAnalyser& analyser) = delete;
  // The reply of a move or a change: the state block and the views' values.
  void ReplyUpdatedState(TQXMessageAnalyser& analyser);
  // A key image from the client, read only as far as it reaches: one
  // shorter than the key is refused.
  std::string ReadKeyImage(TQXMessageAnalyser& analyser, const char* operation);
  // GetFieldBytes and GetFieldVarBytes: a block of the field's data bytes,
  // never larger than a reply can carry.
  void ReplyFieldBytes(TQXMessageAnalyser& analyser, bool varBytes);
  void Initialize(TQXMessageAnalyser& analyser);
  void ReceiveLocation(TQXMessageAnalyser& analyser);
  void ReceiveTableName(TQXMessageAnalyser& analyser);
  // A file of the table as the client names it: the location as the
  // client sent it and the file's name (file and table names are plain
  // names), never this server's folders.
  std::string ClientPath(const std::string& serverFile) const;
  // A copy or move target: a plain name in the table's folder, or a folder
  // (confined like a location) and a plain name.
  std::string ConfineTarget(const std::string& target, const char* operation) const;
  const TQXServerSettings& Settings(const char* operation) const;
  template <class T>
  T& ReadHandle(TQXMessageAnalyser& analyser, const char* operation);
  // nullptr for a negative handle.
  template <class T>
  T* ReadOptionalHandle(TQXMessageAnalyser& analyser, const char* operation);
  bool SetProc(TQXMessageAnalyser& analyser, bool filter);
  void ClearProc(bool filter);
  void ReplyBooleanState(TQXMessageAnalyser& analyser, bool result);
  // A reply of the items that value writes, then the whole state buffer as a
  // view.
  template <class Value>
  void ReplyWithStateBuffer(TQXMessageAnalyser& analyser, Value&& value);
  // Reports an error to the client as a callback (advanced mode).
  void ShowToClient(const std::string& text, bool soft);
};

// Registered name of the table agent class.
inline constexpr char kTableAgentClass[] = "TQXTableAgent";

}  // namespace qx

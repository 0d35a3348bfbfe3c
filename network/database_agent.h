// TQXDataBaseAgent: the server's end of a remote database. A client creates
// one by class name and sends it the database's settings and table
// definitions; the agent is a local database in a server folder and
// creates or restructures the tables there, all at once or one request per
// table (so that the client can show progress).
//
// Every folder and file name a client sends is confined: locations resolve
// through the server's aliases or stay inside its data folder
// (ResolveServerLocation), table and index file names must be plain names
// (CheckServerFileName).
#pragma once

#include <cstdint>
#include <string>

#include "network/method_codes.h"
#include "tables/datasets/database.h"

namespace qx {

class TQXMessageAnalyser;
class TQXObjectsManager;

class TQXDataBaseAgent : public TQXDataBase {
 public:
  TQXDataBaseAgent() = default;

  // Errors carry the database's location as their first information line.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  void Create(int handle) override;
  std::string GetDescription() const override { return {}; }
  // Serves one database method code (101 to 115); the reply is left in the
  // analyser.
  void ProcessRequest(void* analyser, void* manager) override;

  // The stepwise create: the definitions NextTableDef to LastTableDef are
  // still to be created (none before BeginCreateTables).
  std::int16_t NextTableDef = -1;
  std::int16_t LastTableDef = -2;
  bool Restructure = false;
  // The location as the client last sent it.
  std::string LocationText;

 private:
  // Reads a location and makes the folder it stands for the database's.
  void ReceiveLocation(TQXMessageAnalyser& analyser, const TQXObjectsManager& manager);
  void ReceiveDefs(TQXMessageAnalyser& analyser, const TQXObjectsManager& manager);
  void ReplyDefs(TQXMessageAnalyser& analyser);
  void ReplyTableNames(TQXMessageAnalyser& analyser);
};

}  // namespace qx

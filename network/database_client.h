// TQXDataBaseClient: a database description whose tables live on the data
// server. It is filled like a local database; each setting is sent to its
// agent on the server (TQXDataBaseAgent) first and applied here only when
// it was sent, SendDefs sends the whole description in one request, and
// CreateDatabase has the agent create or restructure the tables, in one
// request or, when table events are assigned, one request per table between
// the events. The client reads nothing of any reply.
//
// With LocalOnly set (before first use) the object never talks to a server:
// no agent, settings applied at once, and Clear, SendDefs, CreateDatabase
// and Assign send nothing.
#pragma once

#include <cstdint>
#include <string>

#include "network/client.h"
#include "network/method_codes.h"
#include "tables/datasets/database.h"

namespace qx {

class TQXDataBaseClient : public TQXDataBase {
 public:
  TQXDataBaseClient() = default;
  ~TQXDataBaseClient() override;

  // Errors name the server and location: "\\server\location" (only the
  // location without a client).
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;
  virtual std::string GetAgentClass() const { return "TQXDataBaseAgent"; }

  // ---- the agent ----------------------------------------------------------
  void CreateAgent();
  void FreeAgent();
  // Frees the agent on the old client's server and creates one on the new
  // client's; nothing for the client already set.
  void SetClient(TQXClient* client);
  TQXClient* GetClient() const { return Client; }
  bool CheckClient(const char* operation);

  // ---- requests: true when the request went out (or LocalOnly) -----------
  bool SendStringMethod(const char* operation, TQXNWDataBaseMethod code, const std::string& text);
  bool SendBufferMethod(const char* operation, TQXNWDataBaseMethod code, std::int64_t size, const void* data,
                        std::uint8_t itemKind);
  bool SendByteMethod(const char* operation, TQXNWDataBaseMethod code, bool value);
  bool SendMethod(const char* operation, TQXNWDataBaseMethod code);
  // Only the request header: the caller adds the items and transacts.
  bool BeginMethod(const char* operation, TQXNWDataBaseMethod code);

  // ---- settings: sent first, applied when sent; the same value sends
  // nothing ---------------------------------------------------------------
  void SetLocation(const std::string& value) override;
  void SetPassword(const std::string& value) override;
  void SetCodePage(TQXCodePage value) override;
  void SetFlushing(bool value) override;
  void SetReadOnly(bool value) override;

  // ---- definitions and creation -------------------------------------------
  void Clear() override;
  // The settings and every table definition in one request.
  bool SendDefs();
  // SendDefs, then the agent creates the tables: one request without table
  // events (its failure is dropped), else a start request (its failure is
  // dropped and ends the work) and one request per table between the
  // events (their failures reach the caller).
  // The request carries whether to restructure, that is mode 1 (the
  // agent's engine takes any other mode as 0, as the local one does).
  void CreateDatabase(std::uint8_t mode) override;
  void Assign(const TQXDataBase* source) override;

  bool LocalOnly = false;

 private:
  // "\\server\location", or the location alone without a client.
  std::string ServerLine() const;

  TQXClient* Client = nullptr;
  bool ClientGuard = false;
  // The client's session the agent handle belongs to.
  std::uint64_t agentSession_ = 0;
};

}  // namespace qx

// The login of the data protocol, written and read here for both sides.
//
// Request (a qnmConnect message, sent before the client has a handle):
// four String items, the application's title, the session name, the user
// name and the password, each read within the login text limit.
// Reply (qnmReply, carrying the new client handle even when it refuses):
// the result as an Int64 item, the account's number or the refusal value,
// then, only when the login was accepted, the server's values (a value
// list: SmallInt high index, then a Variant per value).
#pragma once

#include <cstdint>
#include <string>

#include "network/message_manager.h"

namespace qx {

struct TQXNWLoginRequest {
  std::string Title;
  std::string SessionName;
  std::string UserName;
  std::string Password;

  // An item-list writer (see WriteItems), after the message was begun.
  void Write(TQXMessageManager& manager) const;
  static TQXNWLoginRequest Read(TQXMessageAnalyser& analyser);
};

struct TQXNWLoginReply {
  std::int64_t Result = 0;
  // Sent only when Result is not the refusal value.
  TQXValues Values;

  bool Accepted(std::int64_t refusalValue) const { return Result != refusalValue; }
  // An item-list writer (see WriteItems), after the reply was begun.
  void Write(TQXMessageAnalyser& analyser, std::int64_t refusalValue) const;
  static TQXNWLoginReply Read(TQXMessageAnalyser& analyser, std::int64_t refusalValue);
};

}  // namespace qx

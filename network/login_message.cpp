/*
 * Writes and reads the login request and reply as item sequences without field names, so each Read
 * must take items in the order its Write put them.
 */
#include "network/login_message.h"

namespace qx {

void TQXNWLoginRequest::Write(TQXMessageManager& manager) const {
  for (const std::string* s : {&Title, &SessionName, &UserName, &Password}) manager.WriteAnsiString(*s);
}

TQXNWLoginRequest TQXNWLoginRequest::Read(TQXMessageAnalyser& analyser) {
  TQXNWLoginRequest r;
  for (std::string* s : {&r.Title, &r.SessionName, &r.UserName, &r.Password}) {
    *s = analyser.ReadString(TQXTextRole::kLoginField);
  }
  return r;
}

void TQXNWLoginReply::Write(TQXMessageAnalyser& analyser, std::int64_t refusalValue) const {
  analyser.Manager().WriteInt64(Result);
  if (Accepted(refusalValue)) analyser.WriteValues(Values);
}

TQXNWLoginReply TQXNWLoginReply::Read(TQXMessageAnalyser& analyser, std::int64_t refusalValue) {
  TQXNWLoginReply r;
  r.Result = analyser.ReadInt64();
  // Both sides must use the same refusalValue, or the reader expects values that were not sent.
  if (r.Accepted(refusalValue)) r.Values = analyser.ReadValues();
  return r;
}

}  // namespace qx

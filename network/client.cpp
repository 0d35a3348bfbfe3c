/*
 * Runs the client's end of a server session: it connects, greets, logs in, and then exchanges one
 * request at a time over a single socket. A request is begun and filled in the shared analyser,
 * and Transact sends it, answers any callbacks that arrive in between, and returns with the reply
 * in that same analyser. The reply must therefore be read before the next request is begun. Handle
 * tells whether a session exists, and DropConnection resets it together with LoginResult when an
 * exchange breaks down. Objects get their own handles through CreateAgent, and those handles
 * belong to the session in which they were made.
 */
#include "network/client.h"

#include <exception>

#include "network/login_message.h"
#include "platform/abort_error.h"
#include "platform/application.h"

namespace qx {

namespace {

struct WinsockName {
  int code;
  const char* name;
};

// The codes the client reports by name; any other code is only recorded.
constexpr WinsockName kWinsockNames[] = {
    {10004, "WSAEINTR"},        {10013, "WSAEACCES"},      {10014, "WSAEFAULT"},       {10022, "WSAEINVAL"},
    {10035, "WSAEWOULDBLOCK"},  {10036, "WSAEINPROGRESS"}, {10038, "WSAENOTSOCK"},     {10040, "WSAEMSGSIZE"},
    {10045, "WSAEOPNOTSUPP"},   {10050, "WSAENETDOWN"},    {10052, "WSAENETRESET"},    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},   {10055, "WSAENOBUFS"},     {10057, "WSAENOTCONN"},     {10058, "WSAESHUTDOWN"},
    {10060, "WSAETIMEDOUT"},    {10065, "WSAEHOSTUNREACH"}, {10093, "WSANOTINITIALISED"},
};

// Messages the server sends in the middle of a request and wants answered. A type added here also
// needs its own case in AnswerCallback, or it is read as a procedure error.
bool IsCallback(std::uint8_t type) {
  return type == qnmProgress || type == qnmConfirm || type == qnmDialog || type == qnmProcedureError;
}

// The types Transact accepts as an ordinary end of a request made for an object with a handle. Any
// other type that gets as far as this test closes the connection.
bool IsFinalReplyType(std::uint8_t type) {
  return type == qnmReply || type == qnmRemoteCall || type == qnmFinalReply;
}

}  // namespace

const char* WinsockErrorName(int code) {
  // 10054 gives "WSAECONNRESET"; 10061 is not in the table and gives null, which SocketError takes
  // as nothing to raise.
  for (const auto& n : kWinsockNames) {
    if (n.code == code) return n.name;
  }
  return nullptr;
}

TQXClient::TQXClient() {
  socket_.Timeout = kDefaultTimeOut;
  // The handlers hold this, so the destructor has to detach them before the members go.
  socket_.OnError = [this](TQXBaseSocket&, int code) { SocketError(code); };
  socket_.OnClose = [this](TQXBaseSocket&) { SocketClosed(); };
  LoginResult = refusalValue_;
}

TQXClient::~TQXClient() {
  // A destructor reports nothing: a logout that fails only closes.
  try {
    Disconnect();
  } catch (...) {
  }
  // Detached only after Disconnect, which may still need them. The socket outlives this body, and
  // its own closing must not call into a client that is half destroyed.
  socket_.OnError = nullptr;
  socket_.OnClose = nullptr;
  ServerValues.clear();
}

void TQXClient::SetRefusalValue(std::int32_t value) {
  refusalValue_ = value;
  // Without a session LoginResult always reads as a refusal, so it follows the new value. During a
  // session it keeps the server's answer.
  if (!HasHandle()) LoginResult = refusalValue_;
}

bool TQXClient::TerminatePolicy() const {
  // A console program has no application object and nobody to show a box.
  return !Designing && TerminateOnError && platform::Application::Instance().Exists();
}

// Never returns: it ends in EAbort or in the raised exception. Callers such as Transact count on
// this and have no return after it, so any state must be reset before the call.
void TQXClient::ClientError(const char* operation, const std::string& message, TQXExceptClass exceptClass) {
  if (TerminatePolicy()) {
    // The box shows the thread's first error; with no exception in flight
    // or being handled this failure starts a new story, and an error some
    // caller dealt with long ago must not stand in for it.
    if (std::uncaught_exceptions() == 0 && !std::current_exception()) ClearFirstError();
    ShowQXErrorAndTerminate(operation, this, "", "", message);
    // The user has seen the error: the operation stops without a second
    // report, and nothing after it takes a failed exchange for a reply.
    throw platform::EAbort();
  }
  RaiseErrorClass(operation, message, exceptClass);
  __builtin_unreachable();
}

void TQXClient::ClientErrorMsg(const char* operation, const std::string& message) {
  ClientError(operation, message, ExceptClassOf<TQXException>());
}

void TQXClient::DropConnection() {
  socket_.Close();
  // Set here as well as in SocketClosed, so the result does not depend on whether Close calls the
  // handler. LastSocketError is kept, because Transact still looks at it.
  Handle = -1;
  LoginResult = refusalValue_;
}

void TQXClient::SocketError(int code) {
  // Only the first error counts until Connect or a finished disconnect clears the code. It is
  // recorded before the connection is dropped, so an error reported by the closing itself returns
  // here. After 10054, a following 10053 is ignored.
  if (LastSocketError != 0) return;
  LastSocketError = static_cast<std::uint32_t>(code);
  if (code != 0) DropConnection();
  // An unnamed code raises nothing here; Transact finds the handle gone and reports the closed
  // connection.
  if (const char* name = WinsockErrorName(code)) ClientError("SocketError", name, ExceptClassOf<TQXSocketException>());
}

void TQXClient::SocketClosed() {
  Handle = -1;
  LoginResult = refusalValue_;
}

void TQXClient::CheckClientHandle(const char* operation) const {
  if (!HasHandle()) RaiseError(operation, kUndefinedClientHandle);
}

void TQXClient::DoRPCInitalize(int progressMax) {
  if (OnRPCInitalize) OnRPCInitalize(progressMax);
}

void TQXClient::DoRPCUpdate(bool& terminate, int progressStep) {
  if (OnRPCUpdate) OnRPCUpdate(terminate, progressStep);
}

int TQXClient::DoRPCError(const std::string& message, int code) {
  // Without a handler the server is answered with 0.
  return OnRPCError ? OnRPCError(message, code) : 0;
}

int TQXClient::DoRPCDialog(const std::string& text, const std::string& caption, int flags) {
  if (OnRPCDialog) return OnRPCDialog(text, caption, flags);
  return ShowMessageBox(text, caption, static_cast<unsigned>(flags));
}

void TQXClient::Connect() {
  if (HasHandle()) return;
  // Cleared before the attempt, or SocketError would pass over a new failure because of an old
  // code.
  LastSocketError = 0;
  ServerErrorReceived = false;
  try {
    socket_.Connect();
  } catch (const platform::EAbort&) {
    // The error has already been shown when this arrives, so it must not be turned into a second
    // report.
    throw;
  } catch (const std::exception& e) {
    if (!socket_.Connected()) RaiseErrorClass("Connect", e.what(), ExceptClassOf<TQXConnectException>());
  }
  if (!socket_.Connected()) RaiseErrorClass("Connect", kCannotConnect, ExceptClassOf<TQXConnectException>());
  if (!socket_.Greet(hello_)) {
    // Has to come before the error is raised, since ClientErrorMsg does not return.
    DropConnection();
    ClientErrorMsg("Connect", kAccessForbidden);
  }
  Login();
}

void TQXClient::Login() {
  TQXMessageManager& m = analyser_.Manager();
  const std::string& title = platform::Application::Instance().Title();
  TQXNWLoginRequest request{title, SessionName, UserName, Password};
  m.BeginSend(Handle, qnmConnect, kPlainSubcode);
  m.WriteItems([&] { request.Write(m); });
  // Overwrites the request's password with null characters of the same length. This must follow
  // WriteItems, which still needs the text.
  request.Password.assign(request.Password.size(), '\0');
  // The true marks a login: a server error becomes a login exception, and a missing handle is
  // accepted on return, because the handle is only taken from the reply below.
  Transact(this, "Connect", true);
  ServerValues.clear();
  // A connection that greeted but did not log in cannot be greeted again:
  // every way out of here but success closes it.
  if (m.Handle() < 0) {
    DropConnection();
    RaiseError("Connect", kUndefinedClientHandle);
  }
  Handle = m.Handle();
  // Every new session gets a new number, by which ForgetStaleAgent recognizes handles left from an
  // earlier one.
  ++session_;
  TQXNWLoginReply reply;
  try {
    reply = TQXNWLoginReply::Read(analyser_, refusalValue_);
  } catch (...) {
    DropConnection();
    throw;
  }
  LoginResult = reply.Result;
  if (!reply.Accepted(refusalValue_)) {
    socket_.Close();
    RaiseError("Connect", kAccessForbidden);
  }
  ServerValues = std::move(reply.Values);
}

void TQXClient::Disconnect() {
  if (!HasHandle()) return;
  // With the socket already gone there is nobody to send the logout to, and the handle is simply
  // forgotten.
  if (socket_.Connected()) {
    TQXMessageManager& m = analyser_.Manager();
    m.BeginSend(Handle, qnmDisconnect, kPlainSubcode);
    Transact(this, "Disconnect", false);
    // Takes the handle the reply carries, which is why Transact does not compare it for a
    // disconnect.
    Handle = m.Handle();
    socket_.Close();
  } else {
    Handle = -1;
  }
  LoginResult = refusalValue_;
  LastSocketError = 0;
}

void TQXClient::ServerClosed() {
  // The server has ended the session and closes its side: there is nobody
  // left to log out from.
  DropConnection();
  LastSocketError = 0;
}

std::string TQXClient::ServerErrorText() {
  TQXMessageManager& m = analyser_.Manager();
  std::string text;
  for (int i = 0; i < m.ItemCount(); ++i) {
    if (i > 0) text += "\r\n";
    text += analyser_.ReadString();
  }
  // The search resumes at the place of the erasure, so markers in a row all go: "a!..!..b" becomes
  // "a!..b" and then "ab".
  for (auto p = text.find("!.."); p != std::string::npos; p = text.find("!..", p)) text.erase(p, 3);
  return text;
}

void TQXClient::AnswerCallback(std::uint8_t messageType) {
  TQXMessageManager& m = analyser_.Manager();
  // Saved because the answer is built in the same manager, and put back at the end so that it goes
  // to the object the callback named. For the same reason each case reads all its items before
  // BeginSend.
  std::int32_t target = m.GetTargetHandle();
  switch (messageType) {
    case qnmProgress: {
      std::int32_t step = analyser_.ReadInteger();
      // Stays false without a handler, so the server is told to go on.
      bool terminate = false;
      DoRPCUpdate(terminate, step);
      m.BeginSend(Handle, messageType, kPlainSubcode);
      analyser_.WriteBoolean(terminate);
      break;
    }
    case qnmConfirm: {
      std::string prompt = analyser_.ReadString();
      std::string argument = analyser_.ReadString();
      bool answer = ConfirmWarning(prompt, argument);
      m.BeginSend(Handle, messageType, kPlainSubcode);
      analyser_.WriteBoolean(answer);
      break;
    }
    case qnmDialog: {
      std::string text = analyser_.ReadString();
      std::string caption = analyser_.ReadString();
      std::int32_t flags = analyser_.ReadInteger();
      std::int32_t result = DoRPCDialog(text, caption, flags);
      m.BeginSend(Handle, messageType, kPlainSubcode);
      analyser_.WriteInteger(result);
      break;
    }
    // Of the types IsCallback lets through, only qnmProcedureError is left for this branch.
    default: {
      std::string text = analyser_.ReadString();
      std::int32_t code = analyser_.ReadInteger();
      std::int32_t result = DoRPCError(text, code);
      m.BeginSend(Handle, messageType, kPlainSubcode);
      analyser_.WriteInteger(result);
      break;
    }
  }
  m.SetTargetHandle(target);
}

// Expects a message already begun and filled in the analyser. Failures are raised, so a normal
// return means the exchange has ended.
void TQXClient::Transact(TQXObject* object, const char* operation, bool login) {
  TQXMessageManager& m = analyser_.Manager();
  if (!Connected()) {
    DropConnection();
    ClientErrorMsg(operation, kConnectionClosed);
  }
  m.PrepareHeader();
  m.SetTargetHandle(object ? object->Handle : -1);
  ++requests_;
  // Remembered now, because the reply overwrites the message in the manager.
  std::uint8_t sent = m.MessageType();
  std::uint8_t received = 0;
  for (;;) {
    bool exchanged = false;
    try {
      // The first pass sends the request and later passes send the answer AnswerCallback has just
      // built. Each received frame replaces what was sent.
      exchanged = socket_.SendFrame(analyser_.Buffer()) && socket_.ReceiveFrame(analyser_.Buffer());
      if (exchanged) m.BeginReceive();
    } catch (...) {
      // A reported socket error has closed already; a frame that cannot be
      // decoded leaves the stream unusable.
      DropConnection();
      throw;
    }
    // The second test catches a socket error whose handler dropped the session although the calls
    // themselves reported success.
    if (!exchanged || (LastSocketError != 0 && !HasHandle())) {
      DropConnection();
      ClientErrorMsg(operation, kConnectionClosed);
    }
    received = m.MessageType();
    if (IsCallback(received)) {
      try {
        AnswerCallback(received);
      } catch (...) {
        // The server waits for an answer that will not come.
        DropConnection();
        throw;
      }
      continue;
    }
    // This error ends the session. The text is read and the connection dropped first, as
    // ClientError does not return.
    if (received == qnmError) {
      std::string text;
      try {
        text = ServerErrorText();
      } catch (...) {
        DropConnection();
        throw;
      }
      DropConnection();
      ServerErrorReceived = true;
      ClientError(operation, text, login ? ExceptClassOf<TQXLoginException>() : ExceptClassOf<TQXException>());
    }
    // A soft error leaves the connection and handle in place, so further requests can follow. It
    // is raised directly and never takes the path that terminates the program.
    if (received == qnmSoftError) {
      std::string text = ServerErrorText();
      ServerErrorReceived = true;
      RaiseErrorClass(operation, text, ExceptClassOf<TQXSoftException>());
    }
    if (received == qnmClose) {
      ServerClosed();
      if (TerminateOnError) TerminateApplication();
      // Makes the test below raise an error even for a login, which would otherwise be allowed to
      // return without a handle.
      sent = qnmClose;
    }
    break;
  }
  if (!HasHandle()) {
    // Only the login's reply arrives before there is a handle; anything
    // else here is a session that ended on the way.
    if (sent == qnmClose || !login) ClientErrorMsg(operation, kConnectionClosed);
    return;
  }
  if (sent == qnmServerQuery) return;
  if (sent != qnmDisconnect && m.Handle() != Handle) RaiseError(operation, kUnexpectedManagerHandle);
  if (received == qnmAccepted) return;
  // An object still without a handle is being created; CreateAgent reads its new handle from the
  // reply, so there is nothing to compare.
  if (!object || !object->HasHandle()) return;
  // Freeing is exempt because the reply's handle is the object's new one, which FreeAgent stores.
  if (sent != qnmFreeAgent && m.GetTargetHandle() != object->Handle) RaiseError(operation, kUnexpectedObjectHandle);
  if (IsFinalReplyType(received)) return;
  DropConnection();
  ClientErrorMsg(operation, kConnectionClosed);
}

void TQXClient::CreateAgent(TQXObject& object, const std::string& agentClass) {
  // Without a connection the object just stays without an agent.
  if (!Connected()) return;
  CheckClientHandle("CreateAgent");
  TQXMessageManager& m = analyser_.Manager();
  m.BeginSend(Handle, qnmCreateAgent, kPlainSubcode);
  analyser_.WriteAnsiString(agentClass);
  Transact(&object, "CreateAgent", false);
  object.Handle = m.GetTargetHandle();
}

void TQXClient::FreeAgent(TQXObject& object) {
  if (object.Handle == -1 || !Connected()) return;
  try {
    CheckClientHandle("FreeAgent");
    TQXMessageManager& m = analyser_.Manager();
    m.BeginSend(Handle, qnmFreeAgent, kPlainSubcode);
    Transact(&object, "FreeAgent", false);
    object.Handle = m.GetTargetHandle();
  } catch (...) {
    // A failed release still forgets the handle, so the object does not try to free the same agent
    // again.
    object.Handle = -1;
    throw;
  }
}

bool TQXClient::BeginRequest(const char* operation, std::uint8_t messageType, std::uint16_t subcode) {
  // Being offline is an ordinary false, but a connection without a client handle raises an error.
  // After true, the caller adds its items and calls Transact.
  if (!Connected()) return false;
  CheckClientHandle(operation);
  analyser_.Manager().BeginSend(Handle, messageType, subcode);
  return true;
}

bool TQXClient::SendStringRequest(TQXObject& object, const char* operation, std::uint8_t messageType,
                                  std::uint16_t subcode, const std::string& text) {
  if (!BeginRequest(operation, messageType, subcode)) return false;
  analyser_.WriteAnsiString(text);
  Transact(&object, operation, false);
  // True means the exchange has finished and the reply is waiting in the analyser.
  return true;
}

bool TQXClient::SendBufferRequest(TQXObject& object, const char* operation, std::uint8_t messageType,
                                  std::uint16_t subcode, const void* data, std::int64_t size,
                                  std::uint8_t itemKind) {
  if (!BeginRequest(operation, messageType, subcode)) return false;
  analyser_.WriteRaw(itemKind, data, size);
  Transact(&object, operation, false);
  return true;
}

bool TQXClient::SendByteRequest(TQXObject& object, const char* operation, std::uint8_t messageType,
                                std::uint16_t subcode, bool value) {
  if (!BeginRequest(operation, messageType, subcode)) return false;
  analyser_.WriteBoolean(value);
  Transact(&object, operation, false);
  return true;
}

bool TQXClient::SendRequest(TQXObject& object, const char* operation, std::uint8_t messageType,
                            std::uint16_t subcode) {
  if (!BeginRequest(operation, messageType, subcode)) return false;
  Transact(&object, operation, false);
  return true;
}

bool CheckClientObject(const TQXObject& object, const char* operation, TQXClient* client, bool& guard,
                       bool localOnly) {
  // The guard keeps an error from being raised over and over: the first missing client or handle
  // sets it and raises, and later calls just return false until the caller clears it.
  if (guard) return false;
  // A local-only object may do without client and handle, so nothing is raised; the result only
  // tells whether its agent could be reached.
  if (localOnly) return client && client->Connected() && object.HasHandle();
  if (!client) {
    guard = true;
    object.RaiseError(operation, kUndefinedMessageClientManager);
  }
  if (!client->Connected()) return false;
  if (!object.HasHandle()) {
    guard = true;
    object.RaiseError(operation, kUndefinedObjectHandle);
  }
  guard = false;
  return true;
}

void ForgetStaleAgent(TQXObject& object, const TQXClient* client, std::uint64_t agentSession) {
  // A handle made in session 3 means nothing in session 4. It is dropped here without a message,
  // since the new session has no such agent to free.
  if (object.HasHandle() && client && client->Session() != agentSession) object.Handle = -1;
}

}  // namespace qx

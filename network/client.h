// TQXClient: the program's connection to the data server. It owns the
// client socket (greeting, frames, coding) and a message analyser, logs in,
// creates and frees server objects (agents) by class name, carries the
// requests of the remote database, table and field objects and the remote
// procedure calls, and answers the server's callbacks (progress,
// confirmation, dialog, procedure error) while it waits for a reply.
//
// Everything runs on the caller's thread: a request blocks until its final
// reply. The client has one message buffer, which holds the request, the
// server's callbacks, the answers and the final reply in turn, so a callback
// handler must not start another request on the same client.
//
// Error policy. A failure is either raised (TQXClientException and its
// descendants, TQXException, TQXSoftException) or, with TerminateOnError set
// in a program with an application object and not while designing, shown
// in the library's error box after which the application is asked to end.
// Either way the operation in progress stops there: under the terminate
// policy it ends with platform::EAbort, which the application's top level
// swallows (the remote calls answer False instead). No reply is ever read
// after a failed exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/object.h"
#include "foundation/utils.h"
#include "network/client_socket.h"
#include "network/message_manager.h"
#include "network/protocol.h"

namespace qx {

class TQXClientException : public TQXException {
 public:
  using TQXException::TQXException;
};
// The connection could not be made.
class TQXConnectException : public TQXClientException {
 public:
  using TQXClientException::TQXClientException;
};
// The server's error message during the login.
class TQXLoginException : public TQXClientException {
 public:
  using TQXClientException::TQXClientException;
};
// A Winsock error reported by its name.
class TQXSocketException : public TQXClientException {
 public:
  using TQXClientException::TQXClientException;
};

// The name of one of the Winsock codes the client reports ("WSAECONNRESET"),
// or nullptr for a code it only records.
const char* WinsockErrorName(int code);

class TQXClient : public TQXObject {
 public:
  using TRPCErrorEvent = std::function<int(const std::string& message, int code)>;
  using TRPCInitalizeEvent = std::function<void(int progressMax)>;
  using TRPCUpdateEvent = std::function<void(bool& terminate, int progressStep)>;
  using TRPCDialogEvent = std::function<int(const std::string& text, const std::string& caption, int flags)>;

  // The largest answer block a transfer accepts unless told otherwise.
  static constexpr std::int64_t kDefaultMaxTransferSize = 1LL << 30;
  static constexpr std::int32_t kDefaultTimeOut = 180000;

  TQXClient();
  ~TQXClient() override;
  TQXClient(const TQXClient&) = delete;
  TQXClient& operator=(const TQXClient&) = delete;

  // Greeting and login; nothing when already logged in.
  void Connect();
  // Logout and close; nothing without a client handle.
  void Disconnect();
  // Asks the server for an object of the named class; its handle goes to
  // object.Handle.
  void CreateAgent(TQXObject& object, const std::string& agentClass);
  // Asks the server to free the object's agent; object.Handle becomes the
  // handle the server answers (-1 when anything fails).
  void FreeAgent(TQXObject& object);
  // Sends the request prepared in the analyser (the object's handle goes
  // into its header) and serves the server's callbacks until the final
  // reply, which the caller then reads from the analyser.
  void Transact(TQXObject* object, const char* operation, bool login);

  // Requests of one item (or none): nothing unless Connected (false);
  // otherwise the client handle is checked, the request sent and its reply
  // left in the analyser (true).
  bool SendStringRequest(TQXObject& object, const char* operation, std::uint8_t messageType, std::uint16_t subcode,
                         const std::string& text);
  bool SendBufferRequest(TQXObject& object, const char* operation, std::uint8_t messageType, std::uint16_t subcode,
                         const void* data, std::int64_t size, std::uint8_t itemKind);
  bool SendByteRequest(TQXObject& object, const char* operation, std::uint8_t messageType, std::uint16_t subcode,
                       bool value);
  bool SendRequest(TQXObject& object, const char* operation, std::uint8_t messageType, std::uint16_t subcode);
  // Writes only the header (after the client-handle check); the caller adds
  // the items and calls Transact. False, with nothing written, unless
  // Connected.
  bool BeginRequest(const char* operation, std::uint8_t messageType, std::uint16_t subcode);
  // "Undefined client handle", always raised, when not logged in.
  void CheckClientHandle(const char* operation) const;

  // The error policy (see the head of this file); never returns.
  [[noreturn]] void ClientError(const char* operation, const std::string& message, TQXExceptClass exceptClass);
  [[noreturn]] void ClientErrorMsg(const char* operation, const std::string& message);
  // Closes the socket and forgets the login; LastSocketError stays.
  void DropConnection();
  // The socket's error and close events.
  void SocketError(int code);
  void SocketClosed();

  virtual void DoRPCInitalize(int progressMax);
  virtual void DoRPCUpdate(bool& terminate, int progressStep);
  virtual int DoRPCError(const std::string& message, int code);
  virtual int DoRPCDialog(const std::string& text, const std::string& caption, int flags);

  // Remote procedure calls. Each answers the server's success flag, or
  // False when the exchange failed under the terminate policy.
  // RemoteCall: value lists in and out (Results untouched on failure).
  bool RemoteCall(const std::string& module, const std::string& procedure, const TQXValues& params,
                  TQXValues& results, const std::string& qualifier = "");
  // RemoteCallBuffer: data/size carry the input block in (the call takes it
  // over and frees it once it is in the request) and the answer block out
  // (the caller frees it with FreeMemBlock); nullptr and 0 when False.
  bool RemoteCallBuffer(const std::string& module, const std::string& procedure, const TQXValues& params,
                        void*& data, std::int64_t& size, const std::string& qualifier = "");
  // RemoteCallTransfer: the same blocks moved in chunks of chunkSize bytes
  // with a progress step per chunk; OnRPCUpdate may cancel in either
  // direction, and a cancelled transfer answers False.
  bool RemoteCallTransfer(const std::string& module, const std::string& procedure, const TQXValues& params,
                          void*& data, std::int64_t& size, std::int64_t chunkSize,
                          const std::string& qualifier = "");

  // Forwarded to the socket; a changed address closes it.
  const std::string& ServerName() const { return socket_.RemoteHost(); }
  void SetServerName(const std::string& text) { socket_.SetRemoteHost(text); }
  const std::string& ServerPort() const { return socket_.RemotePort(); }
  void SetServerPort(const std::string& text) { socket_.SetRemotePort(text); }
  std::int32_t TimeOut() const { return socket_.Timeout; }
  void SetTimeOut(std::int32_t ms) { socket_.Timeout = ms; }
  std::int64_t LineSpeed() const { return socket_.LineSpeed; }
  void SetLineSpeed(std::int64_t bitsPerSecond) { socket_.LineSpeed = bitsPerSecond; }
  std::int64_t MaxFrameLength() const { return socket_.MaxFrameLength; }
  void SetMaxFrameLength(std::int64_t length) { socket_.MaxFrameLength = length; }
  TQXProxyType ProxyType() const { return socket_.ProxyType(); }
  void SetProxyType(TQXProxyType type) { socket_.SetProxyType(type); }
  const std::string& ProxyName() const { return socket_.ProxyHost(); }
  void SetProxyName(const std::string& text) { socket_.SetProxyHost(text); }
  const std::string& ProxyPort() const { return socket_.ProxyPort(); }
  void SetProxyPort(const std::string& text) { socket_.SetProxyPort(text); }
  const std::string& ProxyUser() const { return socket_.ProxyUser(); }
  void SetProxyUser(const std::string& text) { socket_.SetProxyUser(text); }
  const std::string& ProxyPassword() const { return socket_.ProxyPassword(); }
  void SetProxyPassword(const std::string& text) { socket_.SetProxyPassword(text); }
  bool ProxyAuthentication() const { return socket_.ProxyAuthentication(); }
  void SetProxyAuthentication(bool on) { socket_.SetProxyAuthentication(on); }

  bool SocketActive() const { return socket_.Active(); }
  bool SocketConnected() const { return socket_.Connected(); }
  bool Connected() const { return SocketActive() && SocketConnected(); }

  // The deployment settings shared with the server: the hello the greeting
  // sends and the login result by which the server refuses a login.
  // LoginResult holds the refusal value whenever the client is not logged
  // in.
  const TQXHello& Hello() const { return hello_; }
  void SetHello(const TQXHello& hello) { hello_ = hello; }
  // The refusal value is a 32-bit setting, sign-extended on the wire.
  std::int64_t RefusalValue() const { return refusalValue_; }
  void SetRefusalValue(std::int32_t value);

  TQXMessageAnalyser& Analyser() { return analyser_; }
  TQXClientSocket& Socket() { return socket_; }
  // Counts the logins: agent handles are numbered per session, so a handle
  // is only good in the session that gave it.
  std::uint64_t Session() const { return session_; }
  // The requests sent so far (each one round trip, callbacks aside).
  std::uint64_t Requests() const { return requests_; }

  std::string UserName;
  std::string Password;
  std::string SessionName;
  // The first Winsock error since the last Connect or Disconnect; 0 none.
  std::uint32_t LastSocketError = 0;
  bool Designing = false;
  std::int64_t LoginResult = 0;
  bool TerminateOnError = true;
  TQXValues ServerValues;
  bool ServerErrorReceived = false;
  // The largest answer block RemoteCallTransfer accepts from the server.
  std::int64_t MaxTransferSize = kDefaultMaxTransferSize;

  TRPCErrorEvent OnRPCError;
  TRPCInitalizeEvent OnRPCInitalize;
  TRPCUpdateEvent OnRPCUpdate;
  TRPCDialogEvent OnRPCDialog;

 private:
  bool TerminatePolicy() const;
  // Answers one server callback (progress, confirmation, dialog, procedure
  // error) in the message buffer.
  void AnswerCallback(std::uint8_t messageType);
  // The string items of an error message, joined by CR LF, without "!..".
  std::string ServerErrorText();
  // The server ended the session: closed here without a logout.
  void ServerClosed();
  void Login();
  // The sending and answer phases of a transfer.
  bool TransferAnswer(void*& data, std::int64_t& size);
  bool CancelRemoteTransfer(const std::string& module);
  // The transfer's last message: the module and whether it was cancelled.
  void SendTransferEnd(const std::string& module, bool cancel);

  TQXMessageAnalyser analyser_;
  TQXClientSocket socket_;
  TQXHello hello_{};
  std::int64_t refusalValue_ = 0;
  std::uint64_t session_ = 0;
  std::uint64_t requests_ = 0;
};

// The check a remote object runs before each request: False without a
// raise when the guard is set, when localOnly and not ready, or when the
// client is not connected; "Undefined message client-manager" (no client)
// and "Undefined object handle" (no agent) are raised through the object's
// own RaiseError after setting the guard, so that later checks answer False
// at once.
bool CheckClientObject(const TQXObject& object, const char* operation, TQXClient* client, bool& guard,
                       bool localOnly);

// A remote object's agent handle from a session that has ended names
// nothing, or another object, in the client's present session: it is
// forgotten (the handle becomes -1) instead of being sent.
void ForgetStaleAgent(TQXObject& object, const TQXClient* client, std::uint64_t agentSession);

}  // namespace qx

// The data client component: what a window places to reach the data server.
// It owns the network client (network/client.h), which connects, logs in,
// frames the requests and answers the server's callbacks, and adds what a
// form needs: published connection, proxy and login settings, a list of
// fail-over servers tried in order, connect and disconnect events, the
// timing of every remote call and remote calls that carry whole memory
// books.
//
// Credentials. The login and proxy user names and passwords are never
// built in and never written by the component stream: the program sets them
// from its deployment settings after the form is loaded. For the same reason
// a form read from a stream connects only once loading has ended, never
// halfway through its properties.
//
// Connecting is active only when it worked: after the fail-over loop the
// network client must be logged in with an open socket, or a connect error
// is raised and Active stays False.
//
// Communication errors follow the network client's policy: raised, or with
// TerminateOnError shown in the error box after which the application is
// asked to end (platform::EAbort then ends the operation silently). The
// component never ends the program itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_book.h"
#include "foundation/utils.h"
#include "network/client.h"
#include "platform/class_info.h"
#include "platform/datetime.h"

namespace qx::components {

using platform::TComponent;
using platform::TNotifyEvent;

class TQXCustomClient;

// What the database and table components offer the data client they use,
// so that a client leaving its owner can let go of them.
class TQXClientUser {
 public:
  virtual TQXCustomClient* GetClient() const = 0;
  virtual void SetClient(TQXCustomClient* client) = 0;
  // The client is going away: the user lets go of it whatever its state
  // (SetClient may refuse a change that a user chooses).
  virtual void ReleaseClient() { SetClient(nullptr); }

 protected:
  ~TQXClientUser() = default;
};

// The name and timing of the last remote call: the start time after Start,
// the elapsed time after Stop (a call that raises keeps its start time).
class TQXClientInfo : public TObject {
 public:
  explicit TQXClientInfo(TQXCustomClient* client) : client_(client) {}

  virtual void Start(const std::string& queryName);
  virtual void Stop();

  TQXCustomClient* Client() const { return client_; }
  const std::string& QueryName() const { return queryName_; }
  // A point in time after Start, a span (in days) after Stop.
  platform::TDateTime Time() const { return time_; }
  bool Running() const { return running_; }

 private:
  TQXCustomClient* client_;
  std::string queryName_;
  platform::TDateTime time_ = 0;
  bool running_ = false;
};

using TQXRPCClientErrorEvent = platform::TEvent<int(const std::string& psMessage, int pliCode)>;
using TQXRPCInitalizeEvent = platform::TEvent<void(int pliProgressMax)>;
using TQXRPCClientUpdateEvent = platform::TEvent<void(bool& rbTerminate, int pliProgressStep)>;
using TQXRPCClientDialogEvent =
    platform::TEvent<int(const std::string& psText, const std::string& psCaption, int pliFlags)>;

class TQXCustomClient : public TComponent {
 public:
  explicit TQXCustomClient(TComponent* owner = nullptr);
  ~TQXCustomClient() override;

  // The network client this component owns. The program gives it the
  // deployment settings the component does not publish (the hello and the
  // refusal value) and the remote database and table objects bind to it.
  TQXClient& NetClient() const { return *client_; }

  // True when a server name and port are both set, or Servers holds a line.
  bool HasServers() const;
  // With servers: logged in on an open socket; without: the wanted flag.
  bool Active() const;
  void SetActive(bool value);
  // Disconnects when not wanted, else connects when there are servers.
  virtual void UpdateActive(bool direct);
  // Nothing when active. Without direct and with Servers, tries the server
  // name and port, then every line of Servers ("host:port"), in order,
  // until one logs in; when none does, raises TQXConnectException with the
  // last failure's text. Otherwise connects to ServerName and ServerPort;
  // a failure propagates unchanged. At design time failures are swallowed.
  void Connect(bool direct = false);
  // Nothing unless active: logout and close, between the disconnect events.
  void Disconnect();

  const std::string& ServerName() const { return client_->ServerName(); }
  void SetServerName(const std::string& value);
  const std::string& ServerPort() const { return client_->ServerPort(); }
  void SetServerPort(const std::string& value);
  const std::vector<std::string>& Servers() const { return servers_; }
  void SetServers(const std::vector<std::string>& lines) { servers_ = lines; }

  // Changing any of these closes an open connection first.
  const std::string& UserName() const { return client_->UserName; }
  void SetUserName(const std::string& value);
  const std::string& Password() const { return client_->Password; }
  void SetPassword(const std::string& value);
  const std::string& SessionName() const { return client_->SessionName; }
  void SetSessionName(const std::string& value);
  TQXProxyType ProxyType() const { return client_->ProxyType(); }
  void SetProxyType(TQXProxyType value);
  bool ProxyAuthentication() const { return client_->ProxyAuthentication(); }
  void SetProxyAuthentication(bool value);
  const std::string& ProxyName() const { return client_->ProxyName(); }
  void SetProxyName(const std::string& value);
  const std::string& ProxyPort() const { return client_->ProxyPort(); }
  void SetProxyPort(const std::string& value);
  const std::string& ProxyUser() const { return client_->ProxyUser(); }
  void SetProxyUser(const std::string& value);
  const std::string& ProxyPassword() const { return client_->ProxyPassword(); }
  void SetProxyPassword(const std::string& value);

  std::int32_t TimeOut() const { return client_->TimeOut(); }
  void SetTimeOut(std::int32_t ms) { client_->SetTimeOut(ms); }
  std::int64_t LineSpeed() const { return client_->LineSpeed(); }
  void SetLineSpeed(std::int64_t bitsPerSecond) { client_->SetLineSpeed(bitsPerSecond); }
  bool TerminateOnError() const { return client_->TerminateOnError; }
  void SetTerminateOnError(bool value) { client_->TerminateOnError = value; }

  // The network client's state (see network/client.h).
  std::uint32_t SocketErrorCode() const { return client_->LastSocketError; }
  std::int64_t LoginResult() const { return client_->LoginResult; }
  bool ServerError() const { return client_->ServerErrorReceived; }

  // Remote calls: each is timed by ClientInfo and followed by
  // OnAfterQuery; one that raises skips both. The results are the network
  // client's.
  bool RemoteCall(const std::string& module, const std::string& procedure, const TQXValues& params,
                  TQXValues& results, const std::string& session = "");
  // The call takes the block over; on return it holds the answer block
  // (free it with FreeMemBlock), nullptr and 0 when none came.
  bool RemoteCallBuffer(const std::string& module, const std::string& procedure, const TQXValues& params,
                        void*& data, std::int64_t& size, const std::string& session = "");
  bool RemoteCallTransfer(const std::string& module, const std::string& procedure, const TQXValues& params,
                          void*& data, std::int64_t& size, std::int64_t chunkSize, const std::string& session = "");
  // Sends the input book's image (none without a book) and reads the answer
  // block into result (its sheets are replaced). An answer that is not a
  // whole book image raises the book reader's error; the blocks are freed
  // on every path.
  bool RemoteCallBook(const std::string& module, const std::string& procedure, const TQXValues& params,
                      TQXMemoryBook* result, const TQXMemoryBook* input, const std::string& session = "");

  TQXClientInfo& ClientInfo();

  void Loaded() override;
  void BeforeDestruction() override;
  void Notification(TComponent* component, platform::TOperation operation) override;

  TNotifyEvent OnBeforeConnect;
  TNotifyEvent OnAfterConnect;
  TNotifyEvent OnBeforeDisconnect;
  TNotifyEvent OnAfterDisconnect;
  TNotifyEvent OnAfterQuery;
  // Without a handler the network client's defaults apply (a message box
  // for OnRPCDialog).
  TQXRPCClientDialogEvent OnRPCDialog;
  TQXRPCClientErrorEvent OnRPCError;
  TQXRPCInitalizeEvent OnRPCInitalize;
  TQXRPCClientUpdateEvent OnRPCUpdate;

 protected:
  virtual std::unique_ptr<TQXClientInfo> CreateClientInfo();

 private:
  // Closes an open connection before a login or proxy setting changes.
  void Deactivate();
  // A changed login or proxy setting closes an open connection first, so
  // that the next connect uses it from the start; the same value keeps it.
  template <class T, class Apply>
  void ChangeSetting(const T& current, const T& value, Apply apply);
  template <class Call>
  bool Timed(const std::string& module, const std::string& procedure, Call call);
  // The connection attempt of one address; false with error set when it
  // raised or did not end logged in.
  bool TryConnect(std::string& error);

  std::unique_ptr<TQXClient> client_;
  std::vector<std::string> servers_;
  std::unique_ptr<TQXClientInfo> info_;
  bool wantActive_ = false;
};

class TQXComClient : public TQXCustomClient {
 public:
  using TQXCustomClient::TQXCustomClient;
  QX_PUBLISHED();
};

}  // namespace qx::components

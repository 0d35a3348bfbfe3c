// The socket objects every network connection goes through: TQXBaseSocket
// owns one handle and gives sends and receives with counters, waits with a
// time-out, an exact-length receive, options and notification events;
// TQXIPSocket adds IPv4 host and service texts and their resolution;
// TQXCustomIPClient adds the TCP connect and the orderly shutdown.
//
// The objects raise nothing themselves: a failed system call answers -1 (or
// false) after it has fired OnError with its Winsock code, and it is the
// error handler that may raise (the data client's does). The calls live in
// platform/sockets.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/object.h"
#include "platform/sockets.h"

namespace qx {

// Raised by the process-wide start-up and clean-up; the message names the
// call that failed.
class TQXSocketError : public TQXException {
 public:
  using TQXException::TQXException;
};

struct TQXSocketAddress {
  std::uint32_t address = 0;  // network byte order
  std::uint16_t port = 0;     // host order
};

class TQXBaseSocket : public platform::TObject {
 public:
  using TNotifyEvent = std::function<void(TQXBaseSocket& sender)>;
  using TErrorEvent = std::function<void(TQXBaseSocket& sender, int code)>;
  // Sees a block and may change the count the caller is told or that is sent.
  using TDataEvent = std::function<void(TQXBaseSocket& sender, void* buffer, int& count)>;

  // Address families (Winsock's numbering, by index) and socket types.
  static int FamilyValue(std::uint8_t index);
  static int SocketTypeValue(std::uint8_t index);
  static constexpr int kFamilyCount = 24;
  static constexpr int kSocketTypeCount = 5;

  TQXBaseSocket() = default;
  ~TQXBaseSocket() override;
  TQXBaseSocket(const TQXBaseSocket&) = delete;
  TQXBaseSocket& operator=(const TQXBaseSocket&) = delete;

  virtual void Open();
  virtual void Close();
  // Takes over a connected handle (one the listening side accepted) as this
  // socket's own; an open socket is closed first.
  void Attach(platform::TSocketHandle handle);
  // Answers result; a result of -1 first reports the thread's last socket
  // error through HandleError.
  virtual int Check(int result);
  virtual int SetOption(int level, int option, std::int32_t value);
  virtual std::int32_t GetOption(int level, int option);
  void SetNoDelay(bool on);

  // One send (after OnDataSend) and one receive (before OnDataReceived).
  int Send(const void* buffer, int count);
  int Receive(void* buffer, int size, int flags = 0);
  int Peek(void* buffer, int size);
  int GetBytesAvailable();
  // Exactly size bytes, waiting Timeout before each read; false on a
  // time-out, a closed connection or a connection error (the bytes read so
  // far stay in the buffer). Only EINTR and, on a non-blocking socket,
  // EWOULDBLOCK are retried (on a blocking one it is the time-out). A
  // short read takes whatever the connection has ready, up to
  // kReadAheadSize bytes, in one receive; what goes beyond size is kept for
  // the next ReceiveBuffer (Receive and Peek do not see it). So a small
  // frame costs one receive for its length and body together.
  bool ReceiveBuffer(void* buffer, std::int64_t size);
  static constexpr int kReadAheadSize = 64 * 1024;
  // Waits for the conditions asked for; false (flags untouched) when the
  // socket is not active; an exception from the error event is swallowed.
  bool Select(bool* readable, bool* writable, bool* failed, int timeoutMs);
  // Readable, not in error, and one byte can be peeked: a peer that closed is
  // readable but peeks nothing.
  bool WaitForData(int timeoutMs);
  // Bytes ReceiveBuffer has read ahead and not yet handed out.
  std::int64_t ReadAheadBytes() const { return readAheadEnd_ - readAheadStart_; }
  int GetSocketError() const { return platform::SocketLastError(); }

  // Resolution. ResolveHost answers dotted text ("0.0.0.0" for an empty
  // host, "" when it cannot be resolved); ResolvePort a port in host order (0
  // for an empty text) and raises the conversion error for a text that is
  // neither a service nor a number from 1 to 65535.
  static std::string ResolveHost(const std::string& host);
  static std::uint16_t ResolvePort(const std::string& service, const std::string& protocol = "");
  static TQXSocketAddress MakeAddress(const std::string& host, const std::string& port);

  bool Active() const { return active_; }
  platform::TSocketHandle Handle() const { return handle_; }

  std::uint8_t Mode = 0;  // 1: non-blocking once opened
  std::uint8_t Family = 0;
  std::uint16_t Protocol = 0;
  std::uint8_t SocketType = 0;
  std::int32_t Timeout = -1;  // milliseconds before each receive; -1 no limit
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  std::int64_t SendCalls = 0;
  std::int64_t ReceiveCalls = 0;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TErrorEvent OnError;
  TDataEvent OnDataReceived;
  TDataEvent OnDataSend;

 protected:
  virtual void DoDataReceived(void* buffer, int& count);
  virtual void DoDataSend(void* buffer, int& count);
  virtual void DoError(int code);
  virtual void HandleError();
  virtual void DoOpen();
  virtual void DoClose();

 private:
  // Hands out read-ahead bytes into p; answers how many.
  std::int64_t TakeReadAhead(std::uint8_t* p, std::int64_t size);
  // Readies one receive of ReceiveBuffer. A blocking socket waits in the
  // receive itself, Timeout being its receive time limit; a non-blocking
  // one (or a zero Timeout) polls first. False when nothing came in time.
  bool WaitToReceive();
  // That receive: on a blocking socket a receive that ran out of time is
  // a time-out, not an error the OnError event hears of.
  int ReceiveInTime(void* buffer, int size);

  bool active_ = false;
  platform::TSocketHandle handle_ = platform::kInvalidSocket;
  // Allocated at the first short read; [start, end) not yet handed out.
  std::unique_ptr<std::uint8_t[]> readAhead_;
  std::int64_t readAheadStart_ = 0;
  std::int64_t readAheadEnd_ = 0;
  // The receive time limit set on the handle (-1: none set yet).
  std::int32_t receiveTimeout_ = -1;
};

class TQXIPSocket : public TQXBaseSocket {
 public:
  TQXIPSocket();

  const std::string& LocalHost() const { return localHost_; }
  const std::string& LocalPort() const { return localPort_; }
  const std::string& RemoteHost() const { return remoteHost_; }
  const std::string& RemotePort() const { return remotePort_; }
  void SetLocalHost(const std::string& text) { SetAddressText(localHost_, text); }
  void SetLocalPort(const std::string& text) { SetAddressText(localPort_, text); }
  void SetRemoteHost(const std::string& text) { SetAddressText(remoteHost_, text); }
  void SetRemotePort(const std::string& text) { SetAddressText(remotePort_, text); }

 protected:
  // A new text closes the socket first.
  void SetAddressText(std::string& field, const std::string& text);
  virtual TQXSocketAddress GetLocalAddress();

 private:
  std::string localHost_;
  std::string localPort_;
  std::string remoteHost_;
  std::string remotePort_;
};

class TQXCustomIPClient : public TQXIPSocket {
 public:
  // The inherited open, then connect() when not yet connected.
  void Open() override;
  // Shutdown when connected, then the inherited close.
  void Close() override;
  bool Connect();
  void Disconnect() { Close(); }
  virtual bool IsOpen() const { return Active(); }
  bool Connected() const { return connected_; }

  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;

 protected:
  virtual void DoConnect();
  virtual void DoDisconnect();
  virtual TQXSocketAddress GetRemoteAddress();
  void SetConnected(bool on) { connected_ = on; }

 private:
  bool connected_ = false;
};

}  // namespace qx

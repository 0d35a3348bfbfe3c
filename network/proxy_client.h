// TQXProxyIPClient: the TCP client that reaches its target directly or
// through a proxy: SOCKS4, SOCKS4a, SOCKS5 (target as an IPv4 address or a
// host name, optionally with RFC 1929 user name and password) or an HTTP/1.0
// CONNECT tunnel with optional Basic authorisation. Opening connects to the
// proxy, runs the dialogue and counts as connected only when the proxy
// accepted; afterwards the socket carries the target's byte stream unchanged.
//
// Proxy dialogues are in network byte order. A request that would not fit
// the protocol's limits (user id, host name, user name and password, port
// range) is never sent cut short: the dialogue fails before sending.
// The proxy password is never part of an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "network/sockets.h"

namespace qx {

enum TQXProxyType : std::uint8_t {
  qptTransparent = 0,
  qptSOCKS4 = 1,
  qptSOCKS4a = 2,
  qptSOCKS5IPv4 = 3,
  qptSOCKS5Name = 4,
  qptHTTP = 5,
};

class TQXProxyIPClient : public TQXCustomIPClient {
 public:
  // The reply code before any answer was read.
  static constexpr std::uint8_t kNoReply = 255;
  // The HTTP reply header is read up to its blank line, at most this many
  // bytes; a proxy that sends more is refused.
  static constexpr int kMaxHttpReply = 8192;

  void Open() override;

  TQXProxyType ProxyType() const { return proxyType_; }
  const std::string& ProxyHost() const { return proxyHost_; }
  const std::string& ProxyPort() const { return proxyPort_; }
  const std::string& ProxyUser() const { return proxyUser_; }
  const std::string& ProxyPassword() const { return proxyPassword_; }
  bool ProxyAuthentication() const { return proxyAuthentication_; }
  bool Negotiated() const { return negotiated_; }
  std::uint8_t ReplyCode() const { return replyCode_; }

  void SetProxyType(TQXProxyType value);
  void SetProxyAuthentication(bool value);
  void SetProxyHost(const std::string& text) { SetProxyText(proxyHost_, text); }
  void SetProxyPort(const std::string& text) { SetProxyText(proxyPort_, text); }
  void SetProxyUser(const std::string& text) { SetProxyText(proxyUser_, text); }
  void SetProxyPassword(const std::string& text) { SetProxyText(proxyPassword_, text); }

 protected:
  TQXSocketAddress GetRemoteAddress() override;

 private:
  void SetProxyText(std::string& field, const std::string& text);
  bool SendAll(const std::string& bytes);
  void ConnectTransparent();
  void ConnectSOCKS4();
  void ConnectSOCKS5();
  std::optional<std::string> BuildSOCKS5Connect();
  void SendSOCKS5Connect(const std::string& request);
  void ConnectHTTP();

  TQXProxyType proxyType_ = qptTransparent;
  std::string proxyHost_;
  std::string proxyPort_;
  std::string proxyUser_;
  std::string proxyPassword_;
  bool proxyAuthentication_ = false;
  bool negotiated_ = false;
  std::uint8_t replyCode_ = kNoReply;
};

// The port of a SOCKS4a or SOCKS5 host-name request: the text read as a
// number (leniently, as the rest of the system reads numbers); nothing when
// it is outside 1 to 65535.
std::optional<std::uint16_t> ProxyTargetPort(const std::string& text);

}  // namespace qx

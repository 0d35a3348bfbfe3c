/*
 * Opens a connection to a target either directly or through a SOCKS4, SOCKS4a, SOCKS5 or HTTP
 * CONNECT proxy. Open clears the last outcome, lets the base class connect, then runs the
 * handshake for the proxy type. The handshakes send through SendAll, read with ReceiveBuffer and
 * report through negotiated_ and replyCode_; negotiated_ stays false until the proxy grants the
 * request. Open then turns that flag into the connected state. Changing the proxy type or the
 * authentication switch closes the connection, since a handshake holds only for the settings it
 * used.
 */
#include "network/proxy_client.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "foundation/base64.h"
#include "foundation/value_conversions.h"

namespace qx {

namespace {

constexpr std::uint8_t kSocks4Version = 4;
constexpr std::uint8_t kSocks5Version = 5;
constexpr std::uint8_t kCmdConnect = 1;
constexpr std::uint8_t kSocks4Granted = 90;
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodUserPassword = 2;
constexpr std::uint8_t kMethodRefused = 255;
constexpr std::uint8_t kAtypIPv4 = 1;
constexpr std::uint8_t kAtypDomain = 3;
constexpr std::uint8_t kAtypIPv6 = 4;
constexpr std::uint8_t kHttpOk = 200;

// The limits of requests built in one 256-byte buffer.
constexpr std::size_t kSocks4MaxUser = 247;
// Eight fixed bytes and two closing zeros surround the texts: 8 + 246 + 2 = 256. Plain SOCKS4 has
// one zero, hence 8 + 247 + 1.
constexpr std::size_t kSocks4aMaxUserAndHost = 246;
// The version and two length bytes take the other three: 3 + 253 = 256.
constexpr std::size_t kSocks5MaxUserAndPassword = 253;
constexpr std::size_t kSocks5MaxPart = 255;
// Version, command, reserved byte, address type, length and a two-byte port take 7 bytes: 7 + 249
// = 256.
constexpr std::size_t kSocks5MaxHost = 249;

// High byte first, whatever the host's byte order: port 1080 (0x0438) goes out as 04 38.
void PutPort(std::string& out, std::uint16_t port) {
  out.push_back(static_cast<char>(port >> 8));
  out.push_back(static_cast<char>(port & 0xFF));
}

// The value is already in network order, so its bytes are copied as they lie in memory; swapping
// them here would reverse the address.
void PutAddress(std::string& out, std::uint32_t networkOrderAddress) {
  out.append(reinterpret_cast<const char*>(&networkOrderAddress), 4);
}

bool HasByte(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// A text that goes into an HTTP request line or header must not be able to
// end the line and add headers of its own.
bool SafeHeaderText(const std::string& s) {
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
  // refused as control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return !s.empty();
}

// "HTTP/1.x 200" at the start of the status line, followed by a blank or the
// line's end.
bool StatusIsOk(const std::string& reply) {
  std::size_t eol = reply.find("\r\n");
  std::string line = reply.substr(0, eol);
  // "HTTP/1.0 200" is exactly 12 characters, so this length check also covers the fixed positions
  // read below.
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0) return false;
  if (!std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ') return false;
  if (line.compare(9, 3, "200") != 0) return false;
  // The character after the code must end it: "HTTP/1.1 200 OK" passes, "HTTP/1.1 2000" does not.
  return line.size() == 12 || line[12] == ' ';
}

}  // namespace

std::optional<std::uint16_t> ProxyTargetPort(const std::string& text) {
  std::int64_t n = ParseInt64(text);
  // Port 0 and anything above 65535 are refused before the cast, which would otherwise wrap 65536
  // to 0.
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

void TQXProxyIPClient::SetProxyType(TQXProxyType value) {
  if (value == proxyType_) return;
  Close();
  proxyType_ = value;
}

void TQXProxyIPClient::SetProxyAuthentication(bool value) {
  if (value == proxyAuthentication_) return;
  Close();
  proxyAuthentication_ = value;
}

void TQXProxyIPClient::SetProxyText(std::string& field, const std::string& text) {
  // In transparent mode the proxy texts play no part in the connection, so changing them leaves it
  // open.
  if (proxyType_ != qptTransparent && field != text) Close();
  field = text;
}

// With a proxy set, the address to connect to is the proxy's; the target's host and port travel
// inside the handshake request instead.
TQXSocketAddress TQXProxyIPClient::GetRemoteAddress() {
  if (proxyType_ == qptTransparent) return TQXCustomIPClient::GetRemoteAddress();
  return MakeAddress(proxyHost_, proxyPort_);
}

void TQXProxyIPClient::Open() {
  replyCode_ = kNoReply;
  negotiated_ = false;
  TQXCustomIPClient::Open();
  if (!Connected()) return;
  switch (proxyType_) {
    case qptSOCKS4:
    case qptSOCKS4a: ConnectSOCKS4(); break;
    case qptSOCKS5IPv4:
    case qptSOCKS5Name: ConnectSOCKS5(); break;
    case qptHTTP: ConnectHTTP(); break;
    case qptTransparent:
    default: ConnectTransparent(); break;
  }
  // Both conditions count: the proxy must have granted the request, and the socket must still be
  // active after the handshake.
  SetConnected(negotiated_ && Active());
}

bool TQXProxyIPClient::SendAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Send may take only part of the bytes, so each round continues from what has already gone.
    int sent = Send(bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (sent <= 0 || !Active()) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

void TQXProxyIPClient::ConnectTransparent() { negotiated_ = true; }

void TQXProxyIPClient::ConnectSOCKS4() {
  const bool socks4a = proxyType_ == qptSOCKS4a;
  const std::string user = proxyAuthentication_ ? proxyUser_ : std::string();
  // A zero byte would end the user id or host name early and make the
  // request name someone else.
  if (HasByte(user, '\0') || (socks4a && HasByte(RemoteHost(), '\0'))) return;
  if (socks4a ? user.size() + RemoteHost().size() > kSocks4aMaxUserAndHost : user.size() > kSocks4MaxUser) return;

  std::string request;
  request.push_back(static_cast<char>(kSocks4Version));
  request.push_back(static_cast<char>(kCmdConnect));
  if (socks4a) {
    auto port = ProxyTargetPort(RemotePort());
    if (!port) return;
    PutPort(request, *port);
    // In SOCKS4a an address of the form 0.0.0.x with x not zero tells the proxy to resolve the
    // host name that follows the user id.
    PutAddress(request, platform::ParseIPv4Address("0.0.0.1"));
  } else {
    std::uint16_t port = ResolvePort(RemotePort());
    // Plain SOCKS4 carries only an IPv4 address, so the name is resolved on this side.
    std::uint32_t address = platform::ParseIPv4Address(ResolveHost(RemoteHost()));
    if (port == 0 || address == platform::kInaddrNone) return;
    PutPort(request, port);
    PutAddress(request, address);
  }
  request += user;
  request.push_back('\0');
  if (socks4a) {
    request += RemoteHost();
    request.push_back('\0');
  }
  if (!SendAll(request)) return;
  std::uint8_t reply[8];
  if (!ReceiveBuffer(reply, sizeof reply)) return;
  // The second reply byte is the result code, and 90 means granted; the port and address after it
  // are read but not used.
  replyCode_ = reply[1];
  negotiated_ = replyCode_ == kSocks4Granted;
}

void TQXProxyIPClient::ConnectSOCKS5() {
  if (proxyAuthentication_ && (proxyUser_.size() > kSocks5MaxPart || proxyPassword_.size() > kSocks5MaxPart ||
                               proxyUser_.size() + proxyPassword_.size() > kSocks5MaxUserAndPassword)) {
    return;
  }
  // The connect request is checked before the greeting, so that a target
  // the protocol cannot carry sends nothing at all.
  std::optional<std::string> connectRequest = BuildSOCKS5Connect();
  if (!connectRequest) return;
  std::string greeting;
  greeting.push_back(static_cast<char>(kSocks5Version));
  // One method is offered, so the list length is 1.
  greeting.push_back(1);
  greeting.push_back(static_cast<char>(proxyAuthentication_ ? kMethodUserPassword : kMethodNone));
  if (!SendAll(greeting)) return;
  std::uint8_t reply[2];
  if (!ReceiveBuffer(reply, sizeof reply)) return;
  if (reply[1] == kMethodRefused) {
    Close();
    return;
  }
  if (reply[1] == kMethodUserPassword) {
    if (proxyUser_.size() > kSocks5MaxPart || proxyPassword_.size() > kSocks5MaxPart) {
      Close();
      return;
    }
    std::string auth;
    // This is the version of the user and password exchange, which is numbered separately from
    // SOCKS5 itself.
    auth.push_back(1);
    auth.push_back(static_cast<char>(proxyUser_.size()));
    auth += proxyUser_;
    auth.push_back(static_cast<char>(proxyPassword_.size()));
    auth += proxyPassword_;
    if (!SendAll(auth)) return;
    if (!ReceiveBuffer(reply, sizeof reply)) return;
    // Zero is the only status that means the login was accepted.
    if (reply[1] != 0) {
      Close();
      return;
    }
  }
  SendSOCKS5Connect(*connectRequest);
}

// Returns nullopt when the target cannot be expressed. With qptSOCKS5Name the proxy resolves the
// name; otherwise the request holds an IPv4 address found here.
std::optional<std::string> TQXProxyIPClient::BuildSOCKS5Connect() {
  std::string request;
  request.push_back(static_cast<char>(kSocks5Version));
  request.push_back(static_cast<char>(kCmdConnect));
  request.push_back(0);
  if (proxyType_ == qptSOCKS5Name) {
    auto port = ProxyTargetPort(RemotePort());
    if (RemoteHost().size() > kSocks5MaxHost || !port) return std::nullopt;
    request.push_back(static_cast<char>(kAtypDomain));
    request.push_back(static_cast<char>(RemoteHost().size()));
    request += RemoteHost();
    PutPort(request, *port);
  } else {
    TQXSocketAddress target = MakeAddress(RemoteHost(), RemotePort());
    if (target.address == platform::kInaddrNone || target.port == 0) return std::nullopt;
    request.push_back(static_cast<char>(kAtypIPv4));
    PutAddress(request, target.address);
    PutPort(request, target.port);
  }
  return request;
}

void TQXProxyIPClient::SendSOCKS5Connect(const std::string& request) {
  if (!SendAll(request)) return;
  std::uint8_t reply[4];
  if (!ReceiveBuffer(reply, sizeof reply)) return;
  if (reply[0] != kSocks5Version) {
    Close();
    return;
  }
  replyCode_ = reply[1];
  negotiated_ = replyCode_ == 0;
  if (!negotiated_) return;
  // The bound address and port: read and dropped, so that none of their
  // bytes is taken for the target's first bytes.
  std::uint8_t rest[257];
  // An IPv4 address and port take 4 + 2 bytes; IPv6 takes 16 + 2. A domain takes its length byte's
  // value plus 2, at most 257, which is the size of rest.
  std::int64_t restLength = 6;
  if (reply[3] == kAtypDomain) {
    std::uint8_t length = 0;
    if (!ReceiveBuffer(&length, 1)) return;
    restLength = length + 2;
  } else if (reply[3] == kAtypIPv6) {
    restLength = 18;
  }
  ReceiveBuffer(rest, restLength);
}

void TQXProxyIPClient::ConnectHTTP() {
  const std::string target = RemoteHost() + ":" + RemotePort();
  if (!SafeHeaderText(RemoteHost()) || !SafeHeaderText(RemotePort())) return;
  std::string request = "CONNECT " + target + " HTTP/1.0\r\n";
  request += "Host: " + target + "\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  if (proxyAuthentication_) {
    request += "Proxy-Authorization: Basic " + EncodeBase64Line(proxyUser_ + ":" + proxyPassword_) + "\r\n";
  }
  request += "\r\n";
  if (!SendAll(request)) return;
  // The reply's header block, taken byte by byte up to its blank line so
  // that the first bytes of the tunnel stay in the socket for the greeting.
  std::string reply;
  // The size test comes first because size() - 4 would wrap around on a shorter reply.
  while (reply.size() < 4 || reply.compare(reply.size() - 4, 4, "\r\n\r\n") != 0) {
    // The cap stops a proxy that never sends the blank line from growing the reply without end.
    if (reply.size() >= static_cast<std::size_t>(kMaxHttpReply)) return;
    char c = 0;
    if (!ReceiveBuffer(&c, 1)) return;
    reply.push_back(c);
  }
  if (!StatusIsOk(reply)) return;
  // Set only on success, so after a refused CONNECT replyCode_ still holds kNoReply.
  replyCode_ = kHttpOk;
  negotiated_ = true;
}

}  // namespace qx

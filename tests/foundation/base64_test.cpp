/*
 * Checks the two Base64 encoders against fixed strings and against Python's binascii, run as a
 * child process. Raw bytes travel to Python and back as hex, so CR, LF and zero bytes survive the
 * command line and are compared exactly.
 */
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.h"

namespace qx {
namespace {

std::string Hex(const std::string& s) {
  std::string r;
  // Two hex digits and the terminating zero.
  char two[3];
  // The unsigned type matters: a negative char would be widened by the call and print as ffffffxx.
  for (unsigned char c : s) {
    std::snprintf(two, sizeof two, "%02x", c);
    r += two;
  }
  return r;
}

// binascii's base64 of the same bytes, cut into MIME lines of 76
// characters, each (the last too, when full) ending with CR LF.
std::string PythonMime(const std::string& bytes) {
  std::string script =
      "import binascii,sys; b=bytes.fromhex(sys.argv[1]); s=binascii.b2a_base64(b, newline=False).decode(); "
      "print(''.join(s[i:i+76]+('\\r\\n' if len(s[i:i+76])==76 else '') for i in range(0, len(s), 76)).encode().hex())";
  // An empty argument is quoted so that sys.argv[1] still exists.
  std::string cmd = std::string(QX_PYTHON3) + " -c \"" + script + "\" " + (bytes.empty() ? "''" : Hex(bytes));
  std::string out = test::RunCommand(cmd).Output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(Base64, KnownValues) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("abc"), "YWJj");
  EXPECT_EQ(EncodeBase64(std::string(1, '\0')), "AA==");
  EXPECT_EQ(EncodeBase64("ab"), "YWI=");
  // 57 bytes are 19 groups of three, so 76 characters: one full line, and with its CR LF 78.
  std::string line57(57, 'x');
  std::string encoded = EncodeBase64(line57);
  ASSERT_EQ(encoded.size(), 78u);
  EXPECT_EQ(encoded.substr(76), "\r\n");
  EXPECT_EQ(EncodeBase64(std::string(58, 'x')).substr(76, 2), "\r\n");
}

TEST(Base64, MatchesBinascii) {
  // The sizes surround one full line (57) and include two full lines (114).
  for (std::size_t n : {1u, 2u, 3u, 55u, 56u, 57u, 58u, 114u, 200u}) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    EXPECT_EQ(Hex(EncodeBase64(bytes)), PythonMime(bytes)) << n;
  }
}

TEST(Base64, SingleLineForHeaders) {
  // A long user:password stays on one header line.
  std::string credentials = std::string(60, 'u') + ":" + std::string(60, 'p');
  std::string line = EncodeBase64Line(credentials);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // 121 bytes need 41 groups, so 164 characters.
  EXPECT_EQ(line.size(), 164u);
  std::string mime = EncodeBase64(credentials);
  std::string joined;
  for (char c : mime)
    if (c != '\r' && c != '\n') joined += c;
  EXPECT_EQ(joined, line);
  EXPECT_EQ(mime.substr(76, 2), "\r\n");
  EXPECT_EQ(EncodeBase64Line("user:pass"), "dXNlcjpwYXNz");
}

}  // namespace
}  // namespace qx

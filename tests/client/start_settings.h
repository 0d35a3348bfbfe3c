// What the client's start-up tests write into its settings: the local
// database's password and the two order servers.
#pragma once

namespace qx::test {

inline constexpr const char* kPassword = "Loc4l-DB-pa55";
inline constexpr const char* kFirstHost = "orders1.example.net";
inline constexpr const char* kSecondHost = "orders2.example.net";

}  // namespace qx::test

// Opening a web or mail link with the user's default program, for every
// window of the client.
#pragma once

#include <string>

namespace qx::client {

// The code the opener answers when no program is registered for the link.
inline constexpr int kShellNoAssociation = 31;

// Opens document (ANSI) through platform::ShellOpen, which takes only
// http, https and mailto addresses and hands the address to the desktop's
// opener as one argument. When the opener fails, a message box shows
// errorPrefix, ": ошибка " and the code. An address that is no such link
// (a file, a command, an address with blanks or quotes) opens nothing and
// shows nothing: it came from outside (the server, the version block) and
// there is nothing the user could do about it. Answers whether it opened.
bool OpenWithShell(const std::string& document, const std::string& errorPrefix);

}  // namespace qx::client

/*
 * Opens a checked address through the desktop and, when that fails, tells the user in a message
 * box before answering false.
 */
#include "client/open_with_shell.h"

#include <cstdio>

#include "client/window_texts.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"

namespace qx::client {

bool OpenWithShell(const std::string& document, const std::string& errorPrefix) {
  if (!platform::IsOpenableAddress(document)) return false;
  if (platform::ShellOpen(document)) return true;
  // The code is formatted separately as UTF-8, then converted, since errorPrefix is already ANSI.
  char code[32];
  std::snprintf(code, sizeof code, texts::kShellErrorFormat, kShellNoAssociation);
  auto& app = platform::TApplication::Instance();
  app.MessageBox(errorPrefix + platform::Utf8ToAnsi(code), app.Title(), platform::MB_OK | platform::MB_ICONERROR);
  return false;
}

}  // namespace qx::client

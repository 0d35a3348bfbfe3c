/*
 * Answers message boxes, either through the installed handler or, without one, by printing to
 * stderr and choosing a declining answer. The scripted handler takes its answers from a queue and
 * falls back on the default button.
 */
#include "platform/application.h"

#include <cstdio>

#include "platform/codepage.h"

namespace qx::platform {

int DefaultButton(unsigned flags) {
  // The default-button flag lies outside MB_BUTTONMASK, so both parts are read separately: 0x104
  // is MB_YESNO with the second button, giving IDNO.
  bool second = (flags & MB_DEFBUTTON2) != 0;
  switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

int ScriptedMessageBoxes::Show(const std::string& text, const std::string& caption, unsigned flags) {
  int answer = DefaultButton(flags);
  if (!answers_.empty()) {
    // A queued answer is used as it is, even if the box has no such button.
    answer = answers_.front();
    answers_.pop_front();
  }
  shown_.push_back({text, caption, flags, answer});
  return answer;
}

Application& Application::Instance() {
  static Application app;
  return app;
}

int Application::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (handler_) return handler_->Show(text, caption, flags);
  // No user to ask: report on stderr and refuse anything that would retry.
  std::string shown = text;
  for (auto& c : shown)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "[%s] %s\n", AnsiToUtf8(caption).c_str(), AnsiToUtf8(shown).c_str());
  // These answers differ from DefaultButton: MB_RETRYCANCEL gives IDCANCEL here but IDRETRY there.
  switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}

}  // namespace qx::platform

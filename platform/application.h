// The application object as the library sees it: its title, message boxes,
// message processing and termination. The GUI layer installs a Qt-backed
// message-box handler; tests install ScriptedMessageBoxes, which records every
// box and answers from a queue. Without any handler boxes go to stderr and
// answer with their default button.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qx::platform {

// Message-box flags and answers, with the values Windows programs use, so
// stored flag words and callers' constants keep their meaning.
enum : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_ABORTRETRYIGNORE = 0x02,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_RETRYCANCEL = 0x05,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_BUTTONMASK = 0x0F,
  MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// One shown box: texts are ANSI.
struct MessageBoxRecord {
  std::string Text;
  std::string Caption;
  unsigned Flags = 0;
  int Answer = 0;
};

class MessageBoxHandler {
 public:
  virtual ~MessageBoxHandler() = default;
  virtual int Show(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Test handler: records boxes, answers from a queue (the default button when
// the queue is empty).
class ScriptedMessageBoxes : public MessageBoxHandler {
 public:
  int Show(const std::string& text, const std::string& caption, unsigned flags) override;
  void Answer(int button) { answers_.push_back(button); }
  const std::vector<MessageBoxRecord>& Shown() const { return shown_; }
  void Clear() { shown_.clear(); answers_.clear(); }

 private:
  std::deque<int> answers_;
  std::vector<MessageBoxRecord> shown_;
};

// The button a box answers with when nobody chooses.
int DefaultButton(unsigned flags);

class Application {
 public:
  static Application& Instance();

  // A GUI program always has an application object; library-only programs
  // and most tests do not, and error texts then carry no title line.
  bool Exists() const { return exists_; }
  void SetExists(bool exists) { exists_ = exists; }
  const std::string& Title() const { return title_; }  // ANSI
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Installs a handler (not owned); nullptr restores the stderr fallback.
  void SetMessageBoxHandler(MessageBoxHandler* handler) { handler_ = handler; }
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

  // Message processing hook the GUI layer installs; empty by default.
  void SetProcessMessages(std::function<void()> fn) { processMessages_ = std::move(fn); }
  void ProcessMessages() {
    if (processMessages_) processMessages_();
  }

  // Termination is a request: the message loop ends when it next runs.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  void ResetTerminated() { terminated_ = false; }

 private:
  bool exists_ = false;
  bool terminated_ = false;
  std::string title_;
  MessageBoxHandler* handler_ = nullptr;
  std::function<void()> processMessages_;
};

}  // namespace qx::platform

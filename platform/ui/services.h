// The desktop services the forms use, each behind an interface with the
// toolkit's implementation and a scripted one for tests: the clipboard,
// timers (with a clock tests advance), opening web and mail links, screen
// metrics, the keyboard state and the program's version block.
//
// A service in use is the one installed last; without one installed the
// toolkit's is used. Tests install their fakes through the Set* functions
// (nullptr puts the toolkit's back).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/components.h"
#include "platform/ui/types.h"

namespace qx::platform {

// ---------------------------------------------------------------------------
// Clipboard: the text the system holds, as UTF-16; ANSI and OEM views are
// conversions in the process's code pages.

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  virtual bool HasText() const = 0;
  virtual std::u16string Text() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
};

class TClipboard {
 public:
  explicit TClipboard(IClipboard& store) : store_(store) {}
  bool HasText() const { return store_.HasText(); }
  // ANSI: characters the code page cannot hold become "?".
  std::string AsText() const;
  void SetAsText(const std::string& ansi);
  std::u16string AsUnicodeText() const { return store_.Text(); }
  void SetAsUnicodeText(const std::u16string& text) { store_.SetText(text); }
  // OEM (the code page paired with the ANSI one).
  std::string AsOemText() const;
  void SetAsOemText(const std::string& oem);
  void Clear() { store_.SetText(std::u16string()); }

 private:
  IClipboard& store_;
};

TClipboard Clipboard();
void SetClipboardService(IClipboard* clipboard);

// A clipboard of the process's own, for tests.
class TMemoryClipboard : public IClipboard {
 public:
  bool HasText() const override { return has_; }
  std::u16string Text() const override { return text_; }
  void SetText(const std::u16string& text) override {
    text_ = text;
    has_ = !text.empty();
  }

 private:
  std::u16string text_;
  bool has_ = false;
};

// ---------------------------------------------------------------------------
// Timers

class ITimerService {
 public:
  virtual ~ITimerService() = default;
  // Calls fire every intervalMs milliseconds until stopped; answers the
  // timer's number (never 0).
  virtual int Start(int intervalMs, std::function<void()> fire) = 0;
  virtual void Stop(int id) = 0;
  // Waits that long without handling any message or timer (a short
  // visible pause, such as a button shown pressed).
  virtual void Pause(int milliseconds);
};

void SetTimerService(ITimerService* service);
ITimerService& TimerService();

// A clock that moves only when a test advances it; due timers fire in time
// order (those due at the same moment in the order they were started).
class TFakeClock : public ITimerService {
 public:
  int Start(int intervalMs, std::function<void()> fire) override;
  void Stop(int id) override;
  // Moves the clock on without firing anything: what fell due fires at the
  // next Advance.
  void Pause(int milliseconds) override;
  // Moves the clock on, firing what falls due on the way.
  void Advance(int milliseconds);
  std::int64_t Now() const { return now_; }
  int ActiveCount() const { return static_cast<int>(timers_.size()); }

 private:
  struct Timer {
    int interval;
    std::int64_t due;
    std::function<void()> fire;
  };
  std::map<int, Timer> timers_;
  std::int64_t now_ = 0;
  int nextId_ = 1;
};

// A timer component: OnTimer every Interval milliseconds while Enabled and
// the interval is above 0 and a handler is assigned.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner = nullptr);
  ~TTimer() override;
  void BeforeDestruction() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  void SetOnTimer(TNotifyEvent handler);
  const TNotifyEvent& OnTimer() const { return onTimer_; }

  void Loaded() override;
  QX_PUBLISHED();

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  bool enabled_ = true;
  int interval_ = 1000;
  TNotifyEvent onTimer_;
  int id_ = 0;
  ITimerService* service_ = nullptr;
};

// ---------------------------------------------------------------------------
// Opening links with the user's default program.

class IShell {
 public:
  virtual ~IShell() = default;
  // Hands the address, as one argument, to the desktop's opener.
  virtual bool Open(const std::string& address) = 0;
};

void SetShellService(IShell* shell);

// Opens an http, https or mailto address (ANSI) with the default program;
// any other address, or one with spaces, quotes or control characters, is
// refused (false) and nothing is started.
bool ShellOpen(const std::string& address);
// Whether ShellOpen accepts the address.
bool IsOpenableAddress(const std::string& address);

class TRecordingShell : public IShell {
 public:
  bool Open(const std::string& address) override {
    opened.push_back(address);
    return true;
  }
  std::vector<std::string> opened;
};

// ---------------------------------------------------------------------------
// The system's warning sound.

void WarningSound();
// How many warning sounds the process asked for (what tests can see).
std::uint64_t WarningSoundsPlayed();

// ---------------------------------------------------------------------------
// Screen metrics and the keyboard.

// The system metric of that index (SM_* in platform/ui/types.h): sizes of
// the standard elements at 96 pixels per inch, and the screen's size.
int GetSystemMetrics(int index);
// The window rectangle around a client rectangle for a control's border
// style: a single border is a sunken client edge, two pixels on each side.
TRect AdjustWindowRectFor(const TRect& client, TBorderStyle style);

class IKeyboardState {
 public:
  virtual ~IKeyboardState() = default;
  virtual bool IsDown(std::uint16_t virtualKey) const = 0;
};
void SetKeyboardStateService(IKeyboardState* keyboard);
// Whether the key (VK_SHIFT, VK_CONTROL, VK_MENU, mouse buttons) is down.
bool IsKeyDown(std::uint16_t virtualKey);
// The modifier keys down now.
TShiftState KeyboardShiftState();

class TScriptedKeyboard : public IKeyboardState {
 public:
  bool IsDown(std::uint16_t virtualKey) const override;
  void Press(std::uint16_t virtualKey) { down_.push_back(virtualKey); }
  void ReleaseAll() { down_.clear(); }

 private:
  std::vector<std::uint16_t> down_;
};

// ---------------------------------------------------------------------------
// The program's version block, compiled in.

// The fixed numbers and the string values ("ProductName",
// "OriginalFilename", "LegalCopyright", "EMail", "Site", ...) are the
// deployment's, set when the program is built (QX_VERSION and
// QX_VERSION_VALUES in CMake).
struct TVersionBlock {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
  std::map<std::string, std::string> Values;  // ANSI
  // The value of a key (case-sensitive); empty when missing.
  std::string Value(const std::string& key) const;
  // The first parts numbers (1 to 4) joined by separator; empty for parts
  // of 0 or less.
  std::string FileVersion(int parts = 4, const std::string& separator = ".") const;
};

const TVersionBlock& ProgramVersion();

}  // namespace qx::platform

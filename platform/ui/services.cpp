/*
 * Gives the program its clipboard, timers, address opener, keyboard state, system metrics and
 * version data, mostly on top of Qt. Clipboard, timers, opener and keyboard sit behind interfaces:
 * a global pointer names a replacement, and while it is null a function-local Qt implementation
 * answers. The pointers are never deleted here, so a replacement must outlive its use or be reset
 * to null first. TTimer draws on the timer service, while TFakeClock is a timer service whose time
 * moves only when told to. Addresses are checked before they reach an opener, and the version
 * block is parsed once from build macros.
 */
#include "platform/ui/services.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "version_block.h"

namespace qx::platform {

namespace {

// Qt's clipboard needs the application object, so each call goes through Initialize first.
class QtClipboard : public IClipboard {
 public:
  bool HasText() const override {
    TApplication::Instance().Initialize();
    return !QGuiApplication::clipboard()->text().isEmpty();
  }
  std::u16string Text() const override {
    TApplication::Instance().Initialize();
    QString t = QGuiApplication::clipboard()->text();
    // The length is passed explicitly, so a zero character inside the text does not cut it short.
    return std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size()));
  }
  void SetText(const std::u16string& text) override {
    TApplication::Instance().Initialize();
    QGuiApplication::clipboard()->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  }
};

IClipboard* g_clipboard = nullptr;

IClipboard& ClipboardStore() {
  static QtClipboard toolkit;
  return g_clipboard ? *g_clipboard : toolkit;
}

}  // namespace

std::string TClipboard::AsText() const { return WideToAnsi(store_.Text()); }
void TClipboard::SetAsText(const std::string& ansi) { store_.SetText(AnsiToWide(ansi)); }
// OEM text passes through the ANSI form in both directions, so AsText and SetAsText remain the one
// route to the store.
std::string TClipboard::AsOemText() const { return AnsiToOem(AsText()); }
void TClipboard::SetAsOemText(const std::string& oem) { SetAsText(OemToAnsi(oem)); }

TClipboard Clipboard() { return TClipboard(ClipboardStore()); }
void SetClipboardService(IClipboard* clipboard) { g_clipboard = clipboard; }

// ---------------------------------------------------------------------------

namespace {

// Owns its running QTimers by number. Numbers start at 1, which leaves 0 free for TTimer to mean
// that nothing is running.
class QtTimers : public ITimerService {
 public:
  int Start(int intervalMs, std::function<void()> fire) override {
    TApplication::Instance().Initialize();
    int id = nextId_++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(intervalMs);
    // The timer is also the connection's context object, so the connection ends with it. Guarded
    // keeps an exception from the handler out of Qt's event loop.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [fire] { Guarded(fire); });
    timer->start();
    timers_[id] = std::move(timer);
    return id;
  }
  void Stop(int id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    // The timer may be the one firing now: it goes once its signal is over.
    it->second.release()->deleteLater();
    // The pointer was released above, so erasing the entry deletes nothing a second time.
    timers_.erase(it);
  }

 private:
  std::map<int, std::unique_ptr<QTimer>> timers_;
  int nextId_ = 1;
};

ITimerService* g_timers = nullptr;

}  // namespace

void SetTimerService(ITimerService* service) { g_timers = service; }

// Blocks the calling thread, so Qt timers on that thread do not fire meanwhile.
void ITimerService::Pause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Moves the time without firing anything; timers that fell due in between run in the next Advance.
void TFakeClock::Pause(int milliseconds) { now_ += std::max(0, milliseconds); }

ITimerService& TimerService() {
  static QtTimers* toolkit = new QtTimers();  // its timers may outlive static destruction order
  return g_timers ? *g_timers : *toolkit;
}

int TFakeClock::Start(int intervalMs, std::function<void()> fire) {
  int id = nextId_++;
  // An interval of at least 1 is what lets Advance finish: with 0 the due time would never pass
  // the target.
  timers_[id] = Timer{std::max(1, intervalMs), now_ + std::max(1, intervalMs), std::move(fire)};
  return id;
}

void TFakeClock::Stop(int id) { timers_.erase(id); }

// Fires what falls due up to the target, in order of time. A timer of 10 started at 0 fires at 10
// and 20 under Advance(25); the clock then stands at 25 and the next due time is 30.
void TFakeClock::Advance(int milliseconds) {
  std::int64_t target = now_ + std::max(0, milliseconds);
  for (;;) {
    // The earliest due timer (the lowest number among equals).
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) next = it;
    if (next == timers_.end()) break;
    now_ = std::max(now_, next->second.due);  // a pause may have passed it
    // The next due time counts from the last one, not from now, so missed ticks are made up: with
    // interval 10, Pause(35) and then Advance(0) fire three times. It is set before the call
    // because the handler may remove this entry.
    next->second.due += next->second.interval;
    // The handler may stop or start timers: keep a copy of the call.
    std::function<void()> fire = next->second.fire;
    fire();
  }
  now_ = target;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() { Teardown(); }

// The running timer's callback holds a bare this, so it is stopped before destruction goes on.
void TTimer::BeforeDestruction() {
  enabled_ = false;
  UpdateTimer();
  TComponent::BeforeDestruction();
}

void TTimer::SetEnabled(bool on) {
  // An unchanged value returns early, since UpdateTimer would restart the interval from the
  // beginning.
  if (on == enabled_) return;
  enabled_ = on;
  UpdateTimer();
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

// Setting a handler restarts a running interval, even when the handler is the same one.
void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = handler;
  UpdateTimer();
}

// UpdateTimer starts nothing while Loading() holds, so properties set during loading take effect
// here.
void TTimer::Loaded() {
  TComponent::Loaded();
  UpdateTimer();
}

// Brings the service in line with the properties: it stops what runs, then starts afresh if all
// conditions hold. The setters may therefore be called in any order.
void TTimer::UpdateTimer() {
  if (id_ != 0) {
    // Stop goes to the service that issued the number, which need not be the current one if
    // SetTimerService was called since.
    service_->Stop(id_);
    id_ = 0;
    service_ = nullptr;
  }
  if (!enabled_ || interval_ <= 0 || !onTimer_.Assigned() || Loading() || Destroying()) return;
  service_ = &TimerService();
  id_ = service_->Start(interval_, [this] { Timer(); });
}

void TTimer::Timer() { onTimer_(this); }

const TMetaClass& TTimer::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TTimer, TComponent>("TTimer", [](TClassBuilder<TTimer>& b) {
    b.Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(true);
    b.Integer("Interval", &TTimer::Interval, &TTimer::SetInterval).Default(1000);
  });
  return meta;
}

// ---------------------------------------------------------------------------

namespace {

class QtShell : public IShell {
 public:
  bool Open(const std::string& address) override {
    // The desktop's opener gets the address as one argument; no shell
    // reads it. It ends at once when it cannot open the address (no
    // browser, no mail program), which is then a failure to report; one
    // that is still running has handed it on.
    const std::optional<int> code = StartDetached("xdg-open", {AnsiToUtf8(address)}, kOpenerWatchMs);
    return !code || *code == 0;
  }
  // How long the opener is watched for an early failure.
  static constexpr int kOpenerWatchMs = 3000;
};

IShell* g_shell = nullptr;

}  // namespace

void SetShellService(IShell* shell) { g_shell = shell; }

namespace {
std::uint64_t g_warningSounds = 0;
}  // namespace

void WarningSound() {
  // Counted apart from the beep, so the count rises even where nothing is heard.
  ++g_warningSounds;
  QApplication::beep();
}

std::uint64_t WarningSoundsPlayed() { return g_warningSounds; }

// Accepts http, https and mailto in any letter case. The prefix length is kept in rest, so a bare
// "mailto:" (size 7, rest 7) is refused.
bool IsOpenableAddress(const std::string& address) {
  std::string lower = AnsiLowerCase(address);
  std::size_t rest = 0;
  if (lower.rfind("http://", 0) == 0)
    rest = 7;
  else if (lower.rfind("https://", 0) == 0)
    rest = 8;
  else if (lower.rfind("mailto:", 0) == 0)
    rest = 7;
  else
    return false;
  if (address.size() == rest) return false;
  // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and be
  // refused along with the control characters.
  for (unsigned char c : address)
    if (c <= ' ' || c == '"' || c == '\'' || c == '`' || c == 0x7F) return false;
  return QUrl(qt::ToQString(address), QUrl::StrictMode).isValid();
}

bool ShellOpen(const std::string& address) {
  // The check comes before the service is chosen, so a replacement shell gets only addresses that
  // passed it.
  if (!IsOpenableAddress(address)) return false;
  static QtShell toolkit;
  return (g_shell ? *g_shell : static_cast<IShell&>(toolkit)).Open(address);
}

// ---------------------------------------------------------------------------

int GetSystemMetrics(int index) {
  // Screen and work area sizes are asked for on each call; the other metrics are fixed pixel
  // values, and an unlisted index gives 0.
  switch (index) {
    case SM_CXSCREEN: return TScreen::Instance().Width();
    case SM_CYSCREEN: return TScreen::Instance().Height();
    case SM_CXFULLSCREEN: return TScreen::Instance().WorkAreaRect().Width();
    case SM_CYFULLSCREEN: return TScreen::Instance().WorkAreaRect().Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYMENU: return 20;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
  }
}

// Only bsSingle adds an edge, 2 pixels on each side: a client of (0, 0, 100, 50) becomes (-2, -2,
// 102, 52).
TRect AdjustWindowRectFor(const TRect& client, TBorderStyle style) {
  const int edge = style == bsSingle ? GetSystemMetrics(SM_CXEDGE) : 0;
  return Rect(client.Left - edge, client.Top - edge, client.Right + edge, client.Bottom + edge);
}

namespace {

class QtKeyboard : public IKeyboardState {
 public:
  bool IsDown(std::uint16_t key) const override {
    TApplication::Instance().Initialize();
    // This asks the window system for the modifiers as they are now, while mouseButtons reports
    // the state as of the events Qt has received.
    Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    Qt::MouseButtons b = QGuiApplication::mouseButtons();
    switch (key) {
      case VK_SHIFT: return (m & Qt::ShiftModifier) != 0;
      case VK_CONTROL: return (m & Qt::ControlModifier) != 0;
      case VK_MENU: return (m & Qt::AltModifier) != 0;
      case VK_LBUTTON: return (b & Qt::LeftButton) != 0;
      case VK_RBUTTON: return (b & Qt::RightButton) != 0;
      case VK_MBUTTON: return (b & Qt::MiddleButton) != 0;
      // Other keys are reported as up, whatever their real state.
      default: return false;
    }
  }
};

IKeyboardState* g_keyboard = nullptr;

}  // namespace

void SetKeyboardStateService(IKeyboardState* keyboard) { g_keyboard = keyboard; }

bool IsKeyDown(std::uint16_t virtualKey) {
  static QtKeyboard toolkit;
  return (g_keyboard ? *g_keyboard : static_cast<IKeyboardState&>(toolkit)).IsDown(virtualKey);
}

// Built on IsKeyDown, so a replaced keyboard service decides these flags too.
TShiftState KeyboardShiftState() {
  TShiftState s = 0;
  if (IsKeyDown(VK_SHIFT)) s |= ssShift;
  if (IsKeyDown(VK_CONTROL)) s |= ssCtrl;
  if (IsKeyDown(VK_MENU)) s |= ssAlt;
  if (IsKeyDown(VK_LBUTTON)) s |= ssLeft;
  if (IsKeyDown(VK_RBUTTON)) s |= ssRight;
  if (IsKeyDown(VK_MBUTTON)) s |= ssMiddle;
  return s;
}

bool TScriptedKeyboard::IsDown(std::uint16_t virtualKey) const {
  return std::find(down_.begin(), down_.end(), virtualKey) != down_.end();
}

// ---------------------------------------------------------------------------

std::string TVersionBlock::Value(const std::string& key) const {
  // A missing key and a key with an empty value look the same to the caller.
  auto it = Values.find(key);
  return it == Values.end() ? std::string() : it->second;
}

std::string TVersionBlock::FileVersion(int parts, const std::string& separator) const {
  if (parts <= 0) return {};
  const int numbers[] = {Major, Minor, Release, Build};
  std::string out;
  for (int i = 0; i < std::min(parts, 4); ++i) {
    if (i) out += separator;
    out += std::to_string(numbers[i]);
  }
  return out;
}


const TVersionBlock& ProgramVersion() {
  static const TVersionBlock block = [] {
    TVersionBlock b;
    // "major.minor.release.build"
    std::istringstream numbers(QX_VERSION_NUMBERS);
    char dot = 0;
    numbers >> b.Major >> dot >> b.Minor >> dot >> b.Release >> dot >> b.Build;
    // "Key=Value;Key=Value" (UTF-8 as the build files hold it).
    std::string values = QX_VERSION_VALUES;
    std::size_t at = 0;
    while (at < values.size()) {
      std::size_t end = values.find(';', at);
      if (end == std::string::npos) end = values.size();
      std::string pair = values.substr(at, end - at);
      std::size_t eq = pair.find('=');
      // The split is at the first '=', so "A=x=y" gives A the value "x=y". A piece without '=' is
      // skipped, and a repeated key keeps its last value.
      if (eq != std::string::npos)
        b.Values[pair.substr(0, eq)] = qt::FromQString(QString::fromUtf8(pair.substr(eq + 1).c_str()));
      // After the last pair this lies past the end of the string, which ends the loop.
      at = end + 1;
    }
    return b;
  }();
  return block;
}

}  // namespace qx::platform

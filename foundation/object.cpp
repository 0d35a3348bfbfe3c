/*
 * Builds the decorated error texts, throws or shows them, turns them back into readable sentences,
 * and keeps the list of classes that can be created by name. A raise gathers its lines into a
 * framed text and passes it to RaiseText, which swaps in the thread's first error if one is held,
 * adds the pushed stack lines and throws; soft exceptions take a shorter path without frame or
 * first error. HumanErrorText reads the layout that Frame and GetSystemErrorText write, so these
 * must change together. Error state is per thread, while the class registry is shared by the
 * process and unlocked.
 */
#include "foundation/object.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/application.h"
#include "platform/system_error.h"

namespace qx {
namespace {

const char kUndefinedMethod[] = "[Undefined Method]";
const char kUndefinedError[] = "Undefined error";
const char kMessageEnd[] = "!..";
const char kSystemError[] = "System error: ";

// firstSet, not an empty firstText, tells whether an error is held, since ShowQXErrorText may be
// given an empty text.
struct ErrorState {
  std::string firstText;
  bool firstSet = false;
  std::vector<std::string> stack;
};

ErrorState& State() {
  thread_local ErrorState state;
  return state;
}

// A static inside the function is built at the first call, so classes can be registered during
// static initialisation, whatever order the source files are initialised in.
std::vector<TQXClassRef>& Registry() {
  static std::vector<TQXClassRef> registry;
  return registry;
}

std::string FormatMessage(const std::string& msg, const TQXArgs& args) {
  if (msg.empty()) return kUndefinedError;
  // Without arguments the message is not treated as a format, so "50% done" keeps its per cent
  // sign.
  if (args.empty()) return msg;
  return Format(msg, args);
}

// The title line and the system-error line around a body.
std::string Frame(const std::string& body) {
  std::string text;
  auto& app = platform::Application::Instance();
  if (app.Exists()) text = "[" + app.Title() + "]" + kCR;
  // The system error line is added even when the code is 0; HumanErrorText leaves it out then.
  return text + body + kCR + kCR + GetSystemErrorText();
}

// Empties the thread's error stack when a raise leaves, whichever way.
struct StackCleaner {
  ~StackCleaner() { State().stack.clear(); }
};

[[noreturn]] void RaiseText(std::string firstText, TQXExceptClass cls) {
  // Raise leaves by throwing, so no statement after it would run. The destructor clears the stack
  // during unwinding, after its lines were copied into the text.
  StackCleaner cleaner;
  ErrorState& st = State();
  // The first error is kept so that errors raised while it is being handled
  // (a cleanup that fails, a handler that raises again) still report the
  // original cause. A raise with no exception in flight or being handled
  // starts a new story: it reports its own text, not a stale one from an
  // error some caller caught and dealt with long ago.
  if (std::uncaught_exceptions() == 0 && !std::current_exception()) {
    st.firstSet = false;
    st.firstText.clear();
  }
  // If "A" is held and a handler raises "B", the new exception carries the text of "A" and "B" is
  // dropped.
  if (!st.firstSet) st.firstText = std::move(firstText);
  st.firstSet = true;
  // The stack lines go into this copy only. Added to firstText itself, they would come back in
  // each later raise that reports the same first error.
  std::string text = st.firstText;
  std::string stackText = GetErrorStackText();
  if (!stackText.empty()) text += std::string(2, kCR) + stackText;
  cls.Raise(std::move(text));
  // Holds only if Raise throws; a TQXExceptClass whose function returned would make this undefined
  // behaviour.
  __builtin_unreachable();
}

}  // namespace

// Each part given ends in its own CR, so the message can follow directly and two empty parts leave
// no blank line.
std::string JoinErrorInfo(const std::string& info1, const std::string& info2) {
  std::string r;
  if (!info1.empty()) r += info1 + kCR;
  if (!info2.empty()) r += info2 + kCR;
  return r;
}

std::string GetSystemErrorText() {
  int code = platform::LastSystemError();
  return kSystemError + std::to_string(code) + " [" + platform::SystemErrorMessage(code) + "]";
}

namespace {

// CR, LF and CR LF each end one line: "a\r\nb\r" gives "a", "b" and "". There is at least one line
// even for an empty text, which lets HumanErrorText call front() and back() unchecked.
std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    lines.push_back(std::move(line));
    // A moved-from string has an unspecified value, so it must be emptied before the next line is
    // gathered.
    line.clear();
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  lines.push_back(std::move(line));
  return lines;
}

std::string Sentence(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // An empty text stays empty instead of becoming a lone full stop.
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text.push_back('.');
  return text;
}

// "System error: 2 [No such file or directory]" as "System error 2: No such
// file or directory."; empty for code 0 (nothing failed in the system).
std::string SystemErrorSentence(const std::string& line) {
  // sizeof counts the terminating zero, hence the minus one. The line must begin with the prefix,
  // as the tail cut in HumanErrorText does.
  std::string rest = line.substr(sizeof kSystemError - 1);
  const auto open = rest.find(" [");
  std::string code = rest.substr(0, open);
  if (code == "0") return {};
  // Without a closing bracket, as when the system's message itself held a line break, the line is
  // kept whole.
  if (open == std::string::npos || rest.back() != ']') return Sentence(line);
  // For "2 [No such file]" open is 1 and the size 16, so 12 characters are taken from offset 3:
  // "No such file".
  return Sentence("System error " + code + ": " + rest.substr(open + 2, rest.size() - open - 3));
}

}  // namespace

std::string HumanErrorText(const std::string& text) {
  // The message ends in the marker and is followed by an empty line and
  // the system error line; a message may hold the marker itself, so the
  // end is the marker in front of that line.
  const std::string end = std::string(kMessageEnd) + kCR + kCR + kSystemError;
  const auto at = text.find(end);
  std::vector<std::string> lines;
  if (at == std::string::npos) {
    lines = SplitTextLines(text);
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
  }
  std::vector<std::string> head = SplitTextLines(text.substr(0, at));
  // The searched end is 19 characters and the prefix 14, so the tail starts 5 after the marker's
  // position, at the prefix itself.
  std::vector<std::string> tail = SplitTextLines(text.substr(at + end.size() - std::strlen(kSystemError)));
  std::string message = head.back();
  head.pop_back();
  if (!head.empty() && head.front().size() >= 2 && head.front().front() == '[' && head.front().back() == ']')
    head.erase(head.begin());
  // With head lines "[Demo]", "Link1", "TLink.Open" and the message "cannot open", the result is
  // "cannot open." followed by "Raised by Link1, TLink.Open." on the next line.
  std::string out = Sentence(message);
  std::string where;
  for (const auto& line : head) {
    if (line.empty()) continue;
    where += (where.empty() ? "" : ", ") + line;
  }
  if (!where.empty()) out += "\nRaised by " + Sentence(where);
  if (std::string system = SystemErrorSentence(tail.front()); !system.empty()) out += "\n" + system;
  // What follows is the error stack, lines of their own.
  for (std::size_t i = 1; i < tail.size(); ++i) {
    if (!tail[i].empty()) out += "\n" + tail[i];
  }
  return out;
}

std::string BuildQXErrorText(const char* method, const TObject* sender, const std::string& info1,
                             const std::string& info2, const std::string& msg, const TQXArgs& args) {
  // The dot is added only with a sender: "TLink.Open", but plain "Open" without one. A missing
  // method gives "TLink[Undefined Method]".
  std::string methodText = !method ? kUndefinedMethod : (sender ? "." + std::string(method) : std::string(method));
  std::string componentLine;
  // dynamic_cast of a null pointer gives null, so a null sender simply has no component line.
  if (auto* comp = dynamic_cast<const TComponent*>(sender); comp && !comp->Name().empty())
    componentLine = comp->Name() + kCR;
  std::string className = sender ? sender->ClassName() : std::string();
  std::string body = componentLine + className + methodText + kCR + JoinErrorInfo(info1, info2) +
                     FormatMessage(msg, args) + kMessageEnd;
  return Frame(body);
}

std::string BuildQXClassErrorText(const char* method, const std::string& className, const std::string& msg,
                                  const TQXArgs& args) {
  std::string methodText = method ? "." + std::string(method) : kUndefinedMethod;
  return Frame(className + methodText + kCR + FormatMessage(msg, args) + kMessageEnd);
}

void RaiseQXErrorClass(const char* method, const TObject* sender, const std::string& info1, const std::string& info2,
                       const std::string& msg, const TQXArgs& args, TQXExceptClass exceptClass) {
  // A soft exception neither reads nor sets the first error and carries no stack lines, though the
  // thread's stack is still cleared.
  if (exceptClass.Soft) {
    StackCleaner cleaner;
    // Without arguments the message is a text, not a format: a peer's text
    // with a per cent sign in it must arrive as it was sent.
    std::string text = args.empty() ? msg : Format(msg, args);
    // Only the part up to the first colon is cut: "Host: port 80: closed" arrives as "port 80:
    // closed". A message with a colon of its own therefore needs a prefix in front.
    if (auto colon = text.find(':'); colon != std::string::npos) {
      // Spaces and control characters after the colon are skipped. The unsigned cast keeps ANSI
      // letters above 127 from counting as negative and being skipped too.
      size_t start = colon + 1;
      while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
      text.erase(0, start);
    }
    exceptClass.Raise(std::move(text));
    __builtin_unreachable();
  }
  // The arguments are evaluated first, so the system error code is read before RaiseText does any
  // work, even if an earlier first error then replaces this text.
  RaiseText(BuildQXErrorText(method, sender, info1, info2, msg, args), exceptClass);
}

void RaiseQXError(const char* method, const TObject* sender, const std::string& info1, const std::string& info2,
                  const std::string& msg, const TQXArgs& args) {
  RaiseQXErrorClass(method, sender, info1, info2, msg, args, ExceptClassOf<TQXException>());
}

void RaiseQXErrorFmt(const char* method, const TObject* sender, const std::string& fmt, const TQXArgs& args) {
  RaiseQXError(method, sender, "", "", fmt, args);
}

void RaiseQXErrorMsg(const char* method, const TObject* sender, const std::string& msg) {
  RaiseQXErrorFmt(method, sender, msg, {});
}

void RaiseQXClassErrorClass(const char* method, const std::string& className, const std::string& msg,
                            const TQXArgs& args, TQXExceptClass exceptClass) {
  RaiseText(BuildQXClassErrorText(method, className, msg, args), exceptClass);
}

void RaiseQXClassError(const char* method, const std::string& className, const std::string& msg,
                       const TQXArgs& args) {
  RaiseQXClassErrorClass(method, className, msg, args, ExceptClassOf<TQXException>());
}

// A pending first error is shown in place of text. The pushed stack lines are neither shown nor
// cleared here.
void ShowQXErrorText(const std::string& text) {
  ErrorState& st = State();
  if (!st.firstSet) st.firstText = text;
  st.firstSet = true;
  auto& app = platform::Application::Instance();
  app.MessageBox(st.firstText, app.Title(), platform::MB_OK | platform::MB_ICONERROR);
  ClearFirstError();
}

void ShowQXError(const char* method, const TObject* sender, const std::string& info1, const std::string& info2,
                 const std::string& msg, const TQXArgs& args) {
  ShowQXErrorText(BuildQXErrorText(method, sender, info1, info2, msg, args));
}

void ShowQXErrorAndTerminate(const char* method, const TObject* sender, const std::string& info1,
                             const std::string& info2, const std::string& msg, const TQXArgs& args) {
  ShowQXError(method, sender, info1, info2, msg, args);
  platform::Application::Instance().Terminate();
}

bool FirstErrorSet() { return State().firstSet; }
// The reference is to the calling thread's live state: a later raise or ClearFirstError changes
// what it shows, so copy the text to keep it.
const std::string& FirstErrorText() { return State().firstText; }

void ClearFirstError() {
  State().firstSet = false;
  State().firstText.clear();
}

// Lines must be pushed before the raise they belong to; that raise takes them along and empties
// the stack.
void PushErrorStack(std::string line) { State().stack.push_back(std::move(line)); }

std::string GetErrorStackText() {
  std::string r;
  for (const auto& line : State().stack) {
    if (!r.empty()) r.push_back(kCR);
    r += line;
  }
  return r;
}

void ClearErrorStack() { State().stack.clear(); }

// The RaiseError variants and the RaiseMsg pair without a format end in the virtual
// RaiseErrorFmtClass, so overriding it redirects them all. Overrides must throw too, since the
// callers mark the code after the call as unreachable.
void TQXObject::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorClass(method, msg, ExceptClassOf<TQXException>());
  __builtin_unreachable();
}
void TQXObject::RaiseErrorClass(const char* method, const std::string& msg, TQXExceptClass cls) const {
  RaiseErrorFmtClass(method, msg, {}, cls);
  __builtin_unreachable();
}
void TQXObject::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseErrorFmtClass(method, fmt, args, ExceptClassOf<TQXException>());
  __builtin_unreachable();
}
void TQXObject::RaiseErrorFmtClass(const char* method, const std::string& fmt, const TQXArgs& args,
                                   TQXExceptClass cls) const {
  RaiseQXErrorClass(method, this, "", "", fmt, args, cls);
}
void TQXObject::RaiseMsgClass(const std::string& msg, TQXExceptClass cls) const {
  RaiseErrorClass(nullptr, msg, cls);
  __builtin_unreachable();
}
void TQXObject::RaiseMsg(const std::string& msg) const {
  RaiseMsgClass(msg, ExceptClassOf<TQXException>());
  __builtin_unreachable();
}
// Goes straight to RaiseQXErrorClass, so an override of RaiseErrorFmtClass does not see the
// formatted messages raised here.
void TQXObject::RaiseMsgFmtClass(const std::string& fmt, const TQXArgs& args, TQXExceptClass cls) const {
  RaiseQXErrorClass(nullptr, this, "", "", fmt, args, cls);
}
void TQXObject::RaiseMsgFmt(const std::string& fmt, const TQXArgs& args) const {
  RaiseMsgFmtClass(fmt, args, ExceptClassOf<TQXException>());
  __builtin_unreachable();
}

void RegisterQXClass(TQXClassRef cls) {
  // The 32767th class is still taken and the next one throws a plain std::length_error, not a
  // TQXException. Duplicate names are accepted, but CreateQXObject uses the one registered first.
  if (Registry().size() >= 32767) throw std::length_error("class registry full");
  Registry().push_back(std::move(cls));
}

// An unknown name gives nullptr. Create runs from an element of the registry vector, so it must
// not register or clear classes: that could destroy the function while it runs.
TQXObject* CreateQXObject(const std::string& name, int handle) {
  for (const auto& cls : Registry())
    if (cls.Name == name) return cls.Create(handle);
  return nullptr;
}

bool IsQXClassRegistered(const std::string& name) {
  for (const auto& cls : Registry())
    if (cls.Name == name) return true;
  return false;
}

void ClearQXClassRegistry() { Registry().clear(); }

}  // namespace qx

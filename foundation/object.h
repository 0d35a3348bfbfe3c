// Root object of the library, its exceptions, the decorated error texts every
// failure carries, the per-thread first-error state and the class registry.
//
// An error text is a set of lines joined by a single CR:
//   [application title]            (only when an application object exists)
//   component name                 (senders that are named components)
//   Class.Method                   ("[Undefined Method]" without a method)
//   info lines                     (zero, one or two)
//   message!..
//   (empty line)
//   System error: code [text]
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

#include "foundation/format.h"
#include "platform/components.h"
#include "platform/object.h"

namespace qx {

using platform::TObject;
using platform::TComponent;

class TQXException : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TQXSoftException : public TQXException {
 public:
  using TQXException::TQXException;
};

// A class reference to TQXException or a descendant: what to throw and
// whether it is soft. Make one with ExceptClassOf<T>().
struct TQXExceptClass {
  bool Soft = false;
  // Throws; never returns.
  void (*Raise)(std::string text) = nullptr;
};

template <class E>
TQXExceptClass ExceptClassOf() {
  static_assert(std::is_base_of_v<TQXException, E>, "exception classes derive from TQXException");
  return TQXExceptClass{std::is_base_of_v<TQXSoftException, E>, [](std::string text) { throw E(std::move(text)); }};
}

class TQXObject;

// A class reference: the class's name (for class-level errors and the
// registry) and, for registered classes, its virtual constructor.
struct TQXClassRef {
  std::string Name;
  std::function<TQXObject*(int handle)> Create;
};

template <class T>
TQXClassRef ClassRefOf() {
  return TQXClassRef{platform::ClassNameOf(typeid(T)), [](int handle) -> TQXObject* {
                       auto* obj = new T();
                       obj->Create(handle);
                       return obj;
                     }};
}

inline constexpr char kCR = '\r';

// Texts and routines below take and give ANSI text. Method is an operation
// name or nullptr.
std::string JoinErrorInfo(const std::string& info1, const std::string& info2);
std::string GetSystemErrorText();
std::string BuildQXErrorText(const char* method, const TObject* sender, const std::string& info1,
                             const std::string& info2, const std::string& msg, const TQXArgs& args);
std::string BuildQXClassErrorText(const char* method, const std::string& className, const std::string& msg,
                                  const TQXArgs& args);

[[noreturn]] void RaiseQXErrorClass(const char* method, const TObject* sender, const std::string& info1,
                                    const std::string& info2, const std::string& msg, const TQXArgs& args,
                                    TQXExceptClass exceptClass);
[[noreturn]] void RaiseQXError(const char* method, const TObject* sender, const std::string& info1,
                               const std::string& info2, const std::string& msg, const TQXArgs& args = {});
[[noreturn]] void RaiseQXErrorFmt(const char* method, const TObject* sender, const std::string& fmt,
                                  const TQXArgs& args);
[[noreturn]] void RaiseQXErrorMsg(const char* method, const TObject* sender, const std::string& msg);
[[noreturn]] void RaiseQXClassErrorClass(const char* method, const std::string& className, const std::string& msg,
                                         const TQXArgs& args, TQXExceptClass exceptClass);
[[noreturn]] void RaiseQXClassError(const char* method, const std::string& className, const std::string& msg,
                                    const TQXArgs& args = {});

// A decorated error text as a person reads it on a terminal: the message as
// a sentence, then the operation (and the information lines) that raised
// it, then the system error when there was one, one sentence a line,
// without the title line and the "!.." marker. Texts of any other form come
// back with their line breaks as '\n'. The decorated form itself stays what
// peers and logs carry.
std::string HumanErrorText(const std::string& text);

// Error boxes. ShowQXErrorText shows the thread's first error (or Text when
// none is pending) and then clears the first-error state, so that errors
// after one the user has seen report their own text.
void ShowQXErrorText(const std::string& text);
void ShowQXError(const char* method, const TObject* sender, const std::string& info1, const std::string& info2,
                 const std::string& msg, const TQXArgs& args = {});
void ShowQXErrorAndTerminate(const char* method, const TObject* sender, const std::string& info1,
                             const std::string& info2, const std::string& msg, const TQXArgs& args = {});

// Per-thread error state.
bool FirstErrorSet();
const std::string& FirstErrorText();
// Forget the first error; the application's exception handler calls this
// once it has shown an error.
void ClearFirstError();
void PushErrorStack(std::string line);
std::string GetErrorStackText();
void ClearErrorStack();

class TQXObject : public TObject {
 public:
  TQXObject() = default;
  explicit TQXObject(int handle) : Handle(handle) {}

  [[noreturn]] virtual void RaiseError(const char* method, const std::string& msg) const;
  [[noreturn]] virtual void RaiseErrorClass(const char* method, const std::string& msg, TQXExceptClass cls) const;
  [[noreturn]] virtual void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const;
  [[noreturn]] virtual void RaiseErrorFmtClass(const char* method, const std::string& fmt, const TQXArgs& args,
                                               TQXExceptClass cls) const;
  [[noreturn]] virtual void RaiseMsgClass(const std::string& msg, TQXExceptClass cls) const;
  [[noreturn]] virtual void RaiseMsg(const std::string& msg) const;
  [[noreturn]] virtual void RaiseMsgFmtClass(const std::string& fmt, const TQXArgs& args, TQXExceptClass cls) const;
  [[noreturn]] virtual void RaiseMsgFmt(const std::string& fmt, const TQXArgs& args) const;
  // Virtual constructor body: CreateQXObject calls it after construction.
  virtual void Create(int handle) { Handle = handle; }
  virtual std::string GetDescription() const { return ClassName(); }
  // Server-side agents handle remote requests here; the arguments are the
  // message analyser and the objects manager of the server side.
  virtual void ProcessRequest(void* /*analyser*/, void* /*manager*/) {}

  bool HasHandle() const { return Handle >= 0; }

  std::int32_t Handle = -1;
};

// Process-wide class registry (filled at start-up, no lock).
void RegisterQXClass(TQXClassRef cls);
template <class T>
void RegisterQXClass() {
  RegisterQXClass(ClassRefOf<T>());
}
TQXObject* CreateQXObject(const std::string& name, int handle);
bool IsQXClassRegistered(const std::string& name);
void ClearQXClassRegistry();

}  // namespace qx

// The table script bindings: the words of a small line-oriented script
// language for tables, and, for each kind of object a script addresses, the
// properties and methods it may use with the routine that carries each out.
// The system holds no interpreter; one would translate each statement's
// text with the two translation lists, mark its words with the keywords,
// and look a name used on a bound object up (in capitals) among that kind's
// properties (reading calls Getter, assigning Setter) and methods (the
// entry of that name whose ArgCount is the number of arguments given, or
// kPTAnyArgs).
//
// Four functions the bindings add to the expression language (CHR, TIME,
// NOW, STRTODATE) are registered in the global expression registry by
// RegisterTableScriptFunctions, so that every expression compiled after it
// can call them.
//
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/memory_book.h"
#include "foundation/object.h"
#include "foundation/utils.h"
#include "platform/variant.h"
#include "tables/datasets/table.h"

namespace qx {

using platform::TVariant;

// The script being run: the number of the line being executed, which a
// refused assignment quotes.
class TQXPTContext {
 public:
  std::int32_t CurrentLine = 0;
};

template <class T>
struct TQXPTPropertyRec {
  const char* Name;  // in capitals
  void (*Getter)(T& object, TVariant& value);
  void (*Setter)(T& object, const TVariant& value);
};

inline constexpr std::uint8_t kPTAnyArgs = 255;

// Args is the call's argument array (empty: none); Result stays Unassigned
// unless the method answers something.
template <class T>
struct TQXPTMethodRec {
  const char* Name;  // in capitals
  void (*Routine)(T& object, const TQXValues& args, TVariant& result);
  std::uint8_t ArgCount;  // kPTAnyArgs: any number
};

struct TQXPTTranslateStatementRec {
  const char* Text;
  const char* Replacement;
};

// Keyword k names lexeme kind k + 2.
inline constexpr std::array<const char*, 16> kPTKeywords = {
    "INIT", "FINAL", "VAR", "FUNC", "BEGINFUNC", "ENDFUNC", "IF", "THEN",
    "ELSEIF", "ENDIF", "WHILE", "DO", "ENDWHILE", "BREAK", "RETURN", "~"};
inline constexpr std::array<const char*, 5> kPTStatementKindNames = {"Undef", "Exec", "If", "Return", "Skip"};
inline constexpr std::array<const char*, 19> kPTLexemeKindNames = {
    "Undefined", "Statement", "Init", "Final", "Var", "Func",     "BeginFunc", "EndFunc", "If", "Then",
    "ElseIf",    "EndIf",     "While", "Do",   "EndWhile", "Break", "Return",   "Nop",     "Par"};
inline constexpr std::array<TQXPTTranslateStatementRec, 2> kPTCharTranslations = {{{"\n", ""}, {"\t", " "}}};
inline constexpr std::array<TQXPTTranslateStatementRec, 4> kPTSeparatorTranslations = {
    {{";", " ; "}, {":", " : "}, {"(", " ( "}, {")", " ) "}}};
// The operation a refused assignment is reported under.
inline constexpr char kPTSetProperty[] = "SetProperty";

// A table a script works on, with the script it belongs to.
class TQXPTTable : public TQXTable {
 public:
  explicit TQXPTTable(TQXPTContext& context) : Context(context) {}
  TQXPTContext& Context;
};

// A value list a script works on.
class TQXPTValueList : public TQXObject {
 public:
  TQXValues Values;
};

// A book a script works on, with its default sheet.
class TQXPTBook : public TQXObject {
 public:
  // Sorts the rows of the default sheet by the columns the arguments name,
  // the first argument's column first (compared as cells, case-sensitive).
  // A book kind may sort otherwise.
  virtual void Sort(const TQXValues& args);

  TQXMemoryBook Book;
  std::int32_t DefaultSheet = 0;
};

// The connection a host belongs to.
struct TQXPTConnection {
  std::string RemoteHost;
};

// The script's host: what a script may ask of whoever runs it. The
// operations match what the data client answers during a request
// (progress, dialog, procedure error) and the server's environment
// variables.
class TQXPTHost : public TQXObject {
 public:
  TQXPTHost(TQXPTContext& context, const TQXPTConnection* connection)
      : Context(context), Connection(connection) {}

  virtual void ProgressStart(std::int32_t progressMax) = 0;
  virtual void ProgressUpdate(bool& terminate) = 0;
  virtual std::int32_t Dialog(const std::string& text, const std::string& caption, std::int32_t flags) = 0;
  virtual std::int32_t Error(const std::string& text, std::int32_t code) = 0;
  virtual std::string EnvVariable(const std::string& name) = 0;

  TQXPTContext& Context;
  const TQXPTConnection* Connection;  // none: no remote host
};

// 26 properties (eleven read-only state flags and counts first) and 50
// methods; "CLOSE", "EDIT" and "STARTTRANSACTION" have a form without and
// one with an argument.
std::span<const TQXPTPropertyRec<TQXPTTable>> TableProperties();
std::span<const TQXPTMethodRec<TQXPTTable>> TableMethods();
std::span<const TQXPTPropertyRec<TQXPTValueList>> ValueListProperties();
std::span<const TQXPTPropertyRec<TQXPTBook>> BookProperties();
std::span<const TQXPTMethodRec<TQXPTBook>> BookMethods();
std::span<const TQXPTPropertyRec<TQXPTHost>> HostProperties();
std::span<const TQXPTMethodRec<TQXPTHost>> HostMethods();

// Raises "Cannot assing to a read-only property at line N" under
// "SetProperty" through the object.
[[noreturn]] void RefuseAssignment(const TQXObject& object, const TQXPTContext& context);

// CHR, TIME, NOW and STRTODATE into the global expression registry; once
// per process.
void RegisterTableScriptFunctions();

}  // namespace qx

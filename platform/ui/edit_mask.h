// Edit masks: the template a masked edit holds its text to.
//
// A mask is up to three fields separated by ";": the template, a flag that
// keeps the literals in Text ("1", the default) or drops them ("0"), and the
// character shown in empty places ("_" by default). In the template:
//   0 digit (required)        9 digit (optional)     # digit, + or - (optional)
//   L letter (required)       l letter (optional)
//   A letter or digit (req.)  a letter or digit (optional)
//   C any character (req.)    c any character (optional)
//   > upper case follows      < lower case follows   <> no case change
//   \ the next character is a literal
//   ! optional places that are left empty lead (blanks trimmed from the
//     start instead of the end)
//   : / the time and date separators of the locale settings
//   _ a space
// Anything else is a literal that the edit text always shows. Letters are
// those of the ANSI code page (Cyrillic included).
#pragma once

#include <string>
#include <vector>

namespace qx::platform {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);

  bool Empty() const { return places_.empty(); }
  // Places of the edit text (literals included).
  int Length() const { return static_cast<int>(places_.size()); }
  bool SaveLiterals() const { return saveLiterals_; }
  char Blank() const { return blank_; }

  bool IsLiteral(int place) const;
  bool IsRequired(int place) const;
  // The edit text of nothing typed: literals in place, blanks elsewhere.
  std::string BlankText() const;
  // Whether c may stand at the place; c takes the place's case.
  bool Accepts(int place, char& c) const;
  // The next (or previous) place that takes input from place on, or -1.
  int NextInput(int place) const;
  int PriorInput(int place) const;

  // Text as a program reads it: literals kept or dropped by the mask's
  // flag, blanks as spaces, unfilled places at the end (or, with "!", at
  // the start) trimmed when literals are dropped.
  std::string TextOf(const std::string& editText) const;
  // The edit text showing text (as Text gives it, or any shorter text):
  // characters that a place does not accept leave it blank.
  std::string EditTextOf(const std::string& text) const;
  // The first required place left blank (or holding what it does not
  // accept), or -1 when the edit text is complete.
  int FirstInvalid(const std::string& editText) const;

 private:
  enum class Kind { Literal, Digit, DigitOrSign, Letter, LetterOrDigit, Any };
  enum class Case { None, Upper, Lower };
  struct Place {
    Kind kind;
    bool required;
    Case charCase;
    char literal;
  };
  bool Fits(const Place& p, char& c) const;
  std::vector<Place> places_;
  bool saveLiterals_ = true;
  bool leadingBlanks_ = false;
  char blank_ = '_';
};

}  // namespace qx::platform

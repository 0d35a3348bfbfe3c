/*
 * Turns a mask string into a row of places, one per shown character, and uses that row to test and
 * convert text. The constructor splits off the mask's settings and parses its template; the other
 * methods only read the result. EditTextOf lays a value over the blank template, FirstInvalid
 * checks edited text and TextOf takes the value back out. Places count from 0 and match byte
 * positions in the edit text, so each character must be one byte.
 */
#include "platform/ui/edit_mask.h"

#include "platform/codepage.h"
#include "platform/locale_settings.h"

namespace qx::platform {

namespace {

// A letter is a character whose two cases differ, which takes in national letters but leaves out
// those without case.
bool IsLetter(char c) { return AnsiUpper(c) != AnsiLower(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TEditMask::TEditMask(const std::string& mask) {
  // The fields: the last ";" that is not escaped ends the template's part.
  std::string body = mask;
  std::vector<std::string> fields;
  {
    std::string field;
    for (std::size_t i = 0; i < mask.size(); ++i) {
      if (mask[i] == '\\' && i + 1 < mask.size()) {
        field += mask[i];
        // The backslash is kept with its character, because the template is parsed again below and
        // must still see the escape.
        field += mask[++i];
        continue;
      }
      // Only the first two bare semicolons split: "00/00;0;_" gives "00/00", "0" and "_", and a
      // later one stays in the third field.
      if (mask[i] == ';' && fields.size() < 2) {
        fields.push_back(field);
        field.clear();
        continue;
      }
      field += mask[i];
    }
    fields.push_back(field);
  }
  body = fields[0];
  if (fields.size() > 1) saveLiterals_ = fields[1] != "0";
  if (fields.size() > 2 && !fields[2].empty()) blank_ = fields[2][0];

  Case charCase = Case::None;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    auto add = [&](Kind kind, bool required, char literal = 0) {
      // Each place stores the case rule in force when it is read, so in ">L<l" the first place is
      // upper and the second lower.
      places_.push_back({kind, required, charCase, literal});
    };
    switch (c) {
      case '!': leadingBlanks_ = true; break;
      case '>':
        charCase = Case::Upper;
        break;
      case '<':
        if (i + 1 < body.size() && body[i + 1] == '>') {
          charCase = Case::None;
          ++i;
        } else {
          charCase = Case::Lower;
        }
        break;
      case '\\':
        if (i + 1 < body.size()) add(Kind::Literal, false, body[++i]);
        break;
      case '0': add(Kind::Digit, true); break;
      case '9': add(Kind::Digit, false); break;
      case '#': add(Kind::DigitOrSign, false); break;
      case 'L': add(Kind::Letter, true); break;
      case 'l': add(Kind::Letter, false); break;
      case 'A': add(Kind::LetterOrDigit, true); break;
      case 'a': add(Kind::LetterOrDigit, false); break;
      case 'C': add(Kind::Any, true); break;
      case 'c': add(Kind::Any, false); break;
      // The separator is copied now; a later change of the settings does not reach this mask.
      case ':': add(Kind::Literal, false, FormatSettings().TimeSeparator); break;
      case '/': add(Kind::Literal, false, FormatSettings().DateSeparator); break;
      case '_': add(Kind::Literal, false, ' '); break;
      default: add(Kind::Literal, false, c); break;
    }
  }
}

bool TEditMask::IsLiteral(int place) const {
  return place >= 0 && place < Length() && places_[static_cast<std::size_t>(place)].kind == Kind::Literal;
}

bool TEditMask::IsRequired(int place) const {
  return place >= 0 && place < Length() && places_[static_cast<std::size_t>(place)].required;
}

std::string TEditMask::BlankText() const {
  std::string text;
  for (const Place& p : places_) text += p.kind == Kind::Literal ? p.literal : blank_;
  return text;
}

// Changes c to the place's case only when it fits; a refused character comes back untouched.
bool TEditMask::Fits(const Place& p, char& c) const {
  bool ok = false;
  switch (p.kind) {
    case Kind::Literal: return false;
    case Kind::Digit: ok = IsDigit(c); break;
    case Kind::DigitOrSign: ok = IsDigit(c) || c == '+' || c == '-'; break;
    case Kind::Letter: ok = IsLetter(c); break;
    case Kind::LetterOrDigit: ok = IsLetter(c) || IsDigit(c); break;
    // Without the cast, characters from 0x80 up would be negative where char is signed, and
    // refused.
    case Kind::Any: ok = static_cast<unsigned char>(c) >= ' '; break;
  }
  if (!ok) return false;
  if (p.charCase == Case::Upper) c = AnsiUpper(c);
  if (p.charCase == Case::Lower) c = AnsiLower(c);
  return true;
}

bool TEditMask::Accepts(int place, char& c) const {
  if (place < 0 || place >= Length()) return false;
  return Fits(places_[static_cast<std::size_t>(place)], c);
}

int TEditMask::NextInput(int place) const {
  // The search includes place itself, so moving on from an input place means passing place + 1.
  for (int i = std::max(0, place); i < Length(); ++i)
    if (!IsLiteral(i)) return i;
  return -1;
}

int TEditMask::PriorInput(int place) const {
  for (int i = std::min(place, Length() - 1); i >= 0; --i)
    if (!IsLiteral(i)) return i;
  return -1;
}

std::string TEditMask::TextOf(const std::string& editText) const {
  std::string shown = editText;
  // Cuts or pads to the mask's length, which keeps the indexing below in range.
  shown.resize(places_.size(), blank_);
  if (saveLiterals_) {
    for (char& c : shown)
      if (c == blank_) c = ' ';
    // Literals stay whatever the edit text holds there.
    for (int i = 0; i < Length(); ++i)
      if (IsLiteral(i)) shown[static_cast<std::size_t>(i)] = places_[static_cast<std::size_t>(i)].literal;
    return shown;
  }
  std::string input;
  for (int i = 0; i < Length(); ++i)
    if (!IsLiteral(i)) input += shown[static_cast<std::size_t>(i)];
  // Only one end is trimmed, and before blanks become spaces: with blank "_", "1_2" gives "1 2"
  // while "12_" gives "12".
  if (leadingBlanks_) {
    std::size_t first = input.find_first_not_of(blank_);
    input.erase(0, first == std::string::npos ? input.size() : first);
  } else {
    std::size_t last = input.find_last_not_of(blank_);
    input.erase(last == std::string::npos ? 0 : last + 1);
  }
  for (char& c : input)
    if (c == blank_) c = ' ';
  return input;
}

std::string TEditMask::EditTextOf(const std::string& text) const {
  std::string edit = BlankText();
  if (saveLiterals_) {
    // Place by place; literal places keep the mask's literal.
    for (int i = 0; i < Length() && i < static_cast<int>(text.size()); ++i) {
      char c = text[static_cast<std::size_t>(i)];
      if (!IsLiteral(i) && Accepts(i, c)) edit[static_cast<std::size_t>(i)] = c;
    }
    return edit;
  }
  // The characters fill the input places in order; with "!" the last
  // places, so that optional places left empty lead.
  std::vector<int> inputs;
  for (int i = 0; i < Length(); ++i)
    if (!IsLiteral(i)) inputs.push_back(i);
  // For "!999" and the text "12" the offset is 1, so places 1 and 2 are filled and place 0 stays
  // blank.
  std::size_t offset = leadingBlanks_ && text.size() < inputs.size() ? inputs.size() - text.size() : 0;
  for (std::size_t k = 0; k < text.size() && offset + k < inputs.size(); ++k) {
    int place = inputs[offset + k];
    char c = text[k];
    // A character that does not fit still uses up its place, leaving it blank.
    if (Accepts(place, c)) edit[static_cast<std::size_t>(place)] = c;
  }
  return edit;
}

int TEditMask::FirstInvalid(const std::string& editText) const {
  for (int i = 0; i < Length(); ++i) {
    if (IsLiteral(i)) continue;
    // Text shorter than the mask counts as blank from its end on, so a required place there is
    // reported.
    char c = i < static_cast<int>(editText.size()) ? editText[static_cast<std::size_t>(i)] : blank_;
    bool blank = c == blank_ || c == ' ';
    if (blank) {
      if (IsRequired(i)) return i;
      continue;
    }
    if (!Accepts(i, c)) return i;
  }
  return -1;
}

}  // namespace qx::platform

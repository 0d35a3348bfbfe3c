/*
 * Reads, queries, edits and rewrites a settings file held as a list of classified lines. Load
 * fetches the bytes and Parse splits them into lines_, keeping each line's text beside its trimmed
 * name. Lookups find a section's header by index, then search from there to the next header.
 * WriteString and DeleteKey alter only the list in memory; nothing reaches the disk until Save
 * joins the lines again through Text.
 */
#include "platform/ini_file.h"

#include <cerrno>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace qx::platform {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

[[noreturn]] void Malformed(std::size_t lineNo, const std::string& what) {
  throw EIniFileError("Settings file line " + std::to_string(lineNo) + ": " + what);
}

}  // namespace

bool TIniFile::Load() {
  // Cleared before reading, so a missing file or a failed read leaves no lines from an earlier
  // load.
  lines_.clear();
  std::string bytes;
  switch (ReadWholeFile(fileName_, bytes, kMaxIniFileSize)) {
    case WholeFileRead::kRead:
      break;
    case WholeFileRead::kOpenFailed:
      // A missing file is an ordinary result, while one that exists but can't be opened raises.
      if (!FileExistsName(fileName_)) return false;
      throw EIniFileError("Cannot open settings file \"" + fileName_ + "\": " + SystemErrorMessage(LastSystemError()));
    case WholeFileRead::kTooLarge:
      throw EIniFileError("Settings file \"" + fileName_ + "\" is too large");
    case WholeFileRead::kReadFailed:
      throw EIniFileError("Cannot read settings file \"" + fileName_ + "\": " + SystemErrorMessage(LastSystemError()));
  }
  Parse(bytes);
  return true;
}

void TIniFile::Parse(std::string_view bytes) {
  lines_.clear();
  lineEnd_ = "\r\n";
  finalLineEnd_ = true;
  if (bytes.find('\0') != bytes.npos) throw EIniFileError("Settings file holds a NUL byte: it is not a text file");
  // Lines are gathered locally and moved to lines_ only at the end, so an error halfway leaves the
  // object empty instead of partly filled.
  std::vector<Line> lines;
  bool sawLineEnd = false;
  std::size_t pos = 0;
  std::size_t lineNo = 0;
  int currentSection = -1;
  std::vector<int> sectionHeaders;
  while (pos < bytes.size()) {
    ++lineNo;
    std::size_t eol = bytes.find('\n', pos);
    std::string_view raw = bytes.substr(pos, eol == bytes.npos ? bytes.npos : eol - pos);
    const bool crlf = !raw.empty() && raw.back() == '\r';
    if (crlf) raw.remove_suffix(1);
    if (eol != bytes.npos && !sawLineEnd) {
      // The file's own line ends are kept for the lines an update adds.
      lineEnd_ = crlf ? "\r\n" : "\n";
      sawLineEnd = true;
    }
    // One carriage return before the line feed has been removed already, so one found here is
    // stray, as in "a\r\r\n".
    if (raw.find('\r') != raw.npos) Malformed(lineNo, "a carriage return inside a line");
    // Overwritten for each line, so the last line decides whether Text ends with a line end.
    finalLineEnd_ = eol != bytes.npos;
    pos = eol == bytes.npos ? bytes.size() : eol + 1;

    Line line;
    line.text = std::string(raw);
    const std::string_view t = TrimBlanks(raw);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
      line.kind = Line::kOther;
    } else if (t.front() == '[') {
      // A lone "[" fails here too, so the text has at least two characters when the brackets are
      // cut off below.
      if (t.back() != ']') Malformed(lineNo, "a section name without its closing \"]\"");
      line.kind = Line::kSection;
      line.name = std::string(TrimBlanks(t.substr(1, t.size() - 2)));
      if (line.name.empty()) Malformed(lineNo, "an empty section name");
      for (int h : sectionHeaders)
        if (SameIdent(lines[h].name, line.name)) Malformed(lineNo, "section [" + line.name + "] appears twice");
      currentSection = static_cast<int>(lines.size());
      sectionHeaders.push_back(currentSection);
    } else {
      // The first "=" splits the line, so a value may contain more of them: "a=b=c" is key a with
      // value b=c.
      const std::size_t eq = t.find('=');
      if (eq == t.npos) Malformed(lineNo, "a line that is neither a section, a key=value pair nor a comment");
      if (currentSection < 0) Malformed(lineNo, "a key before the first section");
      line.kind = Line::kKey;
      line.name = std::string(TrimBlanks(t.substr(0, eq)));
      if (line.name.empty()) Malformed(lineNo, "a value without a key");
      // No header follows currentSection yet, so the lines after it all belong to this section.
      // The same key in another section is allowed.
      for (std::size_t i = currentSection + 1; i < lines.size(); ++i)
        if (lines[i].kind == Line::kKey && SameIdent(lines[i].name, line.name))
          Malformed(lineNo, "key " + line.name + " appears twice in section [" + lines[currentSection].name + "]");
    }
    lines.push_back(std::move(line));
  }
  // Without any line end in the input there is no style to keep: a file holding just "[A]" is
  // written back with CR LF after it.
  if (!sawLineEnd) finalLineEnd_ = true;
  lines_ = std::move(lines);
}

// The index returned here or by FindKey holds only until a line is inserted or erased.
int TIniFile::FindSection(std::string_view section) const {
  const std::string_view s = TrimBlanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::kSection && SameIdent(lines_[i].name, s)) return static_cast<int>(i);
  return -1;
}

// For the last section this is lines_.size().
int TIniFile::SectionEnd(int header) const {
  std::size_t i = static_cast<std::size_t>(header) + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return static_cast<int>(i);
}

int TIniFile::FindKey(int header, std::string_view key) const {
  const std::string_view k = TrimBlanks(key);
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey && SameIdent(lines_[i].name, k)) return i;
  return -1;
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (const Line& l : lines_)
    if (l.kind == Line::kSection) names.push_back(l.name);
  return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  const int header = FindSection(section);
  if (header < 0) return pairs;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (lines_[i].kind != Line::kKey) continue;
    const std::string_view t = TrimBlanks(lines_[i].text);
    // The value is cut from the line's text each time, not stored apart. Key lines always contain
    // "=", because Parse demands it and WriteString puts it there. " Path = a=b " yields Path and
    // a=b.
    pairs.emplace_back(lines_[i].name, std::string(TrimBlanks(t.substr(t.find('=') + 1))));
  }
  return pairs;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const int header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  const int header = FindSection(section);
  const int i = header < 0 ? -1 : FindKey(header, key);
  // A key that is present with nothing after its "=" returns an empty string, not the fallback.
  if (i < 0) return std::string(fallback);
  const std::string_view t = TrimBlanks(lines_[i].text);
  return std::string(TrimBlanks(t.substr(t.find('=') + 1)));
}

bool TIniFile::IsValidKey(std::string_view key) {
  // Blanks around a key are refused because Parse would trim them, and a leading "[", ";" or "#"
  // because the line would be read back as a header or comment.
  return !key.empty() && TrimBlanks(key).size() == key.size() && key.find('=') == key.npos &&
         !HasLineBreakOrNul(key) && key.front() != '[' && key.front() != ';' && key.front() != '#';
}

// Blanks around a value pass and are written, but reading trims them.
bool TIniFile::IsValidValue(std::string_view value) { return !HasLineBreakOrNul(value); }

bool TIniFile::IsValidSectionName(std::string_view section) {
  return !section.empty() && TrimBlanks(section).size() == section.size() && section.find(']') == section.npos &&
         !HasLineBreakOrNul(section);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The three checks come before any change, so a refused write leaves the lines untouched.
  if (!IsValidSectionName(section)) throw EIniFileError("Invalid settings section name \"" + std::string(section) + "\"");
  if (!IsValidKey(key)) throw EIniFileError("Invalid settings key \"" + std::string(key) + "\"");
  if (!IsValidValue(value)) throw EIniFileError("Settings value of " + std::string(key) + " holds a line break");
  Line line;
  line.kind = Line::kKey;
  line.name = std::string(key);
  line.text = std::string(key) + "=" + std::string(value);
  int header = FindSection(section);
  if (header < 0) {
    Line head;
    head.kind = Line::kSection;
    head.name = std::string(section);
    head.text = "[" + head.name + "]";
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(line));
    return;
  }
  if (const int i = FindKey(header, key); i >= 0) {
    // The whole line is replaced, so the caller's spelling and spacing win: writing key width over
    // "Width = 5" leaves "width=7" for the value 7.
    lines_[i] = std::move(line);
    return;
  }
  // After the section's last key, so blank lines and comments that part it
  // from the next section stay where they are.
  int at = header + 1;
  // With the header at 0, keys at 1 and 2, a blank line at 3 and the next header at 4, the new key
  // goes in at 3. A section without keys gets it right below its header.
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::kKey) at = i + 1;
  lines_.insert(lines_.begin() + at, std::move(line));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const int header = FindSection(section);
  const int i = header < 0 ? -1 : FindKey(header, key);
  // The header stays even when its last key goes, so Sections still lists the name.
  if (i >= 0) lines_.erase(lines_.begin() + i);
}

std::string TIniFile::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // One lineEnd_, taken from the first line end in the loaded file, joins the lines. The last
    // line gets it only if finalLineEnd_ is set, and this also holds for a line added at the end
    // since loading.
    if (i + 1 < lines_.size() || finalLineEnd_) out += lineEnd_;
  }
  return out;
}

bool TIniFile::Save() const {
  const std::string text = Text();
  return ReplaceFileContents(fileName_, text.data(), static_cast<std::int64_t>(text.size()));
}

}  // namespace qx::platform

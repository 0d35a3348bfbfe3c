// INI files as the platform's profile functions keep them: ANSI bytes,
// "[Section]" lines followed by "Key=Value" lines, section and key names
// compared without regard to case (by the ANSI code page).
//
// The file is held as its lines, so an update changes only what it names:
// a key already present gets its new value in place, a new key goes after
// the last key of its section, a new section at the end of the file, and
// every other line (keys nobody asked for, comments, blank lines) stays as
// it was, in its order. Saving replaces the file whole through
// ReplacingFile (platform/files.h): whoever reads it, whenever the writer
// dies, finds the old file or the new one.
//
// The reader is strict where leniency would lose data silently: a NUL byte,
// a file over kMaxIniFileSize, a "[" line without its "]", a key line before
// the first section, a line without "=", an empty key, and a section or key
// that appears twice (the profile functions would read only the first, and
// the second would never be seen) each raise EIniFileError naming the line.
// Comment lines start with ";" or "#"; blank lines are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace qx::platform {

class EIniFileError : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  // Settings files are a few kilobytes; anything this large is not one.
  static constexpr std::int64_t kMaxIniFileSize = 4 * 1024 * 1024;

  // An empty file (nothing loaded yet) under that name.
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // Reads the file. False (and nothing read) when it does not exist; raises
  // EIniFileError when it cannot be read or is malformed, leaving this
  // object empty.
  bool Load();
  // Parses bytes as the file's content (Load's second half).
  void Parse(std::string_view bytes);

  // Section names in file order, as the file spells them.
  std::vector<std::string> Sections() const;
  // The key lines of a section in file order: the key and the value, each
  // with surrounding blanks removed; empty for a missing section.
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The value, or fallback when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;

  // Whether a name can be a key (no "=", no line break, not empty, not
  // starting with "[", ";" or "#", no blanks around it) and a value can be
  // stored (no line break, no NUL). Writers check before writing.
  static bool IsValidKey(std::string_view key);
  static bool IsValidValue(std::string_view value);
  static bool IsValidSectionName(std::string_view section);
  // Sets a value (see the top of this file for where it goes). Raises
  // EIniFileError for a section, key or value that cannot be stored.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key line; nothing when it is not there.
  void DeleteKey(std::string_view section, std::string_view key);

  // The file's bytes as Save writes them; line ends as the loaded file had
  // them (CR LF for a new file).
  std::string Text() const;
  // Replaces the file whole; false with the system error captured.
  bool Save() const;

 private:
  struct Line {
    std::string text;  // without its line end
    enum Kind : std::uint8_t { kOther, kSection, kKey } kind = kOther;
    std::string name;  // section or key name, trimmed
  };
  // Index of the section's header line, or -1.
  int FindSection(std::string_view section) const;
  // One past the last line of the section whose header is at index header.
  int SectionEnd(int header) const;
  int FindKey(int header, std::string_view key) const;

  std::string fileName_;
  std::vector<Line> lines_;
  std::string lineEnd_ = "\r\n";
  bool finalLineEnd_ = true;
};

}  // namespace qx::platform

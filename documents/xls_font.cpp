/*
 * Decides whether two fonts count as the same, with names compared without regard to case,
 * surrounding blanks or control characters.
 */
#include "documents/xls_font.h"

#include "platform/codepage.h"

namespace qx {

namespace {

std::string UpperTrimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return platform::AnsiUpperCase(std::string_view(s).substr(b, e - b));
}

}  // namespace

bool SameFont(const TQXFont* a, const TQXFont* b) {
  // A missing font equals nothing, not even another missing one.
  if (!a || !b) return false;
  if (a == b) return true;
  return a->Charset == b->Charset && a->Size == b->Size && a->Color == b->Color && a->Style == b->Style &&
         UpperTrimmed(a->Name) == UpperTrimmed(b->Name);
}

}  // namespace qx

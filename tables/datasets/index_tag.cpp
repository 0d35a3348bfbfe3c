// Index tags: key elements, key building, comparison and stepping, the QI
// file of a tag, and the tag list (index_tag.h).
#include "tables/datasets/index_tag.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/base_file.h"
#include "foundation/byte_order.h"
#include "foundation/retry.h"
#include "foundation/string_kinds.h"
#include "foundation/trim.h"
#include "platform/codepage.h"
#include "platform/number_text.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

namespace {

// Key elements hold their numbers little-endian.
template <class T>
T Load(const std::uint8_t* p) {
  // The type decides for the floats and the width for the rest. Signed types are read unsigned and
  // then cast: the bytes FE FF give FFFEh, which is -2 as a 16-bit signed number.
  if constexpr (std::is_same_v<T, float>) {
    return GetLEFloat(p);
  } else if constexpr (std::is_same_v<T, double>) {
    return GetLEDouble(p);
  } else if constexpr (sizeof(T) == 1) {
    return static_cast<T>(p[0]);
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(GetLE16(p));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(GetLE32(p));
  } else {
    return static_cast<T>(GetLE64(p));
  }
}

// The inverse of Load. Both must keep the same byte order, because CompareKeyElement and
// StepKeyElement read back with Load what was written with this.
template <class T>
void Store(std::uint8_t* p, T v) {
  if constexpr (std::is_same_v<T, float>) {
    PutLEFloat(p, v);
  } else if constexpr (std::is_same_v<T, double>) {
    PutLEDouble(p, v);
  } else if constexpr (sizeof(T) == 1) {
    p[0] = static_cast<std::uint8_t>(v);
  } else if constexpr (sizeof(T) == 2) {
    PutLE16(p, static_cast<std::uint16_t>(v));
  } else if constexpr (sizeof(T) == 4) {
    PutLE32(p, static_cast<std::uint32_t>(v));
  } else {
    PutLE64(p, static_cast<std::uint64_t>(v));
  }
}

// Answers 0 also when neither value is less than the other, as with a float NaN.
template <class T>
std::int8_t Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Empty parts are kept: "A;;B" gives "A", "" and "B", and an empty text gives one empty part. The
// callers skip what is blank.
std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool IsStringKey(TQXFieldType type) { return type == qftLongString || type == qftWideString; }

// No variant form: such a calculated element could never be given a value.
bool HasNoVariantForm(TQXFieldType type) {
  return type == qftBytes || type == qftVarBytes || type == qftBitmap || type == qftFmtText || type == qftGUID;
}

// 80-bit extended values compared exactly: sign, then exponent and
// significand as one magnitude. Both zeros are equal.
std::int8_t CompareExtended(const std::uint8_t* a, const std::uint8_t* b) {
  // The significand fills bytes 0 to 7; bytes 8 and 9 hold the sign in the top bit and the
  // exponent below it. The exponent decides before the significand: 1.0 has 3FFFh and 2.0 has
  // 4000h, so 1.0 is lower. For two negatives the result is turned round at the end.
  const std::uint16_t ea = Load<std::uint16_t>(a + 8), eb = Load<std::uint16_t>(b + 8);
  const std::uint64_t ma = Load<std::uint64_t>(a), mb = Load<std::uint64_t>(b);
  const bool za = (ea & 0x7FFF) == 0 && ma == 0, zb = (eb & 0x7FFF) == 0 && mb == 0;
  const bool na = !za && (ea & 0x8000) != 0, nb = !zb && (eb & 0x8000) != 0;
  if (za && zb) return 0;
  if (na != nb) return na ? -1 : 1;
  std::int8_t magnitude = Sign(ea & 0x7FFF, eb & 0x7FFF);
  if (magnitude == 0) magnitude = Sign(ma, mb);
  // A zero counts as not negative, so the sign test above has already settled zero against a
  // negative value. Here the other value can only be positive.
  if (za) magnitude = -1;
  if (zb) magnitude = 1;
  return na ? static_cast<std::int8_t>(-magnitude) : magnitude;
}

// The key form of a field sorts an empty field lowest; the fill of a
// partial key must lie at or beyond every key form of its type.
void FillFieldElement(std::uint8_t* slot, TQXFieldType type, std::size_t size, bool highest) {
  if (highest) {
    switch (type) {
      case qftByte:
      case qftWord:
      case qftLongWord:
      case qftUInt64:
      case qftBoolean:
        // Unsigned key forms hold value + 1 (2 for True): all FFh bytes lie
        // beyond the largest of them.
        std::memset(slot, 0xFF, size);
        return;
      default:
        SetFieldMaxValue(slot, type, size);
        return;
    }
  }
  // The signed integers take the lowest bit pattern of their width, -128 for one byte, so no key
  // form can sort below the fill.
  switch (type) {
    case qftShortInt:
    case qftAutoInc8:
      Store<std::int8_t>(slot, std::numeric_limits<std::int8_t>::min());
      return;
    case qftSmallInt:
    case qftAutoInc16:
      Store<std::int16_t>(slot, std::numeric_limits<std::int16_t>::min());
      return;
    case qftLongInt:
    case qftAutoInc32:
      Store<std::int32_t>(slot, std::numeric_limits<std::int32_t>::min());
      return;
    case qftInt64:
    case qftAutoInc64:
      Store<std::int64_t>(slot, std::numeric_limits<std::int64_t>::min());
      return;
    default:
      SetFieldMinValue(slot, type, size);
      return;
  }
}

// Stops at the limit instead of wrapping: a value already at high stays there on a step up, and
// one at low on a step down. A wrap would send a range bound to the opposite end of the index.
template <class T>
void StepInteger(std::uint8_t* slot, bool up, T low, T high) {
  T v = Load<T>(slot);
  if (up ? v < high : v > low) Store<T>(slot, up ? static_cast<T>(v + 1) : static_cast<T>(v - 1));
}

// One representable value up or down in the element's own format, inside
// the type's accepted magnitude; the empty marker below stays the lowest.
template <class T>
void StepFloat(std::uint8_t* slot, bool up, T max) {
  T v = Load<T>(slot);
  if (up ? v < max : v > -max)
    Store<T>(slot, std::nextafter(v, up ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity()));
}

void StepExtended(std::uint8_t* slot, bool up) {
#if LDBL_MANT_DIG == 64
  // Here long double has the 80-bit format itself, so its first ten bytes are the element. Both
  // variables start at 0 because the copy leaves their padding bytes untouched.
  long double v = 0;
  std::memcpy(&v, slot, 10);
  long double max = 0;
  std::memcpy(&max, QXMaxExtended.data(), 10);
  if (up ? v < max : v > -max) {
    v = std::nextafter(v, up ? std::numeric_limits<long double>::infinity()
                             : -std::numeric_limits<long double>::infinity());
    std::memcpy(slot, &v, 10);
  }
#else
  // Without an 80-bit long double the step is made in double, so it is one unit of double
  // precision, which is coarser than one unit of the stored format.
  double v = ExtendedToDouble(slot);
  if (up ? v < 1.1e4932L : true) {
    v = std::nextafter(v, up ? HUGE_VAL : -HUGE_VAL);
    DoubleToExtended(v, slot);
  }
#endif
}

// The index calls back through a plain function, so the tag travels as owner. The cast is
// unchecked: owner must be the TQXBuiltInIndex that created the index. The comparison goes to the
// data set, which receives the tag along with both keys.
std::int8_t CompareProc(const void* searchKey, const void* itemKey, std::int64_t& searchRecNo,
                        std::int64_t& itemRecNo, TObject* owner) {
  auto* tag = static_cast<TQXBuiltInIndex*>(owner);
  return tag->GetDataSet()->CompareIndexKeys(searchKey, itemKey, searchRecNo, itemRecNo, *tag);
}

// Installed only for tags with CodedKeys (Open and CreateIndexFile); other tags get a null
// callback.
void CodeProc(void* key, int direction, TObject* owner) {
  auto* tag = static_cast<TQXBuiltInIndex*>(owner);
  tag->GetDataSet()->CodeIndexKey(key, direction == kCodeKeysDecode, *tag);
}

}  // namespace

// The cut counts bytes and comes before upper-casing. IndexOfName upper-cases the name it looks
// for, so tag names have to be stored in this form to be found.
std::string CutTagName(const std::string& name) {
  return platform::AnsiUpperCase(name.substr(0, std::min(name.size(), kMaxTagNameLength)));
}

TQXInternalSoftIndex::TQXInternalSoftIndex(TQXBuiltInIndex* tag) : TQXSoftIndex(tag) {}

// ---------------------------------------------------------------------------
// The tag

TQXBuiltInIndex::TQXBuiltInIndex(TQXDataSet* dataSet) : DataSet(dataSet) {
  // The index object is created before SetupIndex, which receives the whole tag and may so find
  // Index in place.
  Index = std::make_unique<TQXInternalSoftIndex>(this);
  DataSet->SetupIndex(*this);
  Index->SetCompareKeysProc(&CompareProc);
  // The lambda holds the bare data set pointer, so the data set must outlive the index.
  Index->SetBeforeRead([dataSet](const char* op) { dataSet->FinishLeftChangeBeforeRead(op); });
}

TQXBuiltInIndex::~TQXBuiltInIndex() {
  FreeKeyBuffers();
  ClearElements();
}

// One bit for each flag, with SetOptions as the inverse. Bits outside these five do not survive a
// trip through both.
std::uint8_t TQXBuiltInIndex::GetOptions() const {
  return static_cast<std::uint8_t>((Unique ? kTagUnique : 0) | (CaseInsensitive ? kTagCaseInsensitive : 0) |
                                   (StripChars ? kTagStripChars : 0) | (Descending ? kTagDescending : 0) |
                                   (CodedKeys ? kTagCodedKeys : 0));
}

void TQXBuiltInIndex::SetOptions(std::uint8_t options) {
  Unique = options & kTagUnique;
  CaseInsensitive = options & kTagCaseInsensitive;
  StripChars = options & kTagStripChars;
  Descending = options & kTagDescending;
  CodedKeys = options & kTagCodedKeys;
}

// The checked way in, for element numbers that come from a caller. The methods below index
// Elements directly and rely on a number from 0 to LastElement.
const TQXIndexExprItem& TQXBuiltInIndex::GetElement(int n) const {
  if (n < 0 || n >= GetElementCount())
    DataSet->RaiseErrorFmt("GetElement", dsmsg::kForbiddenElement, {std::to_string(LastElement()), std::to_string(n)});
  return Elements[static_cast<size_t>(n)];
}

void TQXBuiltInIndex::ClearElements() {
  resolved_ = false;
  Elements.clear();
}

// Brackets and braces only separate parts. A part without '#' lists fields; one with '#' is an
// expression with its declared type at the '#'. Take t as the code letter of a string type:
// "[CITY;NO]{UPPER(#t20;NAME)}" gives the field elements CITY and NO and then a 20-character
// element with the text "UPPER(NAME)". The old elements are dropped at the start and the new ones
// adopted only at the end, so after an error the tag has no elements. Offsets are not set here;
// AllocateKeyBuffers must follow.
void TQXBuiltInIndex::DecomposeExpression(const std::vector<TQXIntField>& fields) {
  static constexpr const char* M = "DecomposeExpression";
  ClearElements();
  std::string text = Expression;
  for (char& c : text)
    if (c == '[' || c == ']' || c == '{' || c == '}') c = '|';
  std::vector<TQXIndexExprItem> elements;
  for (const std::string& rawPart : Split(text, '|')) {
    const std::string part = TrimBlanks(rawPart);
    if (part.empty()) continue;
    const size_t hash = part.find('#');
    if (hash == std::string::npos) {
      for (const std::string& piece : Split(part, ';')) {
        const std::string name = platform::AnsiUpperCase(TrimBlanks(piece));
        if (name.empty()) continue;
        auto f = std::find_if(fields.begin(), fields.end(), [&](const TQXIntField& x) { return x.Name == name; });
        // The lines below dereference f, so they depend on this call not returning when the field
        // was not found.
        if (f == fields.end()) DataSet->RaiseErrorFmt(M, kMsgFieldNotExists, {name});
        if (IsBlobFieldType(f->FieldType)) DataSet->RaiseErrorFmt(M, dsmsg::kForbiddenTypeInIndex, {TagName});
        TQXIndexExprItem e;
        e.Text = name;
        e.IsField = true;
        e.FieldType = f->FieldType;
        e.Size = f->SlotSize;
        e.ResultVarType = 1;
        elements.push_back(std::move(e));
      }
      continue;
    }
    const std::string prefix = TrimBlanks(part.substr(0, hash));
    const std::string declaration = TrimBlanks(part.substr(hash + 1));
    const size_t semi = declaration.find(';');
    const std::string typeText = semi == std::string::npos ? std::string() : TrimBlanks(declaration.substr(0, semi));
    if (typeText.empty()) DataSet->RaiseErrorFmt(M, dsmsg::kNoTypeCode, {part});
    // A declaration without a semicolon has an empty type text and was refused just above, so semi
    // is a real position here.
    const std::string rest = TrimBlanks(declaration.substr(semi + 1));
    const TQXFieldType type = FieldTypeOfCode(typeText[0]);
    if (type == qftUnknown) DataSet->RaiseErrorFmt(M, dsmsg::kUndefinedType, {typeText.substr(0, 1)});
    if (IsBlobFieldType(type)) DataSet->RaiseErrorFmt(M, dsmsg::kForbiddenTypeInIndex, {TagName});
    TQXIndexExprItem e;
    e.FieldType = type;
    e.Text = prefix + rest;
    // String constants written in double quotes reach the expression parser in single quotes.
    std::replace(e.Text.begin(), e.Text.end(), '"', '\'');
    e.ResultVarType = QXDescFieldTypes[static_cast<size_t>(FieldTypeRow(type))].VarType;
    if (IsStringKey(type)) {
      // The limits keep the byte size within the 16 bits of Size: 32767 wide characters are 65534
      // bytes. The number after the type letter counts characters, so 30 gives 60 bytes for a wide
      // string and 30 for a long string.
      const std::int32_t limit = type == qftLongString ? 65534 : 32767;
      const std::int32_t chars = platform::StrToInt(typeText.substr(1));
      if (chars > limit) DataSet->RaiseErrorFmt(M, kMsgSizeLess, {std::to_string(limit)});
      if (chars < 1) DataSet->RaiseError(M, kMsgSizeGreater);
      e.Size = static_cast<std::uint16_t>(type == qftWideString ? 2 * chars : chars);
    } else {
      e.Size = FieldTypeStoredSize(type);
    }
    elements.push_back(std::move(e));
  }
  for (const TQXIndexExprItem& e : elements)
    if (e.IsField ? IsBlobFieldType(e.FieldType) : HasNoVariantForm(e.FieldType))
      DataSet->RaiseErrorFmt(M, dsmsg::kForbiddenType, {e.Text});
  // An expression of nothing but blanks and separators ends up here. A tag must have at least one
  // element.
  if (elements.empty()) DataSet->RaiseError(M, dsmsg::kIndexParameters);
  Elements = std::move(elements);
}

// Lays the elements out end to end: sizes 4, 20 and 8 give the offsets 0, 4 and 24 and a KeyLength
// of 32. It must run after DecomposeExpression and before a key is built, since keys are written
// and compared by these offsets. The buffers share the layout and start zeroed.
void TQXBuiltInIndex::AllocateKeyBuffers() {
  KeyLength = 0;
  for (TQXIndexExprItem& e : Elements) {
    e.Offset = KeyLength;
    KeyLength += e.Size;
  }
  const size_t n = static_cast<size_t>(KeyLength);
  for (auto* b : {&KeyBuffer, &OldKeyBuffer, &RangeStartKey, &RangeEndKey, &WorkKey, &WorkKey2}) b->assign(n, 0);
}

// clear alone would keep the memory allocated; shrink_to_fit asks for its release.
void TQXBuiltInIndex::FreeKeyBuffers() {
  for (auto* b : {&KeyBuffer, &OldKeyBuffer, &RangeStartKey, &RangeEndKey, &WorkKey, &WorkKey2}) {
    b->clear();
    b->shrink_to_fit();
  }
}

// Binds the elements to the data set: field names become field numbers, expression texts become
// parsed expressions. The flag is set only at the end, so after a failure the next Open resolves
// again from the start.
void TQXBuiltInIndex::ResolveElements() {
  for (TQXIndexExprItem& e : Elements) {
    if (e.IsField) {
      e.FieldNo = DataSet->IndexOfFields(e.Text);
      if (e.FieldNo < 0) DataSet->RaiseErrorFmt("ResolveElements", kMsgFieldNotExists, {e.Text});
      continue;
    }
    auto expression = std::make_unique<TQXExpression>(1, nullptr);
    // A key is computed, never a place to write fields or variables.
    expression->SetAssignmentsAllowed(false);
    if (!expression->DataKitExists(DataSet)) expression->RegisterDataKit("", DataSet);
    // Parsed without a result conversion: an element without a value must
    // stay visible as such; its value is converted when the key is built.
    expression->Parse(e.Text, platform::varEmpty);
    e.Expression = std::move(expression);
  }
  resolved_ = true;
}

// Undoes only the binding. Text, type, size and offset remain, so Open can resolve the same
// elements again. Until then no key can be built, as FieldNo is -1 and the expressions are gone.
void TQXBuiltInIndex::ReleaseElements() {
  for (TQXIndexExprItem& e : Elements) {
    e.FieldNo = -1;
    e.Expression.reset();
  }
  resolved_ = false;
}

// ---------------------------------------------------------------------------
// The QI file

std::string TQXBuiltInIndex::GetIndexFileName() const { return DataSet->IndexFilePath(IndexFileName); }

// The coding callback is set before the file is opened, so it is in place for the first key read
// from it.
void TQXBuiltInIndex::Open() {
  if (!resolved_) ResolveElements();
  Index->SetCodeKeysProc(CodedKeys ? &CodeProc : nullptr);
  Index->OpenIndex(GetIndexFileName());
}

void TQXBuiltInIndex::Close(bool save) {
  Index->CloseIndex(save);
  ReleaseElements();
}

// Leaves the tag closed and its elements released, even if it was open before. Close saves unless
// the table is in memory.
void TQXBuiltInIndex::Empty() {
  Open();
  Index->EmptyIndex();
  Close(DataSet->GetDevice() != qdtMemory);
}

// The index is closed before its file is removed. The file name is set again because the tag may
// never have been opened and the index object would then have no name to delete by.
void TQXBuiltInIndex::DeleteIndexFile() {
  Close(true);
  Index->SetFileName(GetIndexFileName());
  Index->DeleteIndex();
}

// KeyLength goes into the new file, so AllocateKeyBuffers must have run. The block size comes from
// the argument, not from the tag's BlockKind.
void TQXBuiltInIndex::CreateIndexFile(std::uint8_t blockKind) {
  Index->SetCodeKeysProc(CodedKeys ? &CodeProc : nullptr);
  Index->CreateIndex(GetIndexFileName(), TagName, KeyLength, true, TagBlockSize(blockKind), DataSet->GetLocation(),
                     DataSet->GetIndexSplitMode());
}

// ---------------------------------------------------------------------------
// Building keys

void TQXBuiltInIndex::FinishString(std::uint8_t* slot, const TQXIndexExprItem& e) const {
  // Works in place on the slot. Stripping comes before upper-casing, so StripSet meets the
  // characters in their original case. Wide strings are counted in two-byte units: a Size of 40 is
  // 20 characters.
  if (e.FieldType == qftWideString) {
    const std::int32_t chars = e.Size / 2;
    if (StripChars) TQXWideString::Kind().StrRemoveChars(slot, StripSet, chars);
    if (CaseInsensitive) TQXWideString::Kind().StrUpperBuff(slot, chars);
  } else {
    if (StripChars) TQXLongString::Kind().StrRemoveChars(slot, StripSet, e.Size);
    if (CaseInsensitive) TQXAnsiString::Kind().StrUpperBuff(slot, e.Size);
  }
}

// Writes the plain value. The shifted key form of unsigned and Boolean fields is added by
// StoreElementValue, not here. Both callers deal with empty and null variants first, so v holds a
// value.
void TQXBuiltInIndex::StoreValue(std::uint8_t* slot, const TQXIndexExprItem& e, const TVariant& v,
                                 bool keepEmptyText) {
  switch (e.FieldType) {
    case qftByte: Store<std::uint8_t>(slot, static_cast<std::uint8_t>(v.ToInt64())); break;
    case qftWord: Store<std::uint16_t>(slot, static_cast<std::uint16_t>(v.ToInt64())); break;
    case qftLongWord: Store<std::uint32_t>(slot, static_cast<std::uint32_t>(v.ToInt64())); break;
    case qftUInt64: Store<std::uint64_t>(slot, static_cast<std::uint64_t>(v.ToInt64())); break;
    case qftShortInt:
    case qftAutoInc8: Store<std::int8_t>(slot, static_cast<std::int8_t>(v.ToInt64())); break;
    case qftSmallInt:
    case qftAutoInc16: Store<std::int16_t>(slot, static_cast<std::int16_t>(v.ToInt64())); break;
    case qftLongInt:
    case qftAutoInc32: Store<std::int32_t>(slot, static_cast<std::int32_t>(v.ToInt64())); break;
    case qftInt64:
    case qftAutoInc64: Store<std::int64_t>(slot, v.ToInt64()); break;
    case qftSingle: Store<float>(slot, static_cast<float>(v.ToDouble())); break;
    case qftDouble: Store<double>(slot, v.ToDouble()); break;
    case qftExtended: DoubleToExtended(v.ToDouble(), slot); break;
    case qftReal48: DoubleToReal48(v.ToDouble(), slot); break;
    // Rounds to a whole number, halves to the even neighbour in the default rounding mode: 2.5
    // becomes 2 and 3.5 becomes 4.
    case qftComp: Store<std::int64_t>(slot, static_cast<std::int64_t>(std::nearbyint(v.ToDouble()))); break;
    case qftCurrency: Store<std::int64_t>(slot, v.ToCurrency()); break;
    case qftBoolean: Store<std::uint8_t>(slot, v.ToBoolean() ? 1 : 0); break;
    case qftDate: Store<std::uint32_t>(slot, EncodePackedDate(v.ToDate())); break;
    case qftTime: Store<std::uint32_t>(slot, EncodePackedTime(v.ToDate())); break;
    case qftSmallTime: StorePackedSmallTime(EncodePackedSmallTime(v.ToDate()), slot); break;
    case qftDateTime: StorePackedDateTime(EncodePackedDateTime(v.ToDate()), slot); break;
    case qftSmallDateTime: StorePackedSmallDateTime(EncodePackedSmallDateTime(v.ToDate()), slot); break;
    case qftLongString:
    case qftBytes: {
      const std::string text = v.ToString();
      // Returning early leaves the slot as it was, which is how a search key keeps the earlier
      // entry of an element whose text is empty.
      if (text.empty() && keepEmptyText) return;
      const size_t n = std::min<size_t>(text.size(), e.Size);
      std::memcpy(slot, text.data(), n);
      // The rest is zeroed because whole slots are compared. In five bytes "AB" becomes 41 42 00
      // 00 00 and sorts before "ABC"; leftover bytes would make equal texts differ. A longer text
      // is cut to the slot.
      std::memset(slot + n, 0, e.Size - n);
      if (e.FieldType == qftLongString) FinishString(slot, e);
      break;
    }
    case qftWideString: {
      const std::u16string text = v.VarType() == platform::varOleStr ? v.RawWide() : RawToWide(v.ToString());
      if (text.empty() && keepEmptyText) return;
      const size_t n = std::min<size_t>(text.size() * 2, e.Size);
      std::memcpy(slot, text.data(), n);
      std::memset(slot + n, 0, e.Size - n);
      FinishString(slot, e);
      break;
    }
    default:
      std::memset(slot, 0, e.Size);
      break;
  }
}

// The answer tells whether the element has a value, which BuildPartialKey uses for its byte count.
// A field's key form comes from the data set, and string fields are then stripped and upper-cased
// here just as StoreValue does it for expressions, so both kinds follow the tag's options.
bool TQXBuiltInIndex::BuildElement(std::uint8_t* slot, const TQXIndexExprItem& e, bool searchKey) {
  if (e.IsField) {
    DataSet->IGetFieldKey(e.FieldNo, slot, e.Size);
    if (IsStringKey(e.FieldType)) FinishString(slot, e);
    return !DataSet->FieldIsEmpty(e.FieldNo);
  }
  // A search key entered with StrictSeek off keeps what an unassigned
  // element held; every key that is stored or looked up is zero-filled.
  const bool keep = searchKey && !DataSet->GetStrictSeek();
  TVariant v;
  e.Expression->Evaluate(v);
  if (v.IsEmptyOrNull()) {
    if (!keep) std::memset(slot, 0, e.Size);
    return false;
  }
  StoreValue(slot, e, v, keep);
  return true;
}

// Sets one element from a value given by the caller instead of the current record. It must produce
// the same bytes as a key built from a record holding that value, or a search would miss it.
// Answers false when the value is empty or null.
bool TQXBuiltInIndex::StoreElementValue(std::uint8_t* buffer, int n, const TVariant& value) {
  const TQXIndexExprItem& e = GetElement(n);
  std::uint8_t* slot = buffer + e.Offset;
  if (value.IsEmptyOrNull()) {
    std::memset(slot, 0, e.Size);
    // An empty field's key form is the lowest of its type (the empty
    // marker of the signed and float types).
    if (e.IsField) {
      switch (e.FieldType) {
        case qftShortInt: case qftSmallInt: case qftLongInt: case qftInt64:
        case qftAutoInc8: case qftAutoInc16: case qftAutoInc32: case qftAutoInc64:
          SetFieldMinValue(slot, e.FieldType, e.Size);
          break;
        case qftSingle: case qftReal48: case qftDouble: case qftExtended: case qftComp: case qftCurrency:
          WriteEmptyMarker(slot, e.FieldType);
          break;
        default:
          break;
      }
    }
    return false;
  }
  StoreValue(slot, e, value, false);
  // The shift keeps 0 free for an empty field: a value of 0 is stored as 1 and sorts above the
  // zero fill. False becomes 1 and True 2. Expression elements keep the plain value.
  if (e.IsField) {
    // The key form of the unsigned and Boolean fields.
    switch (e.FieldType) {
      case qftByte: Store<std::uint8_t>(slot, static_cast<std::uint8_t>(slot[0] + 1)); break;
      case qftWord: Store<std::uint16_t>(slot, static_cast<std::uint16_t>(Load<std::uint16_t>(slot) + 1)); break;
      case qftLongWord: Store<std::uint32_t>(slot, Load<std::uint32_t>(slot) + 1); break;
      case qftUInt64: Store<std::uint64_t>(slot, Load<std::uint64_t>(slot) + 1); break;
      case qftBoolean: slot[0] = slot[0] ? 2 : 1; break;
      default: break;
    }
  }
  return true;
}

// Raises the error again with the tag, the record number and the element's text added. The
// recorded error is cleared first, as its message is already part of the new one. The text goes in
// as an argument of "%s", so a percent sign in it is not read as a format.
void TQXBuiltInIndex::ElementError(const TQXIndexExprItem& e, const std::exception& error) {
  const std::string recNo = std::to_string(DataSet->GetRawRecordNo());
  const std::string text =
      ErrorMessageOf(error) + Format(dsmsg::kKeyElementContext, {TagName, recNo, e.Text});
  ClearFirstError();
  RaiseQXError("BuildKeyElement", DataSet, DataSet->GetLocation(), DataSet->GetTableName(), "%s", {text});
}

// The number is not checked, so it must lie between 0 and LastElement. The catch branch has no
// return value and depends on ElementError raising.
bool TQXBuiltInIndex::BuildKeyElement(std::uint8_t* buffer, int n, bool searchKey) {
  const TQXIndexExprItem& e = Elements[static_cast<size_t>(n)];
  try {
    return BuildElement(buffer + e.Offset, e, searchKey);
  } catch (const std::exception& error) {
    ElementError(e, error);
  }
}

// Fills the elements up to last from the record and the rest with the value that comes first in
// the tag's order: the lowest in an ascending tag, the highest in a descending one. For the fields
// CITY and NO with last 0, an ascending key of "PARIS" and the lowest NO lies at or before the
// PARIS entries. A null buffer means KeyBuffer.
std::int64_t TQXBuiltInIndex::BuildPartialKey(std::uint8_t* buffer, int last, bool searchKey) {
  std::uint8_t* key = buffer ? buffer : KeyBuffer.data();
  std::int64_t filled = 0;
  for (int n = 0; n < GetElementCount(); ++n) {
    const TQXIndexExprItem& e = Elements[static_cast<size_t>(n)];
    std::uint8_t* slot = key + e.Offset;
    if (n <= last) {
      // Only elements with a value count: with sizes 20 and 4 and the second one empty, the answer
      // is 20.
      if (BuildKeyElement(key, n, searchKey)) filled += e.Size;
    } else if (e.IsField) {
      FillFieldElement(slot, e.FieldType, e.Size, Descending);
    } else {
      std::memset(slot, Descending ? 0xFF : 0, e.Size);
    }
  }
  return filled;
}

// Takes elements from the record only, with no fill, and needs a real buffer of KeyLength bytes;
// null does not stand for KeyBuffer here.
void TQXBuiltInIndex::BuildKey(std::uint8_t* buffer) {
  for (int n = 0; n < GetElementCount(); ++n) BuildKeyElement(buffer, n);
}

bool TQXBuiltInIndex::KeyHeldByOther(const std::uint8_t* key, std::int64_t recNo) {
  // Marked items are passed over whatever the data set shows.
  const bool show = Index->ShowMarked();
  // The setting belongs to the index and is seen by its other users, so it is put back on both
  // ways out, also when the search raises.
  Index->SetShowMarked(false);
  bool found = false;
  try {
    // Record number 0 stands for no record. CompareKeysAndRecNo breaks ties only between numbers
    // above 0, so with 0 the key alone decides.
    found = Index->FindKey(key, 0);
  } catch (...) {
    Index->SetShowMarked(show);
    throw;
  }
  Index->SetShowMarked(show);
  // The record's own entry is no conflict, so an unchanged key can be checked again.
  return found && Index->RecNo() != recNo;
}

// On false nothing was added, and the caller has to treat it as a duplicate key. An item with bit
// 0 of its mark set skips the test, in line with KeyHeldByOther, which passes over marked items.
// KeyBuffer is overwritten in both cases.
bool TQXBuiltInIndex::AddRecordKey(std::uint8_t mark, std::int64_t recNo) {
  BuildPartialKey(KeyBuffer.data(), LastElement());
  if (Unique && !(mark & 1) && KeyHeldByOther(KeyBuffer.data(), recNo)) return false;
  Index->AddKey(KeyBuffer.data(), mark, recNo);
  return true;
}

// Pass the name in upper case: field elements hold their names that way and are compared exactly.
bool TQXBuiltInIndex::UsesField(const std::string& name) {
  for (TQXIndexExprItem& e : Elements) {
    if (e.IsField) {
      if (e.Text == name) return true;
      continue;
    }
    if (e.Expression) {
      if (e.Expression->UsesIdentifier(name)) return true;
      continue;
    }
    // The tag is not resolved, so the text is parsed into a temporary expression just to ask for
    // its identifiers; the element itself stays unresolved.
    TQXExpression probe(1, nullptr);
    probe.SetAssignmentsAllowed(false);
    probe.RegisterDataKit("", DataSet);
    probe.Parse(e.Text, platform::varEmpty);
    if (probe.UsesIdentifier(name)) return true;
  }
  return false;
}

// Searches from the end, so gaps do not matter: with elements 0 and 2 assigned the answer is 2. An
// expression element counts as assigned without a look at its value. -1 means that nothing was
// entered.
std::int16_t TQXBuiltInIndex::LastAssignedElement() {
  for (int n = LastElement(); n >= 0; --n) {
    const TQXIndexExprItem& e = Elements[static_cast<size_t>(n)];
    if (!e.IsField) return static_cast<std::int16_t>(n);
    // The search value of the auto-increment field is held apart from the record, so its Changed
    // flag is not consulted.
    if (e.FieldNo == DataSet->GetAutoIncField()) {
      if (DataSet->GetSetKeyAutoIncValue() != kUnassignedAutoInc) return static_cast<std::int16_t>(n);
      continue;
    }
    if (DataSet->FieldRecord(e.FieldNo).Changed && !DataSet->FieldIsEmpty(e.FieldNo))
      return static_cast<std::int16_t>(n);
  }
  return -1;
}

// Outside key entry the same fields hold the current record's data, and emptying them would
// destroy it; hence the test of the state.
void TQXBuiltInIndex::ClearKeyElements() {
  if (DataSet->GetState() != qdsSetKey) return;
  for (TQXIndexExprItem& e : Elements) {
    if (e.IsField)
      DataSet->IEmptyField("", e.FieldNo);
    else if (e.Expression)
      e.Expression->ClearResult();
  }
}

// ---------------------------------------------------------------------------
// Comparing and stepping

std::int8_t TQXBuiltInIndex::CompareKeyElement(const std::uint8_t* a, const std::uint8_t* b, int n) const {
  // Both pointers are to whole keys; the element's offset is added here. Numbers are loaded and
  // compared as values because their bytes are little-endian: 256 is stored as 00 01 and 1 as 01
  // 00, so a byte comparison would put 256 first.
  const TQXIndexExprItem& e = Elements[static_cast<size_t>(n)];
  a += e.Offset;
  b += e.Offset;
  switch (e.FieldType) {
    case qftByte:
    case qftBoolean: return Sign(a[0], b[0]);
    case qftWord: return Sign(Load<std::uint16_t>(a), Load<std::uint16_t>(b));
    case qftLongWord: return Sign(Load<std::uint32_t>(a), Load<std::uint32_t>(b));
    case qftUInt64: return Sign(Load<std::uint64_t>(a), Load<std::uint64_t>(b));
    case qftShortInt:
    case qftAutoInc8: return Sign(Load<std::int8_t>(a), Load<std::int8_t>(b));
    case qftSmallInt:
    case qftAutoInc16: return Sign(Load<std::int16_t>(a), Load<std::int16_t>(b));
    case qftLongInt:
    case qftAutoInc32: return Sign(Load<std::int32_t>(a), Load<std::int32_t>(b));
    case qftInt64:
    case qftAutoInc64:
    case qftComp:
    case qftCurrency: return Sign(Load<std::int64_t>(a), Load<std::int64_t>(b));
    case qftSingle: return Sign(Load<float>(a), Load<float>(b));
    case qftDouble: return Sign(Load<double>(a), Load<double>(b));
    // A Real48 value fits a double exactly, so the conversion cannot make two different values
    // equal. An extended value would lose bits that way and has its own comparison.
    case qftReal48: return Sign(Real48ToDouble(a), Real48ToDouble(b));
    case qftExtended: return CompareExtended(a, b);
    case qftDate: return static_cast<std::int8_t>(ComparePackedDates(Load<std::uint32_t>(a), Load<std::uint32_t>(b)));
    case qftTime: return static_cast<std::int8_t>(ComparePackedTimes(Load<std::uint32_t>(a), Load<std::uint32_t>(b)));
    case qftSmallTime:
      return static_cast<std::int8_t>(ComparePackedSmallTimes(LoadPackedSmallTime(a), LoadPackedSmallTime(b)));
    case qftDateTime:
      return static_cast<std::int8_t>(ComparePackedDateTimes(LoadPackedDateTime(a), LoadPackedDateTime(b)));
    case qftSmallDateTime:
      return static_cast<std::int8_t>(
          ComparePackedSmallDateTimes(LoadPackedSmallDateTime(a), LoadPackedSmallDateTime(b)));
    case qftLongString:
    case qftBytes:
    case qftGUID: {
      const int r = std::memcmp(a, b, e.Size);
      return static_cast<std::int8_t>(r < 0 ? -1 : (r > 0 ? 1 : 0));
    }
    case qftWideString:
      // Compares 16-bit units by number, without locale rules. The bound i + 1 keeps the last read
      // inside the slot.
      for (int i = 0; i + 1 < e.Size; i += 2) {
        const std::int8_t r = Sign(Load<std::uint16_t>(a + i), Load<std::uint16_t>(b + i));
        if (r != 0) return r;
      }
      return 0;
    default:
      return 0;
  }
}

// The first unequal element decides. A last beyond the end is cut to LastElement, and -1 compares
// nothing and gives 0. In a descending tag the result is turned round for the key as a whole. The
// data set is told each result through SetLastCompare.
std::int8_t TQXBuiltInIndex::ComparePartialKey(const std::uint8_t* a, const std::uint8_t* b, int last) const {
  std::int8_t r = 0;
  last = std::min(last, LastElement());
  for (int n = 0; n <= last && r == 0; ++n) r = CompareKeyElement(a, b, n);
  if (Descending) r = static_cast<std::int8_t>(-r);
  DataSet->SetLastCompare(r);
  return r;
}

// Equal keys are ordered by record number, which gives each entry one definite place: records 7
// and 12 compare as -1, or as 1 in a descending tag. If either number is 0 or less, equal keys
// stay equal, so a search by key alone works. The stored last result is updated to match.
std::int8_t TQXBuiltInIndex::CompareKeysAndRecNo(const std::uint8_t* a, const std::uint8_t* b, int last,
                                                 std::int64_t recNoA, std::int64_t recNoB) const {
  std::int8_t r = ComparePartialKey(a, b, last);
  if (r == 0 && recNoA > 0 && recNoB > 0) {
    r = Sign(recNoA, recNoB);
    if (Descending) r = static_cast<std::int8_t>(-r);
    DataSet->SetLastCompare(r);
  }
  return r;
}

// Moves one element to the next value in the tag's order, which is upward in an ascending tag and
// downward in a descending one. A negative n selects RangeParts, and a number past the end is cut
// to the last element. At the end of a type's range the integer, float and string cases leave the
// element unchanged.
void TQXBuiltInIndex::StepKeyElement(std::uint8_t* buffer, int n) {
  if (n < 0) n = RangeParts;
  n = std::min(n, LastElement());
  if (n < 0) return;
  const TQXIndexExprItem& e = Elements[static_cast<size_t>(n)];
  std::uint8_t* slot = buffer + e.Offset;
  const bool up = !Descending;
  // A field's unsigned key form is its value + 1: its largest value's form
  // is the width's all-ones value.
  const std::uint64_t unsignedTop = e.IsField ? 1 : 0;
  switch (e.FieldType) {
    // A field element may go up to 255, the form of the value 254; an expression element holds the
    // value itself and stops at 254.
    case qftByte: StepInteger<std::uint8_t>(slot, up, 0, static_cast<std::uint8_t>(0xFE + unsignedTop)); return;
    case qftWord: StepInteger<std::uint16_t>(slot, up, 0, static_cast<std::uint16_t>(0xFFFE + unsignedTop)); return;
    case qftLongWord:
      StepInteger<std::uint32_t>(slot, up, 0, static_cast<std::uint32_t>(0xFFFFFFFEu + unsignedTop));
      return;
    case qftUInt64: StepInteger<std::uint64_t>(slot, up, 0, 0xFFFFFFFFFFFFFFFEull + unsignedTop); return;
    case qftShortInt: StepInteger<std::int8_t>(slot, up, QXMinShortInt, QXMaxShortInt); return;
    case qftSmallInt: StepInteger<std::int16_t>(slot, up, QXMinSmallInt, QXMaxSmallInt); return;
    case qftLongInt: StepInteger<std::int32_t>(slot, up, QXMinLongInt, QXMaxLongInt); return;
    case qftInt64: StepInteger<std::int64_t>(slot, up, QXMinInt64, QXMaxInt64); return;
    // AutoInc values step like the signed integers of their width, down in
    // a descending tag as every other type does.
    case qftAutoInc8: StepInteger<std::int8_t>(slot, up, QXMinShortInt, QXMaxShortInt); return;
    case qftAutoInc16: StepInteger<std::int16_t>(slot, up, QXMinSmallInt, QXMaxSmallInt); return;
    case qftAutoInc32: StepInteger<std::int32_t>(slot, up, QXMinLongInt, QXMaxLongInt); return;
    case qftAutoInc64: StepInteger<std::int64_t>(slot, up, QXMinInt64, QXMaxInt64); return;
    case qftCurrency:
      StepInteger<std::int64_t>(slot, up, -9223372036854750000ll, 9223372036854750000ll);
      return;
    case qftComp: StepInteger<std::int64_t>(slot, up, QXMinComp, QXMaxComp); return;
    case qftSingle: StepFloat<float>(slot, up, QXMaxSingle()); return;
    case qftDouble: StepFloat<double>(slot, up, QXMaxDouble()); return;
    case qftExtended: StepExtended(slot, up); return;
    // The key form of a Boolean field runs from 0 for empty through 1 for False to 2 for True.
    case qftBoolean: StepInteger<std::uint8_t>(slot, up, 0, 2); return;
    // Date and time types are stepped by the helpers of their packed form, not by integer addition
    // on the stored bytes.
    case qftDate: {
      std::uint32_t v = Load<std::uint32_t>(slot);
      up ? IncPackedDate(v) : DecPackedDate(v);
      Store(slot, v);
      return;
    }
    case qftTime: {
      std::uint32_t v = Load<std::uint32_t>(slot);
      up ? IncPackedTime(v) : DecPackedTime(v);
      Store(slot, v);
      return;
    }
    case qftSmallTime: {
      std::uint32_t v = LoadPackedSmallTime(slot);
      up ? IncPackedSmallTime(v) : DecPackedSmallTime(v);
      StorePackedSmallTime(v, slot);
      return;
    }
    case qftDateTime: {
      TPackedDateTime v = LoadPackedDateTime(slot);
      up ? IncPackedDateTime(v) : DecPackedDateTime(v);
      StorePackedDateTime(v, slot);
      return;
    }
    case qftSmallDateTime: {
      TPackedSmallDateTime v = LoadPackedSmallDateTime(slot);
      up ? IncPackedSmallDateTime(v) : DecPackedSmallDateTime(v);
      StorePackedSmallDateTime(v, slot);
      return;
    }
    case qftLongString:
    case qftBytes: {
      // Only the last byte moves, with no carry into the one before. "AB" in five bytes, 41 42 00
      // 00 00, becomes 41 42 00 00 01, which lies directly after it.
      std::uint8_t& last = slot[e.Size - 1];
      if (up ? last != 0xFF : last != 0) last = static_cast<std::uint8_t>(up ? last + 1 : last - 1);
      return;
    }
    case qftWideString: {
      // The last two-byte character is stepped as one little-endian unit, again without a carry.
      std::uint8_t* unit = slot + e.Size - 2;
      StepInteger<std::uint16_t>(unit, up, 0, 0xFFFF);
      return;
    }
    case qftGUID:
      up ? IncGUIDValue(slot) : DecGUIDValue(slot);
      return;
    default:
      return;
  }
}

// Both pointers must lead to KeyLength bytes. A null endKey makes a range of the single key
// startKey. Neither source may lie inside the vector it is copied to, as assign does not allow
// that.
void TQXBuiltInIndex::SetRangeKeys(const std::uint8_t* startKey, const std::uint8_t* endKey) {
  const auto size = static_cast<std::size_t>(KeyLength);
  RangeStartKey.assign(startKey, startKey + size);
  RangeEndKey.assign(endKey ? endKey : startKey, (endKey ? endKey : startKey) + size);
}

// Keeps one earlier range only: a second call overwrites the first.
void TQXBuiltInIndex::SaveRange() {
  SavedRangeStartKey = RangeStartKey;
  SavedRangeEndKey = RangeEndKey;
  SavedRangeParts = RangeParts;
  SavedSearchParts = SearchParts;
}

// Emptying the keys is enough, since HasSavedRange judges by their size; the saved part counts may
// stay.
void TQXBuiltInIndex::ClearSavedRange() {
  SavedRangeStartKey.clear();
  SavedRangeEndKey.clear();
}

// Comparing with KeyLength also turns away a range saved under a different key layout, whose bytes
// would not fit the present offsets.
bool TQXBuiltInIndex::HasSavedRange() const {
  return SavedRangeStartKey.size() == static_cast<std::size_t>(KeyLength) &&
         SavedRangeEndKey.size() == SavedRangeStartKey.size();
}

// ---------------------------------------------------------------------------
// Synchronising with the current record

void TQXBuiltInIndex::Synchronize(bool reread) {
  // One attempt builds the key of the current record and looks for it together with its record
  // number. Unless the table is open exclusively, the record can be read again first, as another
  // user may have changed it and with it the key.
  auto attempt = [this, reread](std::int64_t, std::int64_t) {
    if (reread && !DataSet->GetExclusive()) DataSet->RereadCurrentRecord();
    BuildPartialKey(KeyBuffer.data(), LastElement());
    return Index->FindKey(KeyBuffer.data(), DataSet->GetRawRecordNo());
  };
  if (attempt(0, 0)) return;
  // Another process may have written the record and not yet its key.
  TQXNetworkAccessRec rec;
  rec.Owner = DataSet;
  rec.Attempt = attempt;
  rec.Method = "Synchronize";
  rec.Silent = true;
  rec.Tries = NetworkAccessTries;
  rec.Delay = NetworkAccessDelay;
  // The attempt made above counts as the first of this series. A further round, started after the
  // user agrees, begins again at 0.
  rec.Made = 1;
  for (;;) {
    if (RetryNetworkAccess(rec)) return;
    rec.Made = 0;
    const auto& ask = DataSet->GetOnCollisionQuery();
    // Another round needs the collision query to be switched on, a handler to be assigned and that
    // handler to answer true; otherwise the error is raised.
    if (DataSet->GetCollisionQuery() && ask &&
        ask(dsmsg::kSyncQuestion, Format(kMsgRecordNotExists, {std::to_string(DataSet->GetRawRecordNo())})))
      continue;
    RaiseQXError("Synchronize", DataSet, DataSet->GetTableName(), DataSet->GetLocation(), dsmsg::kNetworkAccess);
  }
}

// ---------------------------------------------------------------------------
// The tag list

void TQXTQXBuiltInIndexes::Clear() {
  // Current does not own its tag, so it is reset before the tags are destroyed.
  Current = nullptr;
  Tags.clear();
  NameOrder.clear();
}

int TQXTQXBuiltInIndexes::IndexOf(const TQXBuiltInIndex* tag) const {
  for (size_t i = 0; i < Tags.size(); ++i)
    if (Tags[i].get() == tag) return static_cast<int>(i);
  return -1;
}

// Searches NameOrder by halving, but probes at a third of the span: from 0 to 8 it looks at 2. The
// probe always lies between low and high, so the span shrinks each time. The answer is the
// position in Tags, not in NameOrder, or -1.
int TQXTQXBuiltInIndexes::IndexOfName(const std::string& name) const {
  const std::string wanted = platform::AnsiUpperCase(name);
  int low = 0, high = static_cast<int>(NameOrder.size()) - 1;
  while (low <= high) {
    const int probe = low + (high - low) / 3;
    const int at = NameOrder[static_cast<size_t>(probe)];
    const int r = Tags[static_cast<size_t>(at)]->TagName.compare(wanted);
    if (r == 0) return at;
    if (r < 0)
      low = probe + 1;
    else
      high = probe - 1;
  }
  return -1;
}

// Sorts the positions and leaves Tags in order of creation, so tag numbers do not change with the
// names. The order must agree with the compare in IndexOfName, or its search fails.
void TQXTQXBuiltInIndexes::Sort() {
  std::sort(NameOrder.begin(), NameOrder.end(), [this](std::uint16_t a, std::uint16_t b) {
    return Tags[a]->TagName < Tags[b]->TagName;
  });
}

// Only stores the definition: the expression is neither decomposed nor opened. tagName is kept as
// given, so pass the form CutTagName makes. The list owns the tag, and the pointer returned holds
// until Remove or Clear; adding more tags does not move it.
TQXBuiltInIndex* TQXTQXBuiltInIndexes::Add(const std::string& indexFileName, const std::string& tagName,
                                           const std::string& expression, std::uint8_t options,
                                           const TQXCharSet& stripSet, std::uint8_t blockKind,
                                           std::uint8_t buildMode) {
  if (Tags.size() >= kMaxTagCount) DataSet->RaiseError("AddIndex", dsmsg::kTooManyTags);
  auto tag = std::make_unique<TQXBuiltInIndex>(DataSet);
  tag->IndexFileName = indexFileName;
  tag->TagName = tagName;
  tag->Expression = expression;
  tag->SetOptions(options);
  tag->StripSet = stripSet;
  tag->BlockKind = blockKind;
  tag->BuildMode = buildMode;
  Tags.push_back(std::move(tag));
  NameOrder.push_back(static_cast<std::uint16_t>(Tags.size() - 1));
  Sort();
  return Tags.back().get();
}

// Destroys the tag, so the caller's pointer is dead afterwards. A tag not in the list is ignored.
void TQXTQXBuiltInIndexes::Remove(TQXBuiltInIndex* tag) {
  const int at = IndexOf(tag);
  if (at < 0) return;
  if (Current == tag) Current = nullptr;
  if (Tags.size() == 1) {
    Clear();
    return;
  }
  Tags.erase(Tags.begin() + at);
  NameOrder.resize(Tags.size());
  // Later tags move down by one on removal: without tag 1 of four, the old 2 and 3 become 1 and 2.
  // The positions are therefore numbered afresh and sorted again.
  for (size_t i = 0; i < NameOrder.size(); ++i) NameOrder[i] = static_cast<std::uint16_t>(i);
  Sort();
}

std::string TQXTQXBuiltInIndexes::GetIndexName() const { return Current ? Current->TagName : std::string(); }

// An empty name leaves no tag selected. The first comparison is exact, so "city" while CITY is
// current goes through the search and ends at the same tag.
void TQXTQXBuiltInIndexes::SetIndexName(const std::string& name) {
  if (name == GetIndexName()) return;
  if (name.empty()) {
    Current = nullptr;
    return;
  }
  // The tag list of a closed table may not be loaded yet, so it is read before the name is looked
  // up.
  if (!DataSet->GetActive()) DataSet->ReadIndexesInfo();
  const int at = IndexOfName(name);
  if (at < 0) DataSet->RaiseErrorFmt("SetIndexName", dsmsg::kTagNotFound, {name});
  Current = Tags[static_cast<size_t>(at)].get();
}

// Unlike SetIndexName, an unknown name raises nothing and leaves the current tag selected, and the
// tag list is not read first.
void TQXTQXBuiltInIndexes::SelectIfPresent(const std::string& name) {
  const int at = IndexOfName(name);
  if (at >= 0) Current = Tags[static_cast<size_t>(at)].get();
}

}  // namespace qx

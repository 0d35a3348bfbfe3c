/*
 * Writes and reads version 3 compound files around a single document stream. WriteToBytes pads the
 * stream, works out how many table sectors it needs and lays out header, directory, stream, FAT
 * and DIFAT in that order. ReadFromBytes goes the other way: the header leads to the FAT, the
 * directory to the stream, and the stream's chain to its bytes in ordinary or mini sectors. Both
 * rebuild the header, tables and directory held in the object, which GetReport then prints.
 */
#include "documents/compound_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "documents/document_files.h"
#include "foundation/byte_order.h"
#include "foundation/byte_reader.h"
#include "platform/codepage.h"

namespace qx {

namespace {

// CLSID of an Excel workbook, {00020820-0000-0000-C000-000000000046}, in its
// stored (mixed-endian) byte order.
constexpr std::uint8_t kWorkbookCLSID[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

std::uint64_t NowAsFileTime() {
  using namespace std::chrono;
  // The clock is read in nanoseconds and a file time counts 100-ns steps. One second after the
  // Unix epoch adds 1,000,000,000 / 100 = 10,000,000 steps to the constant.
  auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(since / 100);
}

std::string HexBytes(const std::uint8_t* p, size_t n) {
  std::string s = "[";
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
    s += buf;
  }
  return s + "]";
}

// "Prefix.Name: value [hex]" with two hex digits per byte of the field.
std::string ReportLine(const std::string& prefix, const std::string& name, std::uint64_t value, int width) {
  char buf[64];
  // The width is in bytes, so width * 2 is the least number of hex digits: 512 with width 2 gives
  // "512 [0200]".
  std::snprintf(buf, sizeof buf, "%llu [%0*llX]", static_cast<unsigned long long>(value), width * 2,
                static_cast<unsigned long long>(value));
  return prefix + "." + name + ": " + buf + "\r\n";
}

std::string GuidText(const std::uint8_t* g) {
  char buf[48];
  // The first three groups are stored little-endian and the last eight bytes in reading order, so
  // 20 08 02 00 prints as 00020820.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", GetLE32(g), GetLE16(g + 4),
                GetLE16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

// The markers for free, end-of-chain, FAT and DIFAT sectors lie above this limit, so one
// comparison both ends a chain walk and rejects a marker used as a location.
bool IsSectorNumber(std::uint32_t v) { return v <= kCFBMaxRegSect; }

}  // namespace

// ---------------------------------------------------------------- header

void TQXCompoundFileHeader::InitDefaults() {
  *this = TQXCompoundFileHeader();
  std::memcpy(Signature, kSignature, sizeof Signature);
  // Zero would name sector 0, so unused slots must carry the free marker.
  std::fill(std::begin(FAT), std::end(FAT), kCFBFreeSect);
}

bool TQXCompoundFileHeader::HasSignature() const { return std::memcmp(Signature, kSignature, 8) == 0; }

void TQXCompoundFileHeader::EncodeTo(std::uint8_t* out) const {
  // Clearing first leaves the reserved bytes 34 to 39 zero, which no field below covers.
  // SectorSize and MiniSectorSize are not stored, since the shifts imply them.
  std::memset(out, 0, kCFBHeaderSize);
  std::memcpy(out, Signature, 8);
  std::memcpy(out + 8, CLSID, 16);
  PutLE16(out + 24, MinorVersion);
  PutLE16(out + 26, MajorVersion);
  PutLE16(out + 28, ByteOrder);
  PutLE16(out + 30, SectorSizeShift);
  PutLE16(out + 32, MiniSectorSizeShift);
  PutLE32(out + 40, NumberDirectorySectors);
  PutLE32(out + 44, NumberFATSectors);
  PutLE32(out + 48, FirstDirectorySectorLocation);
  PutLE32(out + 52, TransactionSignatureNumber);
  PutLE32(out + 56, MiniStreamCutoffSize);
  PutLE32(out + 60, FirstMiniFATSectorLocation);
  PutLE32(out + 64, NumberMiniFATSectors);
  PutLE32(out + 68, FirstDIFATSectorLocation);
  PutLE32(out + 72, NumberDIFATSectors);
  for (std::uint32_t k = 0; k < kCFBHeaderFATSlots; ++k) PutLE32(out + 76 + 4 * k, FAT[k]);
}

void TQXCompoundFileHeader::DecodeFrom(const std::uint8_t* in) {
  std::memcpy(Signature, in, 8);
  std::memcpy(CLSID, in + 8, 16);
  MinorVersion = GetLE16(in + 24);
  MajorVersion = GetLE16(in + 26);
  ByteOrder = GetLE16(in + 28);
  SectorSizeShift = GetLE16(in + 30);
  MiniSectorSizeShift = GetLE16(in + 32);
  NumberDirectorySectors = GetLE32(in + 40);
  NumberFATSectors = GetLE32(in + 44);
  FirstDirectorySectorLocation = GetLE32(in + 48);
  TransactionSignatureNumber = GetLE32(in + 52);
  MiniStreamCutoffSize = GetLE32(in + 56);
  FirstMiniFATSectorLocation = GetLE32(in + 60);
  NumberMiniFATSectors = GetLE32(in + 64);
  FirstDIFATSectorLocation = GetLE32(in + 68);
  NumberDIFATSectors = GetLE32(in + 72);
  for (std::uint32_t k = 0; k < kCFBHeaderFATSlots; ++k) FAT[k] = GetLE32(in + 76 + 4 * k);
  // A shift of 9 gives 512 and 6 gives 64. A stored shift of 16 or more gives 0, which also avoids
  // the undefined shift by 32 or more.
  SectorSize = SectorSizeShift < 16 ? (1u << SectorSizeShift) : 0;
  MiniSectorSize = MiniSectorSizeShift < 16 ? (1u << MiniSectorSizeShift) : 0;
}

std::string TQXCompoundFileHeader::GetReport() const {
  const std::string p = "Header";
  std::string r = p + ".Signature: " + HexBytes(Signature, 8) + "\r\n";
  r += p + ".CLSID: " + GuidText(CLSID) + "\r\n";
  r += ReportLine(p, "MinorVersion", MinorVersion, 2);
  r += ReportLine(p, "MajorVersion", MajorVersion, 2);
  r += ReportLine(p, "ByteOrder", ByteOrder, 2);
  r += ReportLine(p, "SectorSizeShift", SectorSizeShift, 2);
  r += ReportLine(p, "MiniSectorSizeShift", MiniSectorSizeShift, 2);
  r += ReportLine(p, "NumberDirectorySectors", NumberDirectorySectors, 4);
  r += ReportLine(p, "NumberFATSectors", NumberFATSectors, 4);
  r += ReportLine(p, "FirstDirectorySectorLocation", FirstDirectorySectorLocation, 4);
  r += ReportLine(p, "TransactionSignatureNumber", TransactionSignatureNumber, 4);
  r += ReportLine(p, "MiniStreamCutoffSize", MiniStreamCutoffSize, 4);
  r += ReportLine(p, "FirstMiniFATSectorLocation", FirstMiniFATSectorLocation, 4);
  r += ReportLine(p, "NumberMiniFATSectors", NumberMiniFATSectors, 4);
  r += ReportLine(p, "FirstDIFATSectorLocation", FirstDIFATSectorLocation, 4);
  r += ReportLine(p, "NumberDIFATSectors", NumberDIFATSectors, 4);
  for (std::uint32_t k = 0; k < kCFBHeaderFATSlots; ++k) r += ReportLine(p, "FAT" + std::to_string(k), FAT[k], 4);
  return r;
}

// ---------------------------------------------------------------- FAT family

std::uint32_t TQXCompoundFileFAT::SectorCount() const {
  const std::uint32_t per = EntriesPerSector();
  // Rounds up: at 128 entries to a sector, 129 entries give 256 / 128 = 2 and an empty table gives
  // 127 / 128 = 0.
  return static_cast<std::uint32_t>((Entries.size() + per - 1) / per);
}

void TQXCompoundFileFAT::WriteTo(std::string& out, std::uint32_t /*firstSector*/) const {
  const std::uint32_t per = EntriesPerSector();
  for (size_t start = 0; start < Entries.size(); start += per) {
    std::uint8_t sector[kCFBSectorSize];
    // Bytes of FF make the unused tail of the last sector read as free entries.
    std::memset(sector, 0xFF, sizeof sector);
    const size_t n = std::min<size_t>(per, Entries.size() - start);
    for (size_t i = 0; i < n; ++i) PutLE32(sector + 4 * i, Entries[start + i]);
    out.append(reinterpret_cast<const char*>(sector), sizeof sector);
  }
}

void TQXCompoundFileFAT::AppendSector(const std::uint8_t* sector) {
  const std::uint32_t per = EntriesPerSector();
  // Free entries are taken too, so once FAT sectors are appended in order, an entry's index is the
  // number of the sector it describes.
  for (std::uint32_t i = 0; i < per; ++i) Entries.push_back(GetLE32(sector + 4 * i));
}

std::string TQXCompoundFileFAT::GetReport() const {
  std::string r;
  for (size_t i = 0; i < Entries.size(); ++i) r += ReportLine(ReportName(), std::to_string(i), Entries[i], 4);
  return r;
}

void TQXCompoundFileDIFAT::WriteTo(std::string& out, std::uint32_t firstSector) const {
  const std::uint32_t per = EntriesPerSector();
  const std::uint32_t count = SectorCount();
  // Each sector ends in a link to the next one. With firstSector 200 and three sectors, the links
  // are 201, 202 and the end marker.
  for (std::uint32_t s = 0; s < count; ++s) {
    std::uint8_t sector[kCFBSectorSize];
    std::memset(sector, 0xFF, sizeof sector);
    const size_t start = static_cast<size_t>(s) * per;
    const size_t n = std::min<size_t>(per, Entries.size() - start);
    for (size_t i = 0; i < n; ++i) PutLE32(sector + 4 * i, Entries[start + i]);
    // Sectors are written in sequence, so the next one is simply the next number.
    PutLE32(sector + 4 * per, s + 1 == count ? kCFBEndOfChain : firstSector + s + 1);
    out.append(reinterpret_cast<const char*>(sector), sizeof sector);
  }
}

// ---------------------------------------------------------------- directory

void TQXCompoundFileDirectory::InitDefaults(const std::u16string& name) {
  *this = TQXCompoundFileDirectory();
  Name = name.substr(0, 31);
  // Counts bytes, terminator included: "Root Entry" has 10 characters and gives 22. An empty name
  // gives 0, as in an unused entry.
  NameLength = Name.empty() ? 0 : static_cast<std::uint16_t>(Name.size() * 2 + 2);
}

void TQXCompoundFileDirectory::EncodeTo(std::uint8_t* out) const {
  std::memset(out, 0, kCFBDirectoryEntrySize);
  // The limit is needed here as well, because DecodeFrom can leave 32 characters in Name.
  // NameLength is written as it stands, so code that changes Name must keep it in step.
  for (size_t i = 0; i < Name.size() && i < 31; ++i) PutLE16(out + 2 * i, Name[i]);
  PutLE16(out + 64, NameLength);
  out[66] = ObjectType;
  out[67] = ColorFlag;
  PutLE32(out + 68, LeftSiblingID);
  PutLE32(out + 72, RightSiblingID);
  PutLE32(out + 76, ChildID);
  std::memcpy(out + 80, CLSID, 16);
  PutLE32(out + 96, StateBits);
  PutLE64(out + 100, CreationTime);
  PutLE64(out + 108, ModifiedTime);
  PutLE32(out + 116, StartingSectorLocation);
  PutLE32(out + 120, StreamSize);
  PutLE32(out + 124, Reserved);
}

void TQXCompoundFileDirectory::DecodeFrom(const std::uint8_t* in) {
  NameLength = GetLE16(in + 64);
  // The stored length counts the terminator; a damaged one is clipped to the
  // 32 characters the name area holds.
  size_t chars = std::min<size_t>(NameLength / 2, 32);
  Name.clear();
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = GetLE16(in + 2 * i);
    // With a stored length of 22 the loop could take 11 characters, and the terminator stops it at
    // 10.
    if (c == 0) break;
    Name.push_back(c);
  }
  ObjectType = in[66];
  ColorFlag = in[67];
  LeftSiblingID = GetLE32(in + 68);
  RightSiblingID = GetLE32(in + 72);
  ChildID = GetLE32(in + 76);
  std::memcpy(CLSID, in + 80, 16);
  StateBits = GetLE32(in + 96);
  CreationTime = GetLE64(in + 100);
  ModifiedTime = GetLE64(in + 108);
  StartingSectorLocation = GetLE32(in + 116);
  StreamSize = GetLE32(in + 120);
  Reserved = GetLE32(in + 124);
}

std::string TQXCompoundFileDirectory::GetReport(int index) const {
  const std::string p = std::to_string(index) + ".Directory";
  std::string r = p + ".DirectoryEntryName: " + platform::WideToAnsi(Name) + "\r\n";
  r += ReportLine(p, "DirectoryEntryNameLength", NameLength, 2);
  r += ReportLine(p, "ObjectType", ObjectType, 1);
  r += ReportLine(p, "ColorFlag", ColorFlag, 1);
  r += ReportLine(p, "LeftSiblingID", LeftSiblingID, 4);
  r += ReportLine(p, "RightSiblingID", RightSiblingID, 4);
  r += ReportLine(p, "ChildID", ChildID, 4);
  r += p + ".CLSID: " + GuidText(CLSID) + "\r\n";
  r += ReportLine(p, "StateBits", StateBits, 4);
  r += ReportLine(p, "CreationTime", CreationTime, 8);
  r += ReportLine(p, "ModifiedTime", ModifiedTime, 8);
  r += ReportLine(p, "StartingSectorLocation", StartingSectorLocation, 4);
  r += ReportLine(p, "StreamSize", StreamSize, 4);
  r += ReportLine(p, "Reserved", Reserved, 4);
  return r;
}

TQXCompoundFileDirectory& TQXCompoundFileDirectories::Add() {
  // Entries are held by pointer, so a returned reference stays valid while further entries are
  // added.
  items_.push_back(std::make_unique<TQXCompoundFileDirectory>());
  items_.back()->InitDefaults(u"Directory");
  return *items_.back();
}

std::string TQXCompoundFileDirectories::GetReport() const {
  std::string r;
  for (size_t i = 0; i < items_.size(); ++i) r += items_[i]->GetReport(static_cast<int>(i)) + "\r\n";
  return r;
}

// ---------------------------------------------------------------- compound file

void TQXCompoundFile::Clear() {
  // FileName is left alone, which LoadFromFile needs because it clears before it reads.
  header_ = TQXCompoundFileHeader();
  fat_.Clear();
  difat_.Clear();
  minifat_.Clear();
  directories_.Clear();
  stream_.clear();
  stream_.shrink_to_fit();
}

bool TQXCompoundFile::WriteToBytes(std::string& out) {
  if (stream_.empty()) return false;
  // Must run before the size is worked out, since the cutoff is taken from these defaults.
  header_.InitDefaults();
  fat_.Clear();
  difat_.Clear();
  minifat_.Clear();
  directories_.Clear();

  // Pad to whole sectors, then to the cutoff, so that the stream never lives
  // in the mini stream (which this writer does not build).
  std::uint64_t size = stream_.size();
  // 5000 bytes round up to 10 sectors, or 5120 bytes.
  size = (size + kCFBSectorSize - 1) / kCFBSectorSize * kCFBSectorSize;
  if (size < header_.MiniStreamCutoffSize) size = header_.MiniStreamCutoffSize;
  // The directory entry states the size in 32 bits and sector numbers stop
  // below FFFFFFFBh: refuse what the format cannot state.
  if (size > 0xFFFFFE00ull) RaiseError("WriteToFile", "Index out of bounds");
  // The padding goes into stream_ itself and into the size the directory states, so a reader gets
  // the padded length back.
  stream_.resize(static_cast<size_t>(size), 0);

  // Sector 0 holds the directory and 1 to b the stream, so d is both the count of sectors before
  // the FAT and the number of its first sector.
  const std::uint32_t b = static_cast<std::uint32_t>(size / kCFBSectorSize);
  const std::uint32_t d = b + 1;
  // A FAT sector has 128 entries, and allowing one for the sector itself leaves 127 for others. So
  // d = 127 needs one FAT sector and d = 128 needs two.
  std::uint32_t e = (d + 126) / 127;
  std::uint32_t g = 0;
  auto difatFor = [](std::uint32_t fatSectors) {
    // The header lists 109 FAT sectors and each DIFAT sector 127 more, so 110 FAT sectors need one
    // DIFAT sector and 237 need two.
    return fatSectors <= kCFBHeaderFATSlots ? 0u : (fatSectors - kCFBHeaderFATSlots + 126) / 127;
  };
  if (e > kCFBHeaderFATSlots) {
    g = difatFor(e);
    // DIFAT sectors need FAT entries too, and a FAT sector added for them can call for another
    // DIFAT sector. With d = 13970, e starts at 110 and g at 1; 127 * 110 = 13970 is below 13971,
    // so e becomes 111 and the loop ends.
    while (127ull * e < static_cast<std::uint64_t>(d) + g) {
      ++e;
      g = difatFor(e);
    }
  }

  // One entry for each sector after the header; WriteTo rounds this up to exactly e sectors.
  fat_.Entries.assign(static_cast<size_t>(d) + e + g, kCFBFreeSect);
  fat_.Entries[0] = kCFBEndOfChain;
  // With b = 10, entries 1 to 9 hold 2 to 10, and entry 10 ends the chain.
  for (std::uint32_t i = 1; i < b; ++i) fat_.Entries[i] = i + 1;
  fat_.Entries[b] = kCFBEndOfChain;
  for (std::uint32_t i = b + 1; i <= b + e; ++i) fat_.Entries[i] = kCFBFatSect;
  for (std::uint32_t i = b + e + 1; i <= b + e + g; ++i) fat_.Entries[i] = kCFBDifSect;
  const std::uint32_t inHeader = std::min(e, kCFBHeaderFATSlots);
  for (std::uint32_t k = 0; k < inHeader; ++k) header_.FAT[k] = d + k;
  header_.NumberFATSectors = e;
  if (g > 0) {
    // The sum b + 110 equals d + 109, the first FAT sector without a slot in the header.
    for (std::uint32_t l = 0; l < e - kCFBHeaderFATSlots; ++l) difat_.Entries.push_back(b + 110 + l);
    header_.NumberDIFATSectors = g;
    header_.FirstDIFATSectorLocation = d + e;
  }
  header_.FirstDirectorySectorLocation = 0;

  auto& root = directories_.Add();
  root.InitDefaults(u"Root Entry");
  root.ObjectType = TQXCompoundFileDirectory::otRoot;
  root.ChildID = 1;
  std::memcpy(root.CLSID, kWorkbookCLSID, 16);
  root.ModifiedTime = NowAsFileTime();
  auto& entry = directories_.Add();
  entry.InitDefaults(GetStreamName());
  entry.ObjectType = TQXCompoundFileDirectory::otStream;
  // The value 1 is black, the colour the top node of the format's red-black tree carries.
  entry.ColorFlag = 1;
  entry.StartingSectorLocation = 1;
  entry.StreamSize = static_cast<std::uint32_t>(size);
  // Four entries of 128 bytes fill the directory's sector; with fewer, the stream would not start
  // at sector 1.
  for (int i = 0; i < 2; ++i) {
    auto& empty = directories_.Add();
    empty.InitDefaults(u"");
    empty.StartingSectorLocation = 0;
  }

  std::string file;
  file.reserve(static_cast<size_t>(kCFBSectorSize) * (2 + b + e + g));
  std::uint8_t block[kCFBHeaderSize];
  // From here the appends must follow the sector numbers given above; a block moved or left out
  // would shift the sectors after it.
  header_.EncodeTo(block);
  file.append(reinterpret_cast<const char*>(block), kCFBHeaderSize);
  for (int i = 0; i < directories_.Count(); ++i) {
    std::uint8_t entryBytes[kCFBDirectoryEntrySize];
    directories_.Item(i).EncodeTo(entryBytes);
    file.append(reinterpret_cast<const char*>(entryBytes), sizeof entryBytes);
  }
  file.append(reinterpret_cast<const char*>(stream_.data()), stream_.size());
  fat_.WriteTo(file, b + 1);
  difat_.WriteTo(file, d + e);
  // Handed over only at the end, so a failure on the way leaves the caller's string as it was.
  out = std::move(file);
  return true;
}

bool TQXCompoundFile::ReadFromBytes(std::span<const std::uint8_t> bytes) {
  static const char* const kMethod = "ReadFromFile";
  static const char* const kWhole = "Compound file";
  // The old content goes first and stream_ is filled last, so a refused file leaves no stream
  // behind.
  Clear();
  if (bytes.size() < kCFBHeaderSize) RaiseError(kMethod, "Unknown format");
  header_.DecodeFrom(bytes.data());
  if (!header_.HasSignature()) RaiseError(kMethod, "Unknown format");
  if (header_.MajorVersion != 3) RaiseError(kMethod, "Unsupported format");
  // Version 3 fixes the sector sizes; anything else cannot be laid out.
  if (header_.SectorSizeShift != 9 || header_.MiniSectorSizeShift != 6) RaiseError(kMethod, "Unsupported format");
  const std::uint32_t sectorSize = header_.SectorSize;
  const std::uint32_t miniSize = header_.MiniSectorSize;
  // Counts whole sectors only: a file of 1636 bytes gives (1636 - 512) / 512 = 2.
  const std::uint64_t sectorsInFile = (bytes.size() - kCFBHeaderSize) / sectorSize;
  // A sector the file names but does not hold means the file was cut short.
  TQXByteReader file(bytes, kMethod, this);
  auto sectorAt = [&](std::uint32_t sector) -> const std::uint8_t* {
    if (!IsSectorNumber(sector)) RaiseError(kMethod, "Invalid sector chain");
    // Sector 0 starts right after the header, so sector 3 lies at 512 + 3 * 512 = 2048. Widening
    // before the multiplication keeps a large sector number from wrapping at 32 bits where size_t
    // is wider.
    file.Seek(kCFBHeaderSize + static_cast<std::size_t>(sector) * sectorSize, kWhole);
    return file.Bytes(sectorSize, kWhole).data();
  };

  // FAT sector numbers: the header's slots, then the DIFAT chain. The walk
  // stops at the stated count and never visits more sectors than the file has.
  std::vector<std::uint32_t> fatSectors;
  const std::uint32_t wanted = header_.NumberFATSectors;
  if (wanted > sectorsInFile) RaiseError(kMethod, "Invalid sector chain");
  for (std::uint32_t k = 0; k < std::min(wanted, kCFBHeaderFATSlots); ++k) fatSectors.push_back(header_.FAT[k]);
  std::uint32_t next = header_.FirstDIFATSectorLocation;
  for (std::uint32_t walked = 0; walked < header_.NumberDIFATSectors && IsSectorNumber(next); ++walked) {
    // Without this bound a looping chain would run for as long as the stated count says.
    if (walked >= sectorsInFile) RaiseError(kMethod, "Invalid sector chain");
    const std::uint8_t* s = sectorAt(next);
    difat_.AppendSector(s);
    next = GetLE32(s + sectorSize - 4);
  }
  for (std::uint32_t v : difat_.Entries) {
    // Finding fewer than wanted is not refused here; the FAT is then shorter, and followChain
    // refuses a chain that leaves it.
    if (fatSectors.size() >= wanted || !IsSectorNumber(v)) break;
    fatSectors.push_back(v);
  }
  for (std::uint32_t sector : fatSectors) fat_.AppendSector(sectorAt(sector));

  // Walks a FAT chain from start, at most limit sectors, refusing loops and
  // entries that lie outside the table.
  auto followChain = [&](std::uint32_t start, std::uint64_t limit, const std::vector<std::uint32_t>& table,
                         std::vector<std::uint32_t>& chain) {
    // Marks sectors already visited, so a chain 5, 6, 5 is refused at the second 5 if the limit
    // allows a third step.
    std::vector<bool> seen(table.size(), false);
    std::uint32_t cur = start;
    // A chain may end before the limit without an error, so callers that need the full length
    // compare chain.size() themselves. A marker as start gives an empty chain.
    while (IsSectorNumber(cur) && chain.size() < limit) {
      if (cur >= table.size() || seen[cur]) RaiseError(kMethod, "Invalid sector chain");
      seen[cur] = true;
      chain.push_back(cur);
      cur = table[cur];
    }
  };

  // MiniFAT.
  if (header_.NumberMiniFATSectors > 0) {
    std::vector<std::uint32_t> chain;
    followChain(header_.FirstMiniFATSectorLocation, header_.NumberMiniFATSectors, fat_.Entries, chain);
    for (std::uint32_t sector : chain) minifat_.AppendSector(sectorAt(sector));
  }

  // Directory: the first sector only.
  const std::uint8_t* dirSector = sectorAt(header_.FirstDirectorySectorLocation);
  int streamIndex = -1;
  // The whole sector is decoded and kept for the report even after a match; the first matching
  // stream wins.
  for (std::uint32_t i = 0; i < sectorSize / kCFBDirectoryEntrySize; ++i) {
    auto& entry = directories_.Add();
    entry.DecodeFrom(dirSector + i * kCFBDirectoryEntrySize);
    if (streamIndex < 0 && entry.ObjectType == TQXCompoundFileDirectory::otStream && IsStreamName(entry.Name))
      streamIndex = static_cast<int>(i);
  }
  if (streamIndex < 0) RaiseError(kMethod, "Stream not found");
  const TQXCompoundFileDirectory& entry = directories_.Item(streamIndex);
  const std::uint32_t size = entry.StreamSize;

  // The stated size is only believed once the chain holding it is known:
  // nothing is reserved for bytes the file does not have.
  std::vector<std::uint8_t> data;
  if (size >= header_.MiniStreamCutoffSize) {
    const std::uint64_t needed = (static_cast<std::uint64_t>(size) + sectorSize - 1) / sectorSize;
    if (needed > sectorsInFile) RaiseError(kMethod, "Invalid sector chain");
    std::vector<std::uint32_t> chain;
    followChain(entry.StartingSectorLocation, needed, fat_.Entries, chain);
    if (chain.size() < needed) RaiseError(kMethod, "Invalid sector chain");
    data.reserve(size);
    for (std::uint32_t sector : chain) {
      const std::uint8_t* s = sectorAt(sector);
      // The last sector gives only what is left: 5000 bytes take nine full sectors and 392 bytes
      // of the tenth.
      const size_t n = std::min<size_t>(sectorSize, size - data.size());
      data.insert(data.end(), s, s + n);
    }
  } else if (size > 0) {
    // The mini stream is the root entry's chain of ordinary sectors.
    const TQXCompoundFileDirectory& root = directories_.Item(0);
    std::vector<std::uint32_t> rootChain;
    const std::uint64_t rootSectors = (static_cast<std::uint64_t>(root.StreamSize) + sectorSize - 1) / sectorSize;
    followChain(root.StartingSectorLocation, rootSectors, fat_.Entries, rootChain);
    std::vector<std::uint32_t> miniChain;
    const std::uint64_t needed = (static_cast<std::uint64_t>(size) + miniSize - 1) / miniSize;
    followChain(entry.StartingSectorLocation, needed, minifat_.Entries, miniChain);
    if (miniChain.size() < needed) RaiseError(kMethod, "Invalid sector chain");
    const std::uint32_t perSector = sectorSize / miniSize;
    data.reserve(size);
    for (std::uint32_t mini : miniChain) {
      // Eight mini sectors of 64 bytes share a sector: number 13 lies in the root chain's second
      // sector (13 / 8 = 1) at offset 13 % 8 * 64 = 320.
      const std::uint32_t hostIndex = mini / perSector;
      if (hostIndex >= rootChain.size()) RaiseError(kMethod, "Invalid sector chain");
      const std::uint8_t* p = sectorAt(rootChain[hostIndex]) + (mini % perSector) * miniSize;
      const size_t n = std::min<size_t>(miniSize, size - data.size());
      data.insert(data.end(), p, p + n);
    }
  }
  // A stated size of 0 skips both branches and succeeds with an empty stream.
  stream_ = std::move(data);
  return true;
}

bool TQXCompoundFile::SaveToFile() {
  if (FileName.empty()) return false;
  std::string image;
  if (!WriteToBytes(image)) return false;
  return WriteDocumentFile(FileName, image, "SaveToFile", this);
}

bool TQXCompoundFile::LoadFromFile() {
  // Clears even when no file name is set, so that false result also leaves the object empty.
  Clear();
  if (FileName.empty()) return false;
  const std::string bytes = ReadDocumentFile(FileName, "LoadFromFile", this);
  // The view reaches into a local string, which suffices because ReadFromBytes copies the stream
  // out before returning.
  return ReadFromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string TQXCompoundFile::GetReport() const {
  std::string r;
  // The header appears only when FileName is set; the tables and directory are reported either
  // way.
  if (!FileName.empty()) r += header_.GetReport() + "\r\n";
  r += fat_.GetReport() + "\r\n";
  r += difat_.GetReport() + "\r\n";
  r += minifat_.GetReport() + "\r\n";
  r += directories_.GetReport();
  return r;
}

}  // namespace qx

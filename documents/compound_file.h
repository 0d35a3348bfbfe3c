// The compound file (OLE2 structured storage, major version 3: 512-byte
// sectors, 64-byte mini sectors) that carries exactly one stream.
//
// TQXCompoundFile is at the same time the buffer of that stream: a descendant
// fills StreamData() and saves, or loads and then parses StreamData(). The
// container knows nothing of what the stream holds; a descendant names the
// stream it writes (GetStreamName) and the names it accepts (IsStreamName).
//
// The writer always produces one layout: the header, one directory sector
// (sector 0), the stream in one ascending run of sectors (1 .. b), the FAT
// sectors, then any DIFAT sectors. Streams are padded to a whole number of
// sectors and to at least the mini-stream cutoff, so the mini stream is never
// used when writing.
//
// The reader accepts version 3 files in general. It follows every chain
// (DIFAT, FAT, MiniFAT) exactly and bounds each walk by what the file can
// hold, so a damaged or looping chain is reported instead of read as data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/object.h"

namespace qx {

// Special sector values.
inline constexpr std::uint32_t kCFBFreeSect = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCFBEndOfChain = 0xFFFFFFFEu;
inline constexpr std::uint32_t kCFBFatSect = 0xFFFFFFFDu;
inline constexpr std::uint32_t kCFBDifSect = 0xFFFFFFFCu;
// A value above this is never a sector number.
inline constexpr std::uint32_t kCFBMaxRegSect = 0xFFFFFFFBu;
inline constexpr std::uint32_t kCFBNoStream = 0xFFFFFFFFu;

inline constexpr std::uint32_t kCFBSectorSize = 512;
inline constexpr std::uint32_t kCFBHeaderSize = 512;
inline constexpr std::uint32_t kCFBDirectoryEntrySize = 128;
inline constexpr std::uint32_t kCFBHeaderFATSlots = 109;
inline constexpr std::uint32_t kCFBMiniStreamCutoff = 4096;

// The 512-byte header.
class TQXCompoundFileHeader {
 public:
  static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

  void InitDefaults();
  void EncodeTo(std::uint8_t* out) const;  // kCFBHeaderSize bytes
  // Decodes the fields; the caller checks signature and version.
  void DecodeFrom(const std::uint8_t* in);
  bool HasSignature() const;
  std::string GetReport() const;

  std::uint8_t Signature[8] = {};
  std::uint8_t CLSID[16] = {};
  std::uint16_t MinorVersion = 0x003E;
  std::uint16_t MajorVersion = 3;
  std::uint16_t ByteOrder = 0xFFFE;
  std::uint16_t SectorSizeShift = 9;
  std::uint16_t MiniSectorSizeShift = 6;
  std::uint32_t NumberDirectorySectors = 0;
  std::uint32_t NumberFATSectors = 0;
  std::uint32_t FirstDirectorySectorLocation = 0;
  std::uint32_t TransactionSignatureNumber = 0;
  std::uint32_t MiniStreamCutoffSize = kCFBMiniStreamCutoff;
  std::uint32_t FirstMiniFATSectorLocation = kCFBEndOfChain;
  std::uint32_t NumberMiniFATSectors = 0;
  std::uint32_t FirstDIFATSectorLocation = kCFBEndOfChain;
  std::uint32_t NumberDIFATSectors = 0;
  std::uint32_t FAT[kCFBHeaderFATSlots] = {};
  // Derived from the shifts.
  std::uint32_t SectorSize = 512;
  std::uint32_t MiniSectorSize = 64;
};

// The allocation table: the whole list of 32-bit entries in memory, written
// as consecutive sectors whose free slots read FREESECT.
class TQXCompoundFileFAT {
 public:
  virtual ~TQXCompoundFileFAT() = default;
  virtual const char* ReportName() const { return "FAT"; }
  virtual std::uint32_t EntriesPerSector() const { return kCFBSectorSize / 4; }
  // Sectors the list needs when written.
  std::uint32_t SectorCount() const;
  // Appends the list as whole sectors; firstSector is the number the first
  // written sector gets (the DIFAT links its sectors with it).
  virtual void WriteTo(std::string& out, std::uint32_t firstSector) const;
  // Appends the entries of one sector.
  void AppendSector(const std::uint8_t* sector);
  void Clear() { Entries.clear(); }
  std::string GetReport() const;

  std::vector<std::uint32_t> Entries;
};

// The DIFAT beyond the header's 109 slots: 127 FAT sector numbers per sector,
// the last slot naming the next DIFAT sector (ENDOFCHAIN in the last one).
class TQXCompoundFileDIFAT : public TQXCompoundFileFAT {
 public:
  const char* ReportName() const override { return "DIFAT"; }
  std::uint32_t EntriesPerSector() const override { return kCFBSectorSize / 4 - 1; }
  void WriteTo(std::string& out, std::uint32_t firstSector) const override;
};

class TQXCompoundFileMiniFAT : public TQXCompoundFileFAT {
 public:
  const char* ReportName() const override { return "MiniFAT"; }
};

// One 128-byte directory entry.
class TQXCompoundFileDirectory {
 public:
  enum : std::uint8_t { otEmpty = 0, otStorage = 1, otStream = 2, otRoot = 5 };

  // Zeroes the entry and names it; an empty name gives name length 0.
  void InitDefaults(const std::u16string& name);
  void EncodeTo(std::uint8_t* out) const;
  void DecodeFrom(const std::uint8_t* in);
  std::string GetReport(int index) const;

  std::u16string Name;  // without the terminator
  std::uint16_t NameLength = 0;
  std::uint8_t ObjectType = otEmpty;
  std::uint8_t ColorFlag = 0;
  std::uint32_t LeftSiblingID = kCFBNoStream;
  std::uint32_t RightSiblingID = kCFBNoStream;
  std::uint32_t ChildID = kCFBNoStream;
  std::uint8_t CLSID[16] = {};
  std::uint32_t StateBits = 0;
  std::uint64_t CreationTime = 0;
  std::uint64_t ModifiedTime = 0;
  std::uint32_t StartingSectorLocation = kCFBNoStream;
  std::uint32_t StreamSize = 0;
  std::uint32_t Reserved = 0;  // high 32 bits of the size; 0 in version 3
};

class TQXCompoundFileDirectories {
 public:
  TQXCompoundFileDirectory& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TQXCompoundFileDirectory& Item(int index) { return *items_.at(index); }
  const TQXCompoundFileDirectory& Item(int index) const { return *items_.at(index); }
  void Clear() { items_.clear(); }
  std::string GetReport() const;

 private:
  std::vector<std::unique_ptr<TQXCompoundFileDirectory>> items_;
};

class TQXCompoundFile : public TQXObject {
 public:
  TQXCompoundFile() = default;
  ~TQXCompoundFile() override = default;

  // The stream's bytes.
  std::vector<std::uint8_t>& StreamData() { return stream_; }
  const std::vector<std::uint8_t>& StreamData() const { return stream_; }

  // The name written for the stream, and the names accepted when reading.
  virtual std::u16string GetStreamName() const = 0;
  virtual bool IsStreamName(const std::u16string& /*name*/) const { return false; }

  // Empties the structures and the stream buffer.
  virtual void Clear();

  // Builds the complete compound file of the stream buffer (padded as the
  // layout asks) into out. False, with out untouched, for an empty stream.
  bool WriteToBytes(std::string& out);
  // Reads a compound file image into the stream buffer; true, or raises:
  // "Unknown format", "Unsupported format", "Stream not found", "Invalid
  // sector chain" and, for a file that ends before a sector it names,
  // "Compound file is truncated".
  bool ReadFromBytes(std::span<const std::uint8_t> bytes);

  // Writes FileName as a whole: the bytes go to a companion file that
  // replaces FileName only once every byte is written, so a failed save never
  // leaves a truncated file under the name. False without a FileName, for an
  // empty stream or when a write fails; a file that cannot be created raises.
  virtual bool SaveToFile();
  // Reads FileName; false without a FileName, else as ReadFromBytes.
  virtual bool LoadFromFile();

  // Diagnostic text of the structures last written or read.
  virtual std::string GetReport() const;

  std::string FileName;  // ANSI path

  TQXCompoundFileHeader& Header() { return header_; }
  TQXCompoundFileFAT& FAT() { return fat_; }
  TQXCompoundFileDIFAT& DIFAT() { return difat_; }
  TQXCompoundFileMiniFAT& MiniFAT() { return minifat_; }
  TQXCompoundFileDirectories& Directories() { return directories_; }

 private:
  std::vector<std::uint8_t> stream_;
  TQXCompoundFileHeader header_;
  TQXCompoundFileFAT fat_;
  TQXCompoundFileDIFAT difat_;
  TQXCompoundFileMiniFAT minifat_;
  TQXCompoundFileDirectories directories_;
};

}  // namespace qx

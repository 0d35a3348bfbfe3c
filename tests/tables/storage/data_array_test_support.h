// Shared fixture of the data array tests: a scratch folder and tables made
// by writing their structure files directly from the table-file layouts,
// so that the tests do not depend on the restructuring code that normally
// adds fields.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "foundation/object.h"
#include "scratch_dir.h"
#include "tables/storage/block_codec.h"
#include "tables/storage/data_array.h"
#include "tables/storage/table_files.h"
#include "test_paths.h"

namespace qx::test {

struct FieldSpec {
  std::string name;
  TQXFieldType type;
  std::uint16_t size = 0;  // 0: the type's own size
  bool required = false;
  bool scrambled = true;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The text of the exception a statement raises ("" when none). The
// thread's first-error state is cleared as the application's handler
// does once an error was shown, so that each error reports its own text.
template <class F>
std::string RaisedText(F&& f) {
  ClearFirstError();
  try {
    f();
  } catch (const std::exception& e) {
    std::string text = e.what();
    ClearFirstError();
    return text;
  }
  return "";
}

// Opens the protected parts of a record store class to the tests, as the
// dataset layer that derives from it reaches them.
template <class Store>
class Exposed : public Store {
 public:
  using Store::LoadBlob;
  using Store::QDFile;
  using Store::QEFile;
  using Store::QSFile;
  using Store::ReadHeaderFlag;
  using Store::SetBof;
  using Store::SetEof;
  using Store::SetFieldBuffer;
  using Store::SetState;
  using Store::WriteHeaderFlag;
};

// Records in the QD file as it is now.
inline std::int64_t FileRecordCount(TQXDataArray& da) {
  da.RefreshFileSize();
  return QDRecordCount(da.GetQDSize(), da.GetRecordSize());
}

// Rewrites one field slot of a stored record through its plain form: the
// slot is decoded with the open table's codec, changed by edit and encoded
// again, and the record's check byte follows, so the record stays sound
// apart from what edit did.
template <class Edit>
void PatchStoredSlot(TQXDataArray& da, const std::string& qdPath, std::int64_t recNo, int field, Edit edit) {
  if (!da.GetActive()) da.ReadFieldsInfo();
  std::vector<std::uint8_t> qd = ReadAll(qdPath);
  const TQXIntField& f = da.FieldRecord(field);
  std::uint8_t* rec = qd.data() + QDRecordOffset(recNo, da.GetRecordSize());
  std::uint8_t* slot = rec + f.SlotOffset;
  const std::uint8_t before = XorChecksum(slot, f.SlotSize);
  DecodeBlock(slot, da.InversePermutation(), f.SlotSize, da.KeyByte(), da.Inverted(), f.Scrambled, 0, false);
  edit(slot);
  const std::uint8_t after =
      EncodeBlock(slot, da.Permutation(), f.SlotSize, da.KeyByte(), da.Inverted(), f.Scrambled, 0, false);
  rec[1] = static_cast<std::uint8_t>(rec[1] ^ before ^ after);
  WriteAll(qdPath, qd);
}

class DataArrayTest : public ::testing::Test {
 protected:
  std::string Base(const std::string& name) const { return dir + "/" + name; }

  // Creates a table through CreateTable, then adds the field descriptors
  // and the QD (and QE) headers by their layouts.
  void MakeTable(const std::string& name, const std::vector<FieldSpec>& fields, const std::string& password = "",
                 TQXCodePage codePage = qcpWindows1251) {
    {
      TQXDataArray da;
      da.SetLocation(dir);
      da.SetPassword(password);
      da.CreateTable(codePage, name, dir);
    }
    std::string qs = Base(name) + ".QS";
    TQSFile file = TQSFile::Decode(ReadAll(qs));
    bool blobs = false;
    for (const FieldSpec& f : fields) {
      TQSFieldDesc d;
      d.TypeCode = FieldTypeCode(f.type);
      d.Scrambled = f.scrambled;
      d.Size = f.size ? f.size : FieldTypeStoredSize(f.type);
      d.Required = f.required;
      d.Name = f.name;
      if (IsBlobFieldType(f.type)) blobs = true;
      file.Fields.push_back(d);
    }
    file.Header.RecordSize = file.ComputeRecordSize();
    WriteAll(qs, file.Encode());
    TQDHeader qd;
    qd.Identity = file.Header.Identity;
    WriteAll(Base(name) + ".QD", qd.Encode());
    if (blobs) WriteAll(Base(name) + ".QE", TQEHeader{}.Encode());
  }

  void Open(TQXDataArray& da, const std::string& name, const std::string& password = "") {
    da.SetLocation(dir);
    da.SetPassword(password);
    da.SetTableName(name);
    da.OpenTable();
  }

  std::int64_t Int(TQXDataArray& da, int index) {
    std::int64_t v = 0;
    da.GetFieldInteger("", v, index);
    return v;
  }

  std::string Str(TQXDataArray& da, int index) {
    std::string s;
    da.GetFieldString("", s, index);
    return s;
  }

  // Runs python3 with the table reader; its standard output.
  std::string RunPython(const std::string& args) {
    const CommandResult r =
        RunCommand(std::string(QX_PYTHON3) + " " + QX_TEST_SOURCE_DIR + "/tables/storage/qtable.py " + args);
    lastStatus = r.Status;
    return r.Output;
  }

  ScratchDir scratch;
  std::string dir = scratch.Path();
  int lastStatus = 0;
};

}  // namespace qx::test

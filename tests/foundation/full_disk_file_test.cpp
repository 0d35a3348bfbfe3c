// A real full disk: a 64 KiB tmpfs. Skipped where the test may not mount.
#include <sys/mount.h>

#include "file_test_support.h"
#include "foundation/file.h"

namespace qx {
namespace {

using test::FileFixture;
using test::ReadBytes;
using test::WriteBytes;

struct FullDiskTest : FileFixture {
  std::string mnt;
  bool mounted = false;
  void SetUp() override {
    FileFixture::SetUp();
    mnt = Path("small");
    std::filesystem::create_directory(mnt);
    mounted = mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  void TearDown() override {
    if (mounted) umount2(mnt.c_str(), MNT_DETACH);
    FileFixture::TearDown();
  }
};

TEST_F(FullDiskTest, TransactionThatDoesNotFitIsRolledBackIntact) {
  const std::string name = mnt + "/BIG.QD";
  const std::string old(40 * 1024, 'o');
  WriteBytes(name, old);
  ASSERT_EQ(ReadBytes(name), old);
  TQXFile f;
  f.SetJournalBlockSize(2048);
  f.SetFullFileName(name);
  f.OpenNamed(kOpenReadWriteShared);
  ASSERT_TRUE(f.StartTransaction(false));
  ClearFirstError();
  // The copies are gathered in memory; the commit, which writes them into
  // the journal before deciding, finds no room and leaves the file alone.
  f.WriteRawString(std::string(36 * 1024, 'n'));  // its copies need more than is left
  try {
    f.CommitTransaction();
    ADD_FAILURE() << "the journal cannot hold the copies";
  } catch (const TQXException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Uncertain file error"), std::string::npos) << text;
    EXPECT_NE(text.find("System error: 28 [No space left on device]"), std::string::npos) << text;
  }
  ClearFirstError();
  EXPECT_TRUE(f.InTransaction()) << "a commit refused before its decision leaves the transaction running";
  EXPECT_EQ(ReadBytes(name), old);
  f.RollbackTransaction();
  EXPECT_FALSE(platform::FileExistsName(name + ".QT"));
  EXPECT_EQ(ReadBytes(name), old);

  // A change that fits goes through, and so does the write-back.
  ASSERT_TRUE(f.StartTransaction(false));
  f.WriteRawString("fits");
  f.CommitTransaction();
  EXPECT_EQ(ReadBytes(name), "fits" + old.substr(4));
}

TEST_F(FullDiskTest, MemoryImageSurvivesAFailedSave) {
  TQXFile f;
  f.SetDevice(qdtMemory);
  f.CreateFile(mnt + "/IMG.QD", false);
  const std::string image(100 * 1024, 'i');
  f.WriteRawString(image);
  f.CloseFile();
  EXPECT_QX_ERROR(f.SaveToFile("", false), "Uncertain file error");
  EXPECT_EQ(f.MemorySize(), std::int64_t(image.size()));
  EXPECT_EQ(f.MemoryImage().substr(0, image.size()), image);
  f.SaveToFile(Path("IMG.QD"), false);  // another disk takes it whole
  EXPECT_EQ(ReadBytes(Path("IMG.QD")), image);
}

}  // namespace
}  // namespace qx

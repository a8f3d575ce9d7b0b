// The Windows file system layer on a real directory (under wine in CI).
// What wine cannot show (NTFS security kept across a replacement, a virus
// scanner holding a file) is on the checklist for a real Windows machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "files/file_ops.h"
#include "platform/windows/fs.h"
#include "support/change_helpers.h"

namespace tkcfg {
namespace {

using test::append_text;
using test::exist;
using test::replace_file;

// Wine's ntdll exports wine_get_version and the one in Windows does not, so the lookup alone tells
// the two apart. ntdll is loaded in every process, so asking for its module handle is enough.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A fresh directory under the temporary folder, made the current one for
// the test's life.
class WinDirTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    GetCurrentDirectoryW(MAX_PATH, saved_cwd_);
    // The tick count is only a first guess at a free number. A name already taken moves on to the
    // next one, and any other error ends the setup, so an unwritable temporary folder cannot make
    // the loop run forever.
    for (unsigned n = GetTickCount();; ++n) {
      // GetTempPathW ends its result with a backslash, so the directory's name is joined on
      // directly.
      dir_ = std::wstring(base) + L"tkcfg_test." + std::to_wstring(n);
      if (CreateDirectoryW(dir_.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  }

  void TearDown() override {
    SetCurrentDirectoryW(saved_cwd_);
    for (const std::string& n : names()) {
      const std::wstring path = dir_ + L"\\" + widen(n);
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(dir_.c_str());
  }

  // The name is relative and so lands in the directory that SetUp made current. CREATE_ALWAYS
  // empties a file that is already there, and the handle is closed before returning, so its share
  // mode of 0 cannot get in the way of the code under test.
  static void put(const std::string& name, const std::string& data) {
    HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
    CloseHandle(h);
  }

  // Reads through a file system object of its own, so it counts as a stranger to any lock a test
  // still holds. A failed read comes back as the error in angle brackets: the comparison then
  // fails and shows the reason, where an empty string would look like an empty file.
  static std::string get(const std::string& name) {
    std::string data, err;
    WinFileSystem fs;
    if (read_file(fs, name, 0, &data, &err) != ReadStatus::kOk) {
      return "<" + err + ">";
    }
    return data;
  }

  static std::vector<std::string> names() {
    WinFileSystem fs;
    std::vector<std::string> n;
    std::string err;
    fs.list_dir("", &n, &err);
    // Sorted because the tests compare with a literal list, and the order of a directory listing
    // is not theirs to rely on.
    std::sort(n.begin(), n.end());
    return n;
  }

  // Gives the attributes of a link itself, not of its target, which the link tests depend on. A
  // name that is not there gives INVALID_FILE_ATTRIBUTES.
  static DWORD attributes(const std::string& name) {
    return GetFileAttributesW(widen(name).c_str());
  }

  // A symbolic link as Windows shows it; wine makes one that it then shows
  // as the file itself, or none.
  static bool make_link(const wchar_t* name, const wchar_t* target) {
    // The flag lets an account without the symbolic link privilege make one where developer mode
    // is on. Elsewhere the call may fail, and the caller skips its test.
    if (!CreateSymbolicLinkW(name, target,
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
      return false;
    const DWORD a = GetFileAttributesW(name);
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first comparison a failed query
    // would pass for a reparse point.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
      return true;
    DeleteFileW(name);
    return false;
  }

  std::wstring dir_;
  wchar_t saved_cwd_[MAX_PATH];
};

TEST_F(WinDirTest, ReplacementKeepsTheFileAttributes) {
  put("BAR.TXT", "old conversation\r\n");
  const DWORD kept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  // Windows refuses to open a hidden or system file with CREATE_ALWAYS and plain attributes, so a
  // replacement written that way would fail here.
  ASSERT_TRUE(SetFileAttributesW(L"BAR.TXT", kept));
  WinFileSystem fs;
  std::string err;
  ASSERT_TRUE(replace_file(fs, "BAR.TXT", "new conversation\r\n", &err)) << err;
  EXPECT_EQ(get("BAR.TXT"), "new conversation\r\n");
  EXPECT_EQ(attributes("BAR.TXT") & kept, kept);
  EXPECT_EQ(names(), std::vector<std::string>{"BAR.TXT"});
}

TEST_F(WinDirTest, ReadOnlyFileIsNeverWritten) {
  put("3RDPARTY.DAT", "list\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"3RDPARTY.DAT", FILE_ATTRIBUTE_READONLY));
  WinFileSystem fs;
  std::string err;
  // The file operations ask first, and say it in the system's words...
  const std::string denied = windows_error_text(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs.may_write("3RDPARTY.DAT"));
  EXPECT_FALSE(replace_file(fs, "3RDPARTY.DAT", "other\r\n", &err));
  EXPECT_EQ(err, denied);
  // Cleared so that the next comparison cannot pass on the text left by the replacement.
  err.clear();
  EXPECT_FALSE(append_text(fs, "3RDPARTY.DAT", "more\r\n", &err));
  EXPECT_EQ(err, denied);
  // ...and the layer refuses by itself too, whoever runs it.
  EXPECT_EQ(fs.open("3RDPARTY.DAT", OpenMode::kWriteExisting, 0666, &err), -1);
  EXPECT_EQ(err, denied);
  EXPECT_EQ(get("3RDPARTY.DAT"), "list\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"3RDPARTY.DAT"});
  // The read-only attribute shows as a mode with the read bits set and no write bit.
  EXPECT_EQ(fs.stat("3RDPARTY.DAT").mode, 0444u);
}

TEST_F(WinDirTest, FileHeldByAnotherProgramIsReportedInUse) {
  put("LOGNOW.TXT", "news\r\n");
  // A share mode of 0 shuts out every later open, those of this process included, so the test can
  // play the other program itself.
  HANDLE held = CreateFileW(L"LOGNOW.TXT", GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  WinFileSystem fs;
  std::string err;
  EXPECT_FALSE(append_text(fs, "LOGNOW.TXT", "more\r\n", &err));
  EXPECT_EQ(err, windows_error_text(ERROR_SHARING_VIOLATION));
  // Must come before the read below, which the held handle would refuse as well.
  CloseHandle(held);
  EXPECT_EQ(get("LOGNOW.TXT"), "news\r\n");
}

TEST_F(WinDirTest, FileReleasedWhileWaitingIsWritten) {
  put("LOGNOW.TXT", "news\r\n");
  HANDLE held = CreateFileW(L"LOGNOW.TXT", GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Lets go of the file after 300 ms. The append normally begins while it is still held, and then
  // succeeds only if the sharing violation is waited out.
  std::thread release([held] {
    Sleep(300);
    CloseHandle(held);
  });
  WinFileSystem fs;
  std::string err;
  // EXPECT and not ASSERT: an early return would destroy a thread not yet joined, which ends the
  // whole test program.
  EXPECT_TRUE(append_text(fs, "LOGNOW.TXT", "more\r\n", &err)) << err;
  release.join();
  EXPECT_EQ(get("LOGNOW.TXT"), "news\r\nmore\r\n");
}

// A change is made in the file itself: its other names see it, and no
// other file is left beside it.
TEST_F(WinDirTest, AChangeKeepsTheFileAndItsHardLinks) {
  put("BAR.TXT", "old conversation\r\n");
  ASSERT_TRUE(CreateHardLinkW(L"OTHER.TXT", L"BAR.TXT", nullptr));
  WinFileSystem fs;
  std::string err;
  // The same id afterwards shows that the file was rewritten in place. A new file renamed over
  // BAR.TXT would have another id and leave OTHER.TXT with the old text.
  const FileId before = fs.stat("BAR.TXT").id;
  // The new text has 5 bytes and the old one 18, so the exact comparisons below also show that the
  // old tail was cut off.
  ASSERT_TRUE(replace_file(fs, "BAR.TXT", "new\r\n", &err)) << err;
  EXPECT_EQ(fs.stat("BAR.TXT").id, before);
  EXPECT_EQ(get("BAR.TXT"), "new\r\n");
  EXPECT_EQ(get("OTHER.TXT"), "new\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"BAR.TXT", "OTHER.TXT"}));
  EXPECT_TRUE(fs.sync_dir("", &err)) << err;
}

TEST_F(WinDirTest, NamesWithoutRegardToCase) {
  put("bar.txt", "lower\r\n");
  WinFileSystem fs;
  std::string found, err;
  // The name comes back as the directory spells it, not as it was asked for.
  ASSERT_TRUE(dos_name(fs, "BAR.TXT", &found, &err)) << err;
  EXPECT_EQ(found, "bar.txt");
  EXPECT_EQ(fs.stat("BAR.TXT").kind, FileKind::kRegular);
  EXPECT_EQ(fs.stat("MISSING.TXT").kind, FileKind::kMissing);
  EXPECT_EQ(fs.stat(".").kind, FileKind::kDirectory);
}

TEST_F(WinDirTest, PositionalReadsWritesAndLength) {
  WinFileSystem fs;
  std::string err;
  const int h = fs.open("TKL-CFG.DAT", OpenMode::kCreateExclusive, 0666, &err);
  ASSERT_GE(h, 0) << err;
  // Writing at 4 in an empty file leaves a gap that the next write fills: \"tail\" takes bytes 4
  // to 7, \"head\" 0 to 3, and the size is 8.
  EXPECT_EQ(fs.write_at(h, 4, "tail", 4, &err), 4);
  EXPECT_EQ(fs.write_at(h, 0, "head", 4, &err), 4);
  EXPECT_EQ(fs.size(h, &err), 8);
  char buf[16];
  // Asks for 16 bytes at offset 2 of 8 and gets the 6 that are left, a short read and no error. At
  // offset 8, the very end, the answer is 0 and not -1.
  EXPECT_EQ(fs.read_at(h, 2, buf, sizeof buf, &err), 6);
  EXPECT_EQ(std::string(buf, 6), "adtail");
  EXPECT_EQ(fs.read_at(h, 8, buf, sizeof buf, &err), 0);
  EXPECT_TRUE(fs.truncate(h, 3, &err)) << err;
  EXPECT_TRUE(fs.sync(h, &err)) << err;
  EXPECT_TRUE(fs.close(h, &err)) << err;
  EXPECT_EQ(get("TKL-CFG.DAT"), "hea");
  EXPECT_EQ(fs.open("TKL-CFG.DAT", OpenMode::kCreateExclusive, 0666, &err), -1);
  EXPECT_EQ(err, windows_error_text(ERROR_FILE_EXISTS));
}

TEST_F(WinDirTest, WholeFileLockIsExclusiveUntilClosed) {
  put("3RDPARTY.DAT", "list\r\n");
  // Two file system objects stand for two programs. Both opens must succeed, since it is the lock
  // and not the share mode that keeps the second one waiting.
  WinFileSystem first, second;
  std::string err;
  const int a =
      first.open("3RDPARTY.DAT", OpenMode::kWriteExisting, 0666, &err);
  const int b =
      second.open("3RDPARTY.DAT", OpenMode::kWriteExisting, 0666, &err);
  ASSERT_GE(a, 0) << err;
  ASSERT_GE(b, 0) << err;
  EXPECT_EQ(first.lock(a, 0, &err), LockResult::kLocked) << err;
  EXPECT_EQ(second.lock(b, 0, &err), LockResult::kBusy);
  EXPECT_EQ(second.lock(b, 200, &err), LockResult::kBusy);
  // Closing the handle is what gives the lock back; no separate unlock is called.
  ASSERT_TRUE(first.close(a, &err)) << err;
  EXPECT_EQ(second.lock(b, 0, &err), LockResult::kLocked) << err;
  second.close(b, &err);
}

TEST_F(WinDirTest, LockKeepsOtherHandlesOut) {
  if (under_wine()) {
    GTEST_SKIP() << "wine does not enforce byte-range locks on reads and "
                    "writes; Windows does (on the release checklist)";
  }
  put("3RDPARTY.DAT", "list\r\n");
  WinFileSystem first, second;
  std::string err;
  const int a =
      first.open("3RDPARTY.DAT", OpenMode::kWriteExisting, 0666, &err);
  const int b =
      second.open("3RDPARTY.DAT", OpenMode::kWriteExisting, 0666, &err);
  ASSERT_GE(a, 0) << err;
  ASSERT_GE(b, 0) << err;
  ASSERT_EQ(first.lock(a, 0, &err), LockResult::kLocked) << err;
  // Reading or writing through another holder's handle waits, then fails;
  // the lock covers what is appended past the end too.
  char c;
  EXPECT_EQ(second.read_at(b, 0, &c, 1, &err), -1);
  EXPECT_EQ(err, windows_error_text(ERROR_LOCK_VIOLATION));
  // The file has 6 bytes, so offset 6 is the first one past its end. A lock over just the present
  // contents would let this write through.
  EXPECT_EQ(second.write_at(b, 6, "x", 1, &err), -1);
  // Both handles are closed before the contents are checked, because get() opens the file anew and
  // the lock would keep it out.
  first.close(a, &err);
  second.close(b, &err);
  EXPECT_EQ(get("3RDPARTY.DAT"), "list\r\n");
}

TEST_F(WinDirTest, LockHolderReadsAndWritesThroughItsOtherHandles) {
  put("BAR.TXT", "talk\r\n");
  WinFileSystem fs;
  std::string err;
  const int locked = fs.open("BAR.TXT", OpenMode::kWriteExisting, 0666, &err);
  ASSERT_GE(locked, 0) << err;
  // Windows ties a byte-range lock to the handle that took it, so other handles of the same
  // process are shut out too. Reads and writes through the same file system object have to work
  // all the same.
  ASSERT_EQ(fs.lock(locked, 0, &err), LockResult::kLocked) << err;
  std::string data;
  ASSERT_EQ(read_file(fs, "BAR.TXT", 0, &data, &err), ReadStatus::kOk) << err;
  EXPECT_EQ(data, "talk\r\n");
  const int other = fs.open("BAR.TXT", OpenMode::kWriteExisting, 0666, &err);
  ASSERT_GE(other, 0) << err;
  EXPECT_EQ(fs.write_at(other, 6, "more\r\n", 6, &err), 6) << err;
  fs.close(other, &err);
  // Another of this process's handles does not share the lock.
  EXPECT_FALSE(append_text(fs, "BAR.TXT", "no\r\n", &err));
  fs.close(locked, &err);
  EXPECT_EQ(get("BAR.TXT"), "talk\r\nmore\r\n");
}

TEST_F(WinDirTest, IdsLinksAndWritePermission) {
  put("TKL-CFG.DAT", "record");
  put("BAR.TXT", "talk");
  WinFileSystem fs;
  std::string err;
  const FileInfo by_name = fs.stat("TKL-CFG.DAT");
  // Opened in another case than it was made, so equal ids also show that both spellings lead to
  // one file.
  const int h = fs.open("tkl-cfg.dat", OpenMode::kRead, 0, &err);
  ASSERT_GE(h, 0) << err;
  FileInfo by_handle;
  ASSERT_TRUE(fs.stat_handle(h, &by_handle, &err)) << err;
  fs.close(h, &err);
  EXPECT_EQ(by_handle.id, by_name.id);
  EXPECT_NE(fs.stat("BAR.TXT").id, by_name.id);
  EXPECT_EQ(by_name.links, 1u);
  EXPECT_EQ(by_name.kind, FileKind::kRegular);
  // Not every file system has hard links; where none can be made, the count of 2 is not checked.
  if (CreateHardLinkW(L"SECOND.DAT", L"TKL-CFG.DAT", nullptr)) {
    EXPECT_EQ(fs.stat("TKL-CFG.DAT").links, 2u);
  }
  EXPECT_TRUE(fs.may_write("TKL-CFG.DAT"));
  // A missing file counts as writable, so asking first does not stand in the way of making it.
  EXPECT_TRUE(fs.may_write("MISSING.DAT"));
  ASSERT_TRUE(SetFileAttributesW(L"BAR.TXT", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(fs.may_write("BAR.TXT"));
  EXPECT_FALSE(fs.privileged());
}

// Only a regular file is opened: a device under a file's name and a
// directory are refused, and say what they are.
TEST_F(WinDirTest, DeviceAndDirectoryAreNoFiles) {
  WinFileSystem fs;
  std::string err;
  // NUL names a device in whatever directory it is opened, so the system finds something to open
  // though no such file exists.
  EXPECT_EQ(fs.open("NUL", OpenMode::kRead, 0, &err), -1);
  EXPECT_EQ(err, "Not a regular file");
  ASSERT_TRUE(CreateDirectoryW(L"BAR.TXT", nullptr));
  EXPECT_FALSE(append_text(fs, "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(err, "Is a directory");
  std::string data;
  EXPECT_EQ(read_file(fs, "BAR.TXT", 0, &data, &err), ReadStatus::kError);
  EXPECT_EQ(err, "Is a directory");
  // DeleteFileW does not remove directories, so the test takes this one away itself.
  RemoveDirectoryW(L"BAR.TXT");
}

// A link that leads nowhere is a missing file: read as missing, and a
// change reports it missing and leaves the link alone.
TEST_F(WinDirTest, DanglingLinkIsAMissingFile) {
  if (!make_link(L"BAR.TXT", L"gone.txt"))
    GTEST_SKIP() << "no symbolic links here (wine, or no right to make one)";
  WinFileSystem fs;
  std::string data, err;
  EXPECT_EQ(read_file(fs, "BAR.TXT", 0, &data, &err), ReadStatus::kMissing);
  EXPECT_EQ(fs.stat("BAR.TXT").kind, FileKind::kMissing);
  EXPECT_EQ(test::exist(fs, "BAR.TXT"), 0);
  EXPECT_FALSE(append_text(fs, "BAR.TXT", "talk\r\n", &err));
  EXPECT_EQ(err, windows_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(attributes("BAR.TXT") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // An open that creates missing files would follow the link and make gone.txt; nothing may appear
  // there.
  EXPECT_EQ(attributes("gone.txt"), INVALID_FILE_ATTRIBUTES);
}

// A file reached through a link is changed at its target; the link stays.
TEST_F(WinDirTest, FileThroughALinkIsChangedAtItsTarget) {
  put("real.txt", "talk\r\n");
  if (!make_link(L"BAR.TXT", L"real.txt"))
    GTEST_SKIP() << "no symbolic links here (wine, or no right to make one)";
  WinFileSystem fs;
  std::string err;
  ASSERT_TRUE(append_text(fs, "BAR.TXT", "more\r\n", &err)) << err;
  EXPECT_EQ(get("real.txt"), "talk\r\nmore\r\n");
  // Still a reparse point, so the append did not put a plain file in the link's place.
  EXPECT_NE(attributes("BAR.TXT") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST(WinErrorText, OneLineWithoutFullStop) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
    const std::string text = windows_error_text(code);
    SCOPED_TRACE(text);
    // Has to stop the test here, since back() below is undefined on an empty string.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '.');
  }
  // Bit 29 marks codes that applications define, for which the system has no text. The fallback
  // gives the number in decimal: 0x2000FFFF is 536870912 + 65535 = 536936447.
  EXPECT_EQ(windows_error_text(0x2000FFFF), "Windows error 536936447");
}

}  // namespace
}  // namespace tkcfg

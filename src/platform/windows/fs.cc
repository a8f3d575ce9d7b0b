#include "platform/windows/fs.h"

#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tkcfg {

namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kBusyPollMs = 50;
// ERROR_DISK_QUOTA_EXCEEDED, which older MinGW headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

bool fail(std::string* err, DWORD code = GetLastError()) {
  *err = windows_error_text(code);
  return false;
}

// Another program has the file open without sharing it, or holds a lock on
// the part of it that is wanted.
bool busy(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Runs `attempt` until it succeeds, fails for another reason than a busy
// file (as `is_busy` tells), or `wait_ms` have passed.
template <typename Attempt, typename BusyTest = bool (*)(DWORD)>
bool retry_while_busy(DWORD wait_ms, Attempt attempt, BusyTest is_busy = busy) {
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  for (;;) {
    if (attempt()) return true;
    const DWORD code = GetLastError();
    if (!is_busy(code) || GetTickCount64() >= deadline) {
      SetLastError(code);
      return false;
    }
    Sleep(kBusyPollMs);
  }
}

// The read-only attribute, which no user's rights override here: a file
// that has it is never written.
bool read_only(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Held by the main thread for as long as a change to a file is in
// progress; the control handler takes it before it ends the process.
SRWLOCK g_change_lock = SRWLOCK_INIT;

// A reparse point (a symbolic link or a junction) names another file.
bool is_link(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileKind kind_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::kOther;
  return FileKind::kRegular;
}

// Windows has no permission bits; read-only is the one the program
// honours, and access beyond that is the system's to refuse.
uint32_t mode_of(DWORD attributes) {
  uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) mode |= 0111;
  return mode;
}

// Whether the process's token names `sid` as its user (TokenUser) or as
// the owner it gives new objects (TokenOwner).
bool token_names(HANDLE token, TOKEN_INFORMATION_CLASS what, PSID sid) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, what, buf.data(), size, &size)) return false;
  PSID named = what == TokenUser
                   ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid
                   : reinterpret_cast<TOKEN_OWNER*>(buf.data())->Owner;
  return EqualSid(named, sid) != FALSE;
}

// Whether the file open as `h` belongs to the user the process acts as:
// its owner is the process's user, or the owner the process gives the
// files it makes (an elevated administrator's files belong to the
// Administrators group). A handle without the right to read the security
// descriptor tells nothing: not owned.
bool owned_by_process_user(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool owned = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    owned = token_names(token, TokenUser, owner) ||
            token_names(token, TokenOwner, owner);
    CloseHandle(token);
  }
  LocalFree(sd);
  return owned;
}

bool info_of_handle(HANDLE h, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) return false;
  *info = FileInfo{};
  info->kind = kind_of(data.dwFileAttributes);
  info->mode = mode_of(data.dwFileAttributes);
  info->id.volume = data.dwVolumeSerialNumber;
  info->id.index =
      (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info->links = data.nNumberOfLinks;
  info->size = static_cast<int64_t>(
      (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  info->owned_by_user = owned_by_process_user(h);
  return true;
}

}  // namespace

WinFileSystem::~WinFileSystem() {
  for (const Open& f : files_) {
    if (f.handle != INVALID_HANDLE_VALUE) CloseHandle(f.handle);
  }
}

HANDLE WinFileSystem::handle(int h, std::string* err) const {
  if (h < 0 || static_cast<size_t>(h) >= files_.size() ||
      files_[static_cast<size_t>(h)].handle == INVALID_HANDLE_VALUE) {
    fail(err, ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return files_[static_cast<size_t>(h)].handle;
}

template <typename Io>
bool WinFileSystem::through_lock(HANDLE file, Io io) const {
  if (io(file)) return true;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
  HANDLE holder = lock_holder(file);
  if (holder == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
  }
  return io(holder);
}

HANDLE WinFileSystem::lock_holder(HANDLE h) const {
  FileInfo info;
  if (!info_of_handle(h, &info)) return INVALID_HANDLE_VALUE;
  for (const Open& f : files_) {
    if (f.locked && f.handle != h && f.id == info.id) return f.handle;
  }
  return INVALID_HANDLE_VALUE;
}

bool WinFileSystem::list_dir(const std::string& dir,
                             std::vector<std::string>* names,
                             std::string* err) {
  names->clear();
  const std::wstring pattern = widen(dir) + L"*";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    return fail(err);
  }
  do {
    const std::wstring n = found.cFileName;
    if (n != L"." && n != L"..") names->push_back(narrow(n));
  } while (FindNextFileW(find, &found));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return fail(err, code);
  return true;
}

FileInfo WinFileSystem::stat(const std::string& path) {
  const std::wstring w = widen(path);
  // No data access asked for, so no other program's sharing mode can
  // refuse it; backup semantics, so that directories open too.
  HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileInfo info;
  if (h != INVALID_HANDLE_VALUE) {
    const bool ok = info_of_handle(h, &info);
    CloseHandle(h);
    if (ok) return info;
  }
  // A device ("NUL", "CON") has no file information. A link that leads
  // nowhere has attributes of its own, but no file behind it: missing.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data) &&
      !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    info = FileInfo{};
    info.kind = kind_of(data.dwFileAttributes);
    info.mode = mode_of(data.dwFileAttributes);
    info.links = 1;
  }
  return info;
}

FileInfo WinFileSystem::stat_here(const std::string& path) {
  // The name itself, a reparse point not followed: its id is the link's.
  HANDLE h = CreateFileW(
      widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  FileInfo info;
  if (h == INVALID_HANDLE_VALUE) return stat(path);  // a device, say
  BY_HANDLE_FILE_INFORMATION data;
  const bool ok =
      GetFileInformationByHandle(h, &data) != FALSE && info_of_handle(h, &info);
  CloseHandle(h);
  if (!ok) return FileInfo{};
  info.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (info.link) info.kind = FileKind::kOther;
  return info;
}

bool WinFileSystem::stat_handle(int h, FileInfo* info, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!info_of_handle(file, info)) return fail(err);
  return true;
}

bool WinFileSystem::may_write(const std::string& path) {
  const std::wstring w = widen(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  if (a & FILE_ATTRIBUTE_READONLY) return false;
  // What the file's security allows this process: asking for write access
  // is the system's own check. Another program holding the file is no
  // refusal of the right; the open reports it.
  HANDLE h = CreateFileW(w.c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
  CloseHandle(h);
  return true;
}

// Windows has no user numbers; files are owned by security identifiers
// that the program never needs to compare.
uint32_t WinFileSystem::user_id() { return 0; }

// An administrator does not pass every access check as root does (the
// file's security still applies, short of backup privileges the program
// never enables), and making symbolic links takes a right of its own.
bool WinFileSystem::privileged() { return false; }

bool WinFileSystem::resolve_links(const std::string& path, std::string* target,
                                  std::vector<LinkStep>* links,
                                  std::string* err) {
  links->clear();
  const std::wstring w = widen(path);
  if (!is_link(w)) {
    *target = path;
    return true;
  }
  // The system follows the whole chain at once; it is one step here.
  links->push_back(LinkStep{path, user_id()});
  HANDLE h = CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A link whose target does not exist is a missing file: nothing is
    // made at its name, which would put a file in the link's place, nor
    // at a target the system would not open.
    const DWORD code = GetLastError();
    return fail(err,
                code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code);
  }
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, final_path.data(),
                                      static_cast<DWORD>(final_path.size()),
                                      FILE_NAME_NORMALIZED);
  if (n >= final_path.size()) {
    final_path.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, final_path.data(),
                                  static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED);
  }
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= final_path.size()) return fail(err, code);
  final_path.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\..." back to their usual spelling.
  if (final_path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    final_path = L"\\\\" + final_path.substr(8);
  } else if (final_path.compare(0, 4, L"\\\\?\\") == 0) {
    final_path = final_path.substr(4);
  }
  *target = narrow(final_path);
  return true;
}

namespace {

// What CreateFileW is asked for to open a file in `mode`.
void open_flags(OpenMode mode, DWORD* access, DWORD* disposition,
                DWORD* flags) {
  *access = GENERIC_READ;
  *disposition = OPEN_EXISTING;
  *flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kReadNoLink:
      *flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::kWriteExisting:
      *access |= GENERIC_WRITE;
      break;
    case OpenMode::kCreateExclusive:
      *access |= GENERIC_WRITE;
      *disposition = CREATE_NEW;
      break;
  }
}

// Why CreateFileW refused `w`, the failure `code`, into *err. A directory
// refuses a file's open as access denied; it is said what it is, in the C
// library's words: the system has no error of its own for it.
void say_open_failure(const std::wstring& w, DWORD code, std::string* err) {
  const DWORD a = GetFileAttributesW(w.c_str());
  if (code == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
      (a & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = std::strerror(EISDIR);
    return;
  }
  fail(err, code);
}

}  // namespace

int WinFileSystem::open(const std::string& path, OpenMode mode, uint32_t,
                        std::string* err) {
  const std::wstring w = widen(path);
  DWORD access;
  DWORD disposition;
  DWORD flags;
  open_flags(mode, &access, &disposition, &flags);
  // The system would refuse this too, but not to an administrator on every
  // file system (nor under every emulation of one).
  if ((access & GENERIC_WRITE) && read_only(w)) {
    fail(err, ERROR_ACCESS_DENIED);
    return -1;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!retry_while_busy(kBusyWaitMs, [&] {
        h = CreateFileW(w.c_str(), access, kShareAll, nullptr, disposition,
                        flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
      })) {
    say_open_failure(w, GetLastError(), err);
    return -1;
  }
  // A device or a pipe under a file's name is never read or written.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *err = kNotRegularFile;
    return -1;
  }
  // Opened as the link itself: refused, never read through.
  BY_HANDLE_FILE_INFORMATION opened_info;
  if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) &&
      (!GetFileInformationByHandle(h, &opened_info) ||
       (opened_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    fail(err, ERROR_CANT_RESOLVE_FILENAME);
    return -1;
  }
  return keep_open(h);
}

int WinFileSystem::keep_open(HANDLE h) {
  Open opened;
  opened.handle = h;
  auto free_slot = std::find_if(
      files_.begin(), files_.end(),
      [](const Open& f) { return f.handle == INVALID_HANDLE_VALUE; });
  if (free_slot != files_.end()) {
    *free_slot = opened;
    return static_cast<int>(free_slot - files_.begin());
  }
  files_.push_back(opened);
  return static_cast<int>(files_.size() - 1);
}

LockResult WinFileSystem::lock(int h, int wait_ms, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return LockResult::kError;
  Open& f = files_[static_cast<size_t>(h)];
  if (f.locked) return LockResult::kLocked;
  FileInfo info;
  if (!info_of_handle(file, &info)) {
    fail(err);
    return LockResult::kError;
  }
  auto held_elsewhere = [](DWORD code) {
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
  };
  const bool locked = retry_while_busy(
      static_cast<DWORD>(wait_ms < 0 ? 0 : wait_ms),
      [&] {
        OVERLAPPED o;
        std::memset(&o, 0, sizeof o);
        // All of the file, however it grows: from 0 for the largest length.
        return LockFileEx(file,
                          LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                          0, MAXDWORD, MAXDWORD, &o) != FALSE;
      },
      held_elsewhere);
  if (locked) {
    f.locked = true;
    f.id = info.id;
    return LockResult::kLocked;
  }
  const DWORD code = GetLastError();
  if (held_elsewhere(code)) return LockResult::kBusy;
  fail(err, code);
  return LockResult::kError;
}

namespace {

OVERLAPPED at_offset(int64_t offset) {
  OVERLAPPED o;
  std::memset(&o, 0, sizeof o);
  o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return o;
}

DWORD clamp_count(size_t n) {
  return n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
}

}  // namespace

int64_t WinFileSystem::read_at(int h, int64_t offset, char* buf, size_t n,
                               std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD done = 0;
  const bool ok = retry_while_busy(kBusyWaitMs, [&] {
    const bool read = through_lock(file, [&](HANDLE via) {
      OVERLAPPED o = at_offset(offset);
      return ReadFile(via, buf, clamp_count(n), &done, &o) != FALSE;
    });
    if (read) return true;
    if (GetLastError() == ERROR_HANDLE_EOF) {
      done = 0;
      return true;
    }
    return false;
  });
  if (!ok) {
    fail(err);
    return -1;
  }
  return done;
}

int64_t WinFileSystem::write_at(int h, int64_t offset, const char* buf,
                                size_t n, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD done = 0;
  const bool ok = retry_while_busy(kBusyWaitMs, [&] {
    return through_lock(file, [&](HANDLE via) {
      OVERLAPPED o = at_offset(offset);
      return WriteFile(via, buf, clamp_count(n), &done, &o) != FALSE;
    });
  });
  if (!ok) {
    fail(err);
    return -1;
  }
  return done;
}

int64_t WinFileSystem::size(int h, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file, &s)) {
    fail(err);
    return -1;
  }
  return s.QuadPart;
}

bool WinFileSystem::truncate(int h, int64_t length, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_END_OF_FILE_INFO eof;
  eof.EndOfFile.QuadPart = length;
  if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &eof, sizeof eof)) {
    return fail(err);
  }
  return true;
}

bool WinFileSystem::sync(int h, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!FlushFileBuffers(file)) return fail(err);
  return true;
}

void WinFileSystem::hold_termination(bool held) {
  if (held)
    AcquireSRWLockExclusive(&g_change_lock);
  else
    ReleaseSRWLockExclusive(&g_change_lock);
}

std::string WinFileSystem::error_text(FileError e) {
  DWORD code = ERROR_IO_DEVICE;
  switch (e) {
    case FileError::kIo:
      code = ERROR_IO_DEVICE;
      break;
    case FileError::kNoSpace:
      code = ERROR_DISK_FULL;
      break;
    case FileError::kAccessDenied:
    case FileError::kNotPermitted:
      code = ERROR_ACCESS_DENIED;
      break;
    case FileError::kTooLarge:
      code = ERROR_FILE_TOO_LARGE;
      break;
    case FileError::kQuota:
      code = kDiskQuotaExceeded;
      break;
  }
  return windows_error_text(code);
}

void WinFileSystem::wait_for_change() {
  AcquireSRWLockExclusive(&g_change_lock);
}

// NTFS keeps its names durable through its own log, and a directory
// handle cannot be flushed without the backup privilege: nothing to do.
bool WinFileSystem::sync_dir(const std::string&, std::string*) { return true; }

bool WinFileSystem::close(int h, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  files_[static_cast<size_t>(h)] = Open{};
  if (!CloseHandle(file)) return fail(err);
  return true;
}

bool WinFileSystem::remove(const std::string& path, std::string* err) {
  const std::wstring w = widen(path);
  if (!retry_while_busy(kBusyWaitMs,
                        [&] { return DeleteFileW(w.c_str()) != FALSE; })) {
    return fail(err);
  }
  return true;
}

bool WinFileSystem::rename(const std::string& from, const std::string& to,
                           std::string* err) {
  const std::wstring a = widen(from), b = widen(to);
  if (!retry_while_busy(kBusyWaitMs, [&] {
        return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) !=
               FALSE;
      })) {
    return fail(err);
  }
  return true;
}

bool WinFileSystem::change_dir(const std::string& path, std::string* err) {
  if (!SetCurrentDirectoryW(widen(path).c_str())) return fail(err);
  return true;
}

}  // namespace tkcfg

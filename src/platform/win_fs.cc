#include "platform/win_fs.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/cp437.h"

namespace tkcfg {

namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kBusyPollMs = 50;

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
// file, or `wait_ms` have passed.
template <typename Attempt>
bool retry_while_busy(DWORD wait_ms, Attempt attempt) {
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  for (;;) {
    if (attempt()) return true;
    const DWORD code = GetLastError();
    if (!busy(code) || GetTickCount64() >= deadline) {
      SetLastError(code);
      return false;
    }
    Sleep(kBusyPollMs);
  }
}

// The temporary files of this process, for the control handler. A set of
// full paths, so that a change of directory cannot misdirect the removal.
SRWLOCK g_temporaries_lock = SRWLOCK_INIT;

class TemporariesLock {
 public:
  TemporariesLock() { AcquireSRWLockExclusive(&g_temporaries_lock); }
  ~TemporariesLock() { ReleaseSRWLockExclusive(&g_temporaries_lock); }
  TemporariesLock(const TemporariesLock&) = delete;
  TemporariesLock& operator=(const TemporariesLock&) = delete;
};

std::set<std::wstring>& temporaries() {
  static std::set<std::wstring> files;
  return files;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD m = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return path;
  full.resize(m);
  return full;
}

void note_temporary(const std::wstring& path) {
  TemporariesLock lock;
  temporaries().insert(full_path(path));
}

void forget_temporary(const std::wstring& path) {
  TemporariesLock lock;
  temporaries().erase(full_path(path));
}

// A reparse point (a symbolic link or a junction) names another file.
bool is_link(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      w.data(), n);
  return w;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      s.data(), n, nullptr, nullptr);
  return s;
}

std::string windows_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  for (DWORD i = 0; i < n; ++i) {
    const int c = unicode_to_cp437(text[i]);
    out.push_back(c >= 0 ? static_cast<char>(c) : '?');
  }
  if (text != nullptr) LocalFree(text);
  // One line in the program's style: no line end, no closing full stop.
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' ||
                          out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

WinFileSystem::WinFileSystem(DWORD busy_wait_ms)
    : busy_wait_ms_(busy_wait_ms) {}

WinFileSystem::~WinFileSystem() {
  for (HANDLE h : handles_) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

void WinFileSystem::remove_temporary_files() {
  TemporariesLock lock;
  // Files are opened sharing deletion, so this works while a handle is
  // still open; the name goes when the last handle does, at the latest as
  // the process ends.
  for (const std::wstring& path : temporaries()) DeleteFileW(path.c_str());
  temporaries().clear();
}

HANDLE WinFileSystem::handle(int h, std::string* err) const {
  if (h < 0 || static_cast<size_t>(h) >= handles_.size() ||
      handles_[static_cast<size_t>(h)] == INVALID_HANDLE_VALUE) {
    fail(err, ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return handles_[static_cast<size_t>(h)];
}

bool WinFileSystem::list_dir(std::vector<std::string>* names,
                             std::string* err) {
  names->clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(L"*", FindExInfoBasic, &found,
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
  FileInfo info;
  const std::wstring w = widen(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    return info;
  }
  const DWORD a = data.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::kDirectory;
  } else if (a & FILE_ATTRIBUTE_DEVICE) {
    info.kind = FileKind::kOther;
  } else {
    info.kind = FileKind::kRegular;
  }
  // Windows has no permission bits; read-only is the one the program
  // honours, and access beyond that is the system's to refuse.
  info.mode = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (info.kind == FileKind::kDirectory) info.mode |= 0111;
  return info;
}

bool WinFileSystem::resolve_links(const std::string& path, std::string* target,
                                  std::string* err) {
  const std::wstring w = widen(path);
  if (!is_link(w)) {
    *target = path;
    return true;
  }
  HANDLE h = CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A link whose target does not exist: the file is made at the link's
    // own name, as a plain create would.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      *target = path;
      return true;
    }
    return fail(err);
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

int WinFileSystem::open(const std::string& path, OpenMode mode, uint32_t,
                        std::string* err) {
  const std::wstring w = widen(path);
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kReadWrite:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kCreateExclusive:
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  if (access & GENERIC_WRITE) {
    // The system would refuse this too, but not to an administrator on
    // every file system (nor under every emulation of one).
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
      fail(err, ERROR_ACCESS_DENIED);
      return -1;
    }
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!retry_while_busy(busy_wait_ms_, [&] {
        h = CreateFileW(w.c_str(), access, kShareAll, nullptr, disposition,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
      })) {
    fail(err);
    return -1;
  }
  if (mode == OpenMode::kCreateExclusive) note_temporary(w);
  auto free_slot =
      std::find(handles_.begin(), handles_.end(), INVALID_HANDLE_VALUE);
  if (free_slot != handles_.end()) {
    *free_slot = h;
    return static_cast<int>(free_slot - handles_.begin());
  }
  handles_.push_back(h);
  return static_cast<int>(handles_.size() - 1);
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
  const bool ok = retry_while_busy(busy_wait_ms_, [&] {
    OVERLAPPED o = at_offset(offset);
    if (ReadFile(file, buf, clamp_count(n), &done, &o)) return true;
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
  const bool ok = retry_while_busy(busy_wait_ms_, [&] {
    OVERLAPPED o = at_offset(offset);
    return WriteFile(file, buf, clamp_count(n), &done, &o) != FALSE;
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

// The replacement itself carries the old file's attributes and security
// over (ReplaceFileW), so there is nothing to give the new file beforehand.
bool WinFileSystem::copy_attributes(int h, const FileInfo&, std::string* err) {
  return handle(h, err) != INVALID_HANDLE_VALUE;
}

bool WinFileSystem::sync(int h, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!FlushFileBuffers(file)) return fail(err);
  return true;
}

bool WinFileSystem::close(int h, std::string* err) {
  HANDLE file = handle(h, err);
  if (file == INVALID_HANDLE_VALUE) return false;
  handles_[static_cast<size_t>(h)] = INVALID_HANDLE_VALUE;
  if (!CloseHandle(file)) return fail(err);
  return true;
}

bool WinFileSystem::rename(const std::string& from, const std::string& to,
                           std::string* err) {
  // Full paths: a replacement works beside the replaced file, and wine's
  // finds no directory in a bare name.
  const std::wstring wfrom = full_path(widen(from));
  const std::wstring wto = full_path(widen(to));
  const DWORD old_attributes = GetFileAttributesW(wto.c_str());
  bool ok;
  if (old_attributes == INVALID_FILE_ATTRIBUTES) {
    ok = retry_while_busy(busy_wait_ms_, [&] {
      return MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_WRITE_THROUGH) !=
             FALSE;
    });
  } else if (old_attributes & FILE_ATTRIBUTE_READONLY) {
    return fail(err, ERROR_ACCESS_DENIED);
  } else {
    ok = retry_while_busy(busy_wait_ms_, [&] {
      return ReplaceFileW(wto.c_str(), wfrom.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                          nullptr) != FALSE;
    });
    const DWORD code = GetLastError();
    if (!ok && (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
                code == ERROR_UNABLE_TO_REMOVE_REPLACED)) {
      // A file system that cannot replace (some network shares): a plain
      // move, written through, and the old attributes put back by hand.
      // The new file then has the directory's default security.
      ok = MoveFileExW(wfrom.c_str(), wto.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
    } else {
      SetLastError(code);
    }
    // ReplaceFileW itself keeps them on Windows, wine's does not; setting
    // them again costs nothing.
    if (ok) SetFileAttributesW(wto.c_str(), old_attributes);
  }
  if (!ok) return fail(err);
  forget_temporary(wfrom);
  return true;
}

bool WinFileSystem::remove(const std::string& path, std::string* err) {
  const std::wstring w = widen(path);
  if (!retry_while_busy(busy_wait_ms_,
                        [&] { return DeleteFileW(w.c_str()) != FALSE; })) {
    return fail(err);
  }
  forget_temporary(w);
  return true;
}

}  // namespace tkcfg

// Child processes through CreateProcessW.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/windows/win.hpp"

namespace jorv::platform {
namespace fs = std::filesystem;
using win::last_error;
using win::UniqueHandle;

namespace {

// The name of a NAME=VALUE entry; the system's hidden entries ("=C:=C:\...") keep their
// leading "=" in the name.
std::wstring_view entry_name(std::wstring_view entry) {
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Variable names compare as the system compares them: ordinally, without letter case.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

std::vector<std::wstring> current_environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* p = block; *p; p += entries.back().size() + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  return entries;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it is
// empty or holds white space or a quote; backslashes doubled where they precede a quote.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program path always in quotes: the parser takes the first word up to the next
// quote without escapes, and a Windows path never holds one.
std::optional<std::wstring> command_line(const SpawnOptions& options) {
  const std::wstring& program = options.program.native();
  if (program.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : options.args) {
    line += L' ';
    append_argument(line, win::widen(arg));
  }
  return line;
}

std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& e : entries) {
    block += win::widen(e);
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

UniqueHandle inheritable_copy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return UniqueHandle(copy);
}

// An attribute list made on the process heap and initialised there.
void free_attribute_list(LPPROC_THREAD_ATTRIBUTE_LIST list) {
  DeleteProcThreadAttributeList(list);
  HeapFree(GetProcessHeap(), 0, list);
}

struct Child {
  UniqueHandle process;
  UniqueHandle output;  // read end of the output pipe for kNullInDiscard
  UniqueHandle job;     // holds the child and everything it starts, when asked for
};

// A job whose processes all end when its last handle closes, so that also a caller that
// ends first takes them along.
UniqueHandle killing_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return nullptr;
  return job;
}

// A one-way pipe whose read end (not inheritable) takes overlapped reads, which an
// anonymous pipe cannot: only so can draining it wait with a time limit. The name is
// this process's with a counter; the first-instance flag refuses a name already taken.
Status overlapped_pipe(SECURITY_ATTRIBUTES* inherit, UniqueHandle& read, UniqueHandle& write) {
  static std::atomic<unsigned long> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\jorv-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial) + L"-" + std::to_wstring(GetTickCount64());
  read = win::owned(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
  if (!read) return fail(last_error());
  write =
      win::owned(CreateFileW(name.c_str(), GENERIC_WRITE, 0, inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write) return fail(last_error());
  return {};
}

enum class StartMode {
  kDetached,  // only the three standard handles pass to it
  // An ordinary child: no creation flag but the Unicode environment (and no console window
  // for discarded output), every inheritable handle of ours passes to it.
  kPlain,
  // As kDetached, but it starts suspended, joins a job object of its own, and only then
  // runs, so everything it starts belongs to that job too; its output pipe is overlapped.
  kInJob,
};

Result<Child> start(const SpawnOptions& options, StartMode mode) {
  const bool in_job = mode == StartMode::kInJob;
  const auto line = command_line(options);
  if (!line) return fail(os_error_text(ERROR_INVALID_NAME));
  std::wstring mutable_line = *line;

  // The child's three standard handles, as inheritable copies of our own.
  UniqueHandle in, out, err, output_read;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.stdio == ChildStdio::kNullInDiscard) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    in = win::owned(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!in) return fail(last_error());
    if (in_job) {
      if (auto made = overlapped_pipe(&inherit, output_read, out); !made) return std::unexpected(made.error());
    } else {
      HANDLE r = nullptr, w = nullptr;
      if (!CreatePipe(&r, &w, &inherit, 0)) return fail(last_error());
      output_read.reset(r);
      out.reset(w);
      if (!SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) return fail(last_error());
    }
    flags |= CREATE_NO_WINDOW;
  } else {
    in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
    out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = out.get();
  // The discarded error output shares the output's pipe.
  si.StartupInfo.hStdError = options.stdio == ChildStdio::kNullInDiscard ? out.get() : err.get();

  // Only these handles pass to the child, whatever else of ours (or of another thread
  // starting a child at the same moment) is inheritable.
  std::vector<HANDLE> handles;
  for (HANDLE h : {si.StartupInfo.hStdInput, si.StartupInfo.hStdOutput, si.StartupInfo.hStdError}) {
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  UniquePtr<_PROC_THREAD_ATTRIBUTE_LIST, free_attribute_list> attributes;
  if (!handles.empty() && mode != StartMode::kPlain) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!list) return fail(os_error_text(ERROR_NOT_ENOUGH_MEMORY));
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      HeapFree(GetProcessHeap(), 0, list);
      return fail(last_error());
    }
    attributes.reset(list);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(last_error());
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  UniqueHandle job;
  if (in_job) {
    job = killing_job();
    if (!job) return fail(last_error());
    flags |= CREATE_SUSPENDED;
  }

  std::wstring env;
  if (options.environment) env = environment_block(*options.environment);
  const std::wstring& dir = options.working_dir.native();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(options.program.c_str(), mutable_line.data(), nullptr, nullptr, !handles.empty(), flags,
                      options.environment ? env.data() : nullptr, dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo,
                      &pi))
    return fail(last_error());
  UniqueHandle process(pi.hProcess);
  const UniqueHandle thread(pi.hThread);
  if (job &&
      (!AssignProcessToJobObject(job.get(), process.get()) || ResumeThread(thread.get()) == static_cast<DWORD>(-1))) {
    const auto error = last_error();
    TerminateProcess(process.get(), 1);
    return fail(error);
  }
  return Child{std::move(process), std::move(output_read), std::move(job)};
}

// Drains the child's output, if captured, to its end, then waits for the child: its exit
// code, all 32 bits.
Result<int> finish_plain(Child& child) {
  char sink[4096];
  for (DWORD n = 0; child.output && ::ReadFile(child.output.get(), sink, sizeof sink, &n, nullptr);) {
  }
  child.output.reset();
  if (WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0) return fail(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return fail(last_error());
  return static_cast<int>(code);
}

// Waits for the child until the deadline, dropping its output meanwhile; then its job,
// everything the child started, is ended, and past the deadline the child too. Its exit
// code, all 32 bits.
Result<int> finish_by(Child& child, std::chrono::steady_clock::time_point deadline) {
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return fail(last_error());
  OVERLAPPED pending{};
  pending.hEvent = event.get();
  char sink[4096];
  bool reading = false;
  // Reads until one is left pending; the output's end (or any failure) closes it.
  const auto read_on = [&] {
    while (child.output) {
      DWORD n = 0;
      if (::ReadFile(child.output.get(), sink, sizeof sink, &n, &pending)) continue;
      if (GetLastError() == ERROR_IO_PENDING) {
        reading = true;
        return;
      }
      child.output.reset();
    }
  };
  read_on();
  DWORD error = 0;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error = WAIT_TIMEOUT;
      break;
    }
    const HANDLE waits[] = {child.process.get(), event.get()};
    const DWORD woke =
        WaitForMultipleObjects(reading ? 2 : 1, waits, FALSE, static_cast<DWORD>(std::min<long long>(left, 60000)));
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      DWORD n = 0;
      reading = false;
      if (!GetOverlappedResult(child.output.get(), &pending, &n, FALSE)) child.output.reset();
      read_on();
      continue;
    }
    if (woke == WAIT_TIMEOUT) continue;  // the loop's head decides
    error = GetLastError();
    break;
  }
  if (reading) {
    // The read must be over before its buffer and event go.
    DWORD n = 0;
    CancelIoEx(child.output.get(), &pending);
    GetOverlappedResult(child.output.get(), &pending, &n, TRUE);
  }
  TerminateJobObject(child.job.get(), 1);
  if (error != 0) {
    WaitForSingleObject(child.process.get(), INFINITE);
    return fail(os_error_text(static_cast<int>(error)));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return fail(last_error());
  return static_cast<int>(code);
}

// A standard stream that spawn_and_wait may let go of.
struct OwnStream {
  DWORD id;      // STD_INPUT_HANDLE or STD_OUTPUT_HANDLE
  int fd;        // the C runtime's descriptor of it
  DWORD access;  // for the null device in its place
  int mode;
};
constexpr OwnStream kOwnInputOutput[] = {{STD_INPUT_HANDLE, 0, GENERIC_READ, _O_RDONLY},
                                         {STD_OUTPUT_HANDLE, 1, GENERIC_WRITE, _O_WRONLY}};

// The stream's own handle, when it can be let go of: one that no other standard stream
// shares, since closing it would close that one too. nullptr otherwise.
HANDLE releasable(DWORD id) {
  const HANDLE own = GetStdHandle(id);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
  for (const DWORD other : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (other != id && GetStdHandle(other) == own) return nullptr;
  return own;
}

// The null device in the stream's place, for the system and for the C runtime, and its
// own handle closed.
void release_stream(const OwnStream& stream, HANDLE own) {
  UniqueHandle nul = win::owned(
      CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!nul) return;
  if (reinterpret_cast<HANDLE>(_get_osfhandle(stream.fd)) != own) {
    // The C runtime's descriptor holds something else: only the system's stream changes.
    SetStdHandle(stream.id, nul.release());
    CloseHandle(own);
    return;
  }
  // The C runtime closes its handle, the stream's own, as it puts a copy of NUL in its place.
  const int nul_fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(nul.get()), stream.mode | _O_BINARY);
  if (nul_fd < 0) return;
  (void)nul.release();
  if (_dup2(nul_fd, stream.fd) == 0) SetStdHandle(stream.id, reinterpret_cast<HANDLE>(_get_osfhandle(stream.fd)));
  _close(nul_fd);
}

}  // namespace

void reap_own_children() {}

unsigned long current_process_id() { return GetCurrentProcessId(); }

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  const std::wstring wide_name = win::widen(name);
  std::vector<std::string> entries;
  bool placed = false;
  const std::string entry = name + "=" + value;
  // The system keeps the block sorted by name; the new entry goes where it sorts, and
  // every entry of that name, in any letter case, goes.
  for (const auto& e : current_environment()) {
    const int order = compare_names(entry_name(e), wide_name);
    if (order == CSTR_EQUAL) continue;
    if (!placed && order == CSTR_GREATER_THAN && !e.starts_with(L'=')) {
      entries.push_back(entry);
      placed = true;
    }
    entries.push_back(win::narrow(e));
  }
  if (!placed) entries.push_back(entry);
  return entries;
}

std::optional<fs::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const fs::path given = path_from_utf8(name);
  if (name.find_first_of("\\/:") != std::string::npos) {
    if (is_plain_file(given)) return given;
    return std::nullopt;
  }
  std::vector<fs::path> names{given};
  if (!given.has_extension()) names.push_back(fs::path(given).concat(L".exe"));
  const auto search = get_env("PATH");
  std::string_view dirs = search ? std::string_view(*search) : std::string_view();
  while (!dirs.empty()) {
    const auto semicolon = dirs.find(';');
    std::string dir(dirs.substr(0, semicolon));
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // An empty entry would mean the current folder, which is never searched.
    if (!dir.empty()) {
      for (const auto& n : names) {
        auto candidate = path_from_utf8(dir) / n;
        if (is_plain_file(candidate)) return candidate;
      }
    }
    if (semicolon == std::string_view::npos) break;
    dirs.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

Status spawn_detached(const SpawnOptions& options) {
  // Its handles close at once: nothing waits for it and it outlives us.
  auto child = start(options, StartMode::kDetached);
  if (!child) return std::unexpected(child.error());
  return {};
}

Result<int> spawn_and_wait(const SpawnOptions& options) {
  const bool release = options.release_own_input_output && options.stdio == ChildStdio::kInherit;
  // The handles let go of, and whether they were inheritable: a plain child inherits every
  // inheritable handle, and a copy of one beside its own stream would keep it open.
  HANDLE own[2] = {nullptr, nullptr};
  DWORD flags[2] = {0, 0};
  if (release) {
    std::fflush(stdout);  // what the caller wrote before still comes first
    for (int i = 0; i < 2; ++i) {
      own[i] = releasable(kOwnInputOutput[i].id);
      if (own[i] && GetHandleInformation(own[i], &flags[i])) SetHandleInformation(own[i], HANDLE_FLAG_INHERIT, 0);
    }
  }
  auto child = start(options, StartMode::kPlain);
  if (!child) {
    for (int i = 0; i < 2; ++i)
      if (own[i]) SetHandleInformation(own[i], HANDLE_FLAG_INHERIT, flags[i] & HANDLE_FLAG_INHERIT);
    return std::unexpected(child.error());
  }
  for (int i = 0; i < 2; ++i)
    if (own[i]) release_stream(kOwnInputOutput[i], own[i]);
  return finish_plain(*child);
}

Result<int> run_supervised(const SpawnOptions& options, std::optional<std::chrono::milliseconds> time_limit) {
  auto child = start(options, StartMode::kInJob);
  if (!child) return std::unexpected(child.error());
  return finish_by(*child, time_limit ? std::chrono::steady_clock::now() + *time_limit
                                      : std::chrono::steady_clock::time_point::max());
}

}  // namespace jorv::platform

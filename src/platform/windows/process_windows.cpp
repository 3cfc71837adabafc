// Child processes through CreateProcessW.
#include <windows.h>

#include <algorithm>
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
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return UniqueHandle(copy);
}

struct AttributeListFree {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    HeapFree(GetProcessHeap(), 0, list);
  }
};

struct Child {
  UniqueHandle process;
  UniqueHandle output;  // read end of the output pipe for kNullInDiscard
};

Result<Child> start(const SpawnOptions& options) {
  const auto line = command_line(options);
  if (!line) return fail(os_error_text(ERROR_INVALID_NAME));
  std::wstring mutable_line = *line;

  // The child's three standard handles, as inheritable copies of our own.
  UniqueHandle in, out, err, output_read;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.stdio == ChildStdio::kNullInDiscard) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    in = win::owned(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!in) return fail(last_error());
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return fail(last_error());
    output_read.reset(r);
    out.reset(w);
    if (!SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) return fail(last_error());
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
  std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListFree> attributes;
  if (!handles.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!list) return fail(os_error_text(ERROR_NOT_ENOUGH_MEMORY));
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      HeapFree(GetProcessHeap(), 0, list);
      return fail(last_error());
    }
    attributes.reset(list);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(), handles.size() * sizeof(HANDLE),
                                   nullptr, nullptr))
      return fail(last_error());
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring env;
  if (options.environment) env = environment_block(*options.environment);
  const std::wstring& dir = options.working_dir.native();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(options.program.c_str(), mutable_line.data(), nullptr, nullptr, !handles.empty(), flags,
                      options.environment ? env.data() : nullptr, dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi))
    return fail(last_error());
  CloseHandle(pi.hThread);
  return Child{UniqueHandle(pi.hProcess), std::move(output_read)};
}

// Drains the child's output, if captured, then waits for it; its exit code, all 32 bits.
Result<int> finish(const Child& child) {
  if (child.output) {
    char sink[4096];
    DWORD n = 0;
    while (::ReadFile(child.output.get(), sink, sizeof sink, &n, nullptr) && n > 0) {
    }
  }
  if (WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0) return fail(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return fail(last_error());
  return static_cast<int>(code);
}

}  // namespace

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
  auto child = start(options);
  if (!child) return std::unexpected(child.error());
  return {};
}

Result<int> spawn_and_wait(const SpawnOptions& options) {
  auto child = start(options);
  if (!child) return std::unexpected(child.error());
  return finish(*child);
}

}  // namespace jorv::platform

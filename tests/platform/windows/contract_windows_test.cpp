// The platform contract on the Windows backend (run under Wine here), and what that
// backend owes beyond it: extended-length final paths, the path forms of the system, long
// names, unpaired surrogates, files held open without sharing, the Credential Manager and
// the Desktop known folder.
#include <windows.h>
#include <wincred.h>

#include "common/text.hpp"
#include "platform/credential_store.hpp"
#include "platform_contract.hpp"
#include "shell/desktop_folder.hpp"

namespace jorv::platform::contract {
namespace {

std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).native(); }

// Wine's CreateSymbolicLinkW reports success and makes nothing, and Wine has no
// junctions; what Wine shows as a link is a symbolic link of the host's file system. Wine
// also deletes through such links, so the test folders go with the host's rm.
using ToUnix = char*(CDECL*)(LPCWSTR);
ToUnix wine_unix_name() {
  return reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Starts a program of the host without any of our handles (Wine does not wait for one
// that shares them). Wine's wait may end before the host program does, so callers wait
// for its effect.
bool start_host(const wchar_t* program, const std::vector<std::wstring>& args, const std::vector<fs::path>& paths) {
  const auto to_unix = wine_unix_name();
  if (!to_unix) return false;
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& a : args) line += L" " + a;
  for (const auto& p : paths) {
    char* name = to_unix(p.c_str());
    if (!name) return false;
    line += L" \"" + path_from_utf8(name).native() + L"\"";
    HeapFree(GetProcessHeap(), 0, name);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct WindowsBackend {
  static constexpr bool kNamesIgnoreCase = true;
  static constexpr char kPathListSeparator = ';';
  static constexpr int missing_folder_error = ERROR_DIRECTORY;

  static fs::path helper() { return current_executable()->parent_path() / "contract_helper.exe"; }

  static bool make_link(const fs::path& link, const fs::path& target, bool is_folder) {
    const DWORD flags = (is_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && present(link)) return true;
    return start_host(L"Z:\\bin\\ln", {L"-s"}, {target, link}) && eventually([&] { return present(link); });
  }

  static void remove_tree(const fs::path& folder) {
    if (start_host(L"Z:\\bin\\rm", {L"-rf"}, {folder}) && eventually([&] { return !present(folder); })) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Wine refuses to replace a file that is open, as Windows did before its rename gained
  // POSIX semantics (Windows 10 1809), which the backend asks for first.
  static bool replaces_open_files() { return wine_unix_name() == nullptr; }
  // Wine marks a host link to a folder as a reparse point, but shows one to a file as a
  // plain file, to every program.
  static bool lists_file_links() { return wine_unix_name() == nullptr; }

  // Any plain file runs by its name on Windows; a file that may not run has no form here.
  static void make_program(const fs::path& path, bool runnable) {
    if (runnable) put(path, "MZ");
  }

  static void set_env(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  }
  static void unset_env(const std::string& name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

  static std::vector<std::pair<std::string, bool>> app_data_cases() {
    return {
        {"C:\\Users\\u\\AppData\\Local", true},
        {"C:/Users/u/AppData/Local", true},
        {"c:\\", true},
        {"\\\\server\\share\\AppData", true},
        {"\\\\server\\share", true},
        {"\\\\?\\C:\\Users\\u\\AppData\\Local", true},
        {"\\\\.\\C:\\Users", true},
        {"", false},
        {"C:", false},                 // drive-relative
        {"C:Users\\u", false},         // drive-relative
        {"\\Users\\u", false},         // root-only, no drive
        {"/Users/u", false},           // root-only, no drive
        {"Users\\u", false},           // relative
        {"\\\\server", false},         // a server without a share
        {"\\\\server\\", false},
        {"1:\\x", false},
    };
  }

  // Exit codes keep all 32 bits.
  static std::vector<std::pair<std::string, int>> exit_cases() {
    return {{"0", 0}, {"7", 7}, {"263", 263}, {"3221225477", static_cast<int>(0xC0000005u)}};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Windows, PlatformContract, WindowsBackend);

namespace {

using WindowsBackendTest = PlatformContract<WindowsBackend>;

TEST_F(WindowsBackendTest, CanonicalTextIsTheExtendedFinalPath) {
  const auto work = dir_ / "Work";
  fs::create_directories(work);
  const std::wstring& d = dir_.native();
  ASSERT_TRUE(d.starts_with(L"\\\\?\\") && d.size() > 6 && d[5] == L':') << text(dir_);
  const std::wstring plain = d.substr(4);  // C:\...
  std::wstring forward = plain + L"/work/";
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  const std::wstring cases[] = {
      plain + L"\\Work",
      plain + L"\\WORK",           // the stored letter case comes back
      forward,                      // forward slashes and a trailing one
      plain + L"\\Work\\.\\..\\Work",
      L"\\\\?\\" + plain + L"\\Work",
  };
  for (const auto& c : cases) {
    const auto canon = platform::canonical(fs::path(c));
    ASSERT_TRUE(canon) << text(fs::path(c)) << ": " << canon.error();
    EXPECT_EQ(*canon, work) << text(fs::path(c));
  }
  // Drive-relative: against the drive's current folder.
  const auto old_cwd = fs::current_path();
  fs::current_path(fs::path(plain));
  EXPECT_EQ(platform::canonical(fs::path(plain.substr(0, 2) + L"Work")), work);
  fs::current_path(old_cwd);
  // A share that cannot be reached gives the system's error.
  const auto share = platform::canonical(fs::path(L"\\\\no-such-server.invalid\\share\\x"));
  ASSERT_FALSE(share);
  EXPECT_NE(share.error().find("(os error "), std::string::npos);
}

TEST_F(WindowsBackendTest, NamesLongerThanMaxPath) {
  fs::path deep = dir_;
  while (deep.native().size() < 2 * MAX_PATH) {
    deep /= L"a-folder-name-of-forty-characters-length";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  const auto canon = platform::canonical(deep);
  ASSERT_TRUE(canon) << canon.error();
  EXPECT_EQ(*canon, deep);
  EXPECT_TRUE(is_folder(deep));
  ASSERT_TRUE(replace_file(deep / "record.new", deep / "record.json", "{}"));
  EXPECT_EQ(read_file(deep / "record.json"), "{}");
  const auto entries = list_folder(deep);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "record.json");
  EXPECT_TRUE(path_starts_with(*canon, dir_));
}

TEST_F(WindowsBackendTest, FileHeldOpenWithoutSharingByAnotherProcess) {
  const auto folder = dir_ / "version";
  fs::create_directories(folder);
  const auto file = folder / "lumenframe.exe";
  put(file, "image");
  SpawnOptions hold;
  hold.program = WindowsBackend::helper();
  hold.args = {"hold", text(file), text(dir_ / "held")};
  ASSERT_TRUE(spawn_detached(hold));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "held"); }));

  const auto read = read_file(file);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().ends_with("(os error 32)")) << read.error();  // ERROR_SHARING_VIOLATION
  EXPECT_FALSE(WriteFile::open(file, WriteFile::Mode::kTruncate));
  // No access rights are asked for to read its attributes and final path.
  EXPECT_TRUE(is_plain_file(file));
  EXPECT_EQ(platform::canonical(file), file);
  const auto moved = rename_folder(folder, dir_ / "repair");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().ends_with("(os error 32)")) << moved.error();

  put(fs::path(file).concat(L".release"), "");
  EXPECT_TRUE(eventually([&] { return bool(read_file(file)); }));
  EXPECT_TRUE(rename_folder(folder, dir_ / "repair"));
}

TEST_F(WindowsBackendTest, UnpairedSurrogatesPassThroughTheEnvironmentUnchanged) {
  const std::wstring value = std::wstring(L"a") + wchar_t(0xD800) + L"b" + wchar_t(0xDC00);
  SetEnvironmentVariableW(L"JORV_SURROGATE", value.c_str());
  SpawnOptions options;
  options.program = WindowsBackend::helper();
  options.args = {"env-units", "JORV_SURROGATE", text(dir_ / "units")};
  options.environment = environment_with("JORV_OTHER", "x");
  const auto code = spawn_and_wait(options);
  SetEnvironmentVariableW(L"JORV_SURROGATE", nullptr);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(slurp(dir_ / "units"), "0061 d800 0062 dc00 ");
  // Text taken from the environment replaces them.
  SetEnvironmentVariableW(L"JORV_SURROGATE", value.c_str());
  EXPECT_EQ(get_env("JORV_SURROGATE"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  SetEnvironmentVariableW(L"JORV_SURROGATE", nullptr);
}

TEST_F(WindowsBackendTest, OurOtherHandlesAreNotInherited) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string name = "jorv-contract-" + dir_.filename().string();
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, wide(name).c_str());
  ASSERT_NE(event, nullptr);
  // The child finds no handle of that value: only its three standard handles passed on.
  for (auto stdio : {ChildStdio::kInherit, ChildStdio::kNullInDiscard}) {
    SpawnOptions options;
    options.program = WindowsBackend::helper();
    options.args = {"check-handle", std::to_string(reinterpret_cast<std::uintptr_t>(event)), name};
    options.stdio = stdio;
    const auto code = spawn_and_wait(options);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
  }
  CloseHandle(event);
}

TEST_F(WindowsBackendTest, FolderNamesThatAreNotValidUnicode) {
  // UTF-16 names with an unpaired surrogate, where the file system can hold them.
  const auto odd = dir_ / (std::wstring(L"x") + wchar_t(0xD800) + L"y");
  if (!CreateDirectoryW(odd.c_str(), nullptr)) GTEST_SKIP() << "this file system refuses such names";
  const auto entries = list_folder(dir_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_FALSE(text::is_valid_utf8(entries->front().name));
  EXPECT_EQ(entries->front().name, "x\xED\xA0\x80y");
  EXPECT_TRUE(is_folder(dir_ / path_from_utf8(entries->front().name)));
  EXPECT_EQ(text::utf8_lossy(platform::canonical(odd)->native()).substr(text(dir_).size()), "\\x\xEF\xBF\xBDy");
}

TEST_F(WindowsBackendTest, CredentialManagerGenericCredentials) {
  auto& store = *system_credential_store();
  auto entry = store.open("com.corvilane.native.test", "contract-entry");
  ASSERT_TRUE(entry);
  (void)entry->remove();
  EXPECT_EQ(entry->read_secret().error(), CredentialOutcome::no_such_entry);
  EXPECT_EQ(entry->remove(), CredentialOutcome::no_such_entry);
  const std::string secret("{\0\"a\0\"\0}\0", 10);
  ASSERT_EQ(entry->write_secret(secret), CredentialOutcome::done);
  EXPECT_EQ(entry->read_secret(), secret);
  ASSERT_EQ(entry->write_secret("second"), CredentialOutcome::done);
  EXPECT_EQ(entry->read_secret(), "second");
  EXPECT_EQ(entry->write_secret(std::string(kMaxSecretBytes + 1, 'x')), CredentialOutcome::failure);
  EXPECT_EQ(entry->read_secret(), "second");
  ASSERT_EQ(entry->write_secret(std::string(kMaxSecretBytes, 'y')), CredentialOutcome::done);

  // The entry's properties as the system stores them.
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(CredReadW(L"contract-entry.com.corvilane.native.test", CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(std::wstring(cred->UserName), L"contract-entry");
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(cred->AttributeCount, 0u);
  EXPECT_TRUE(cred->TargetAlias == nullptr || *cred->TargetAlias == L'\0');
  EXPECT_EQ(cred->CredentialBlobSize, kMaxSecretBytes);
  CredFree(cred);

  EXPECT_EQ(entry->remove(), CredentialOutcome::done);
  EXPECT_EQ(entry->read_secret().error(), CredentialOutcome::no_such_entry);
}

TEST_F(WindowsBackendTest, DesktopKnownFolder) {
  const auto desktop = shell::desktop_folder();
  ASSERT_TRUE(desktop) << desktop.error();
  EXPECT_TRUE(desktop->is_absolute());
  EXPECT_TRUE(is_folder(*desktop)) << text(*desktop);
}

}  // namespace
}  // namespace jorv::platform::contract

// The platform contract on the Windows backend (run under Wine here), and what that
// backend owes beyond it: extended-length final paths, the path forms of the system, long
// names, unpaired surrogates, files held open without sharing, the Credential Manager and
// the Desktop known folder.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <wincred.h>

#include "common/text.hpp"
#include "platform/credential_store.hpp"
#include "platform_contract.hpp"
#include "shell/desktop_folder.hpp"
#include "support/links.hpp"

namespace jorv::platform::contract {
namespace {

std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).native(); }

using jorv::testing::start_host;
using jorv::testing::wine_unix_name;

bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct WindowsBackend {
  static constexpr bool kNamesIgnoreCase = true;
  static constexpr char kPathListSeparator = ';';
  static constexpr const char* kTempVariable = "TMP";
  static constexpr int missing_folder_error = ERROR_DIRECTORY;
  static constexpr int kNotAFileError = ERROR_INVALID_PARAMETER;
  static constexpr int kFolderReadError = ERROR_ACCESS_DENIED;
  static constexpr int kFileExistsError = ERROR_FILE_EXISTS;
  static constexpr int kFolderExistsError = ERROR_ALREADY_EXISTS;
  static constexpr int kTimeoutError = WAIT_TIMEOUT;

  static fs::path helper() { return current_executable()->parent_path() / "contract_helper.exe"; }

  static bool make_link(const fs::path& link, const fs::path& target, bool is_folder) {
    return jorv::testing::make_link(link, target, is_folder);
  }

  // Wine also deletes through links, so the test folders go with the host's rm.
  static void remove_tree(const fs::path& folder) {
    if (start_host(L"/bin/rm", {L"-rf"}, {folder}) && eventually([&] { return !present(folder); })) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // The null device in its two spellings, and a named pipe with a server listening (its
  // client end opens at once; reading it waits for the server to write). Windows has no
  // FIFO in the file system to plant where a file is expected.
  static NonFiles not_files(const fs::path& folder) {
    const std::wstring pipe = L"\\\\.\\pipe\\" + folder.filename().native();
    struct Servers {
      std::vector<HANDLE> handles;
      void close() {
        for (const HANDLE h : handles) CloseHandle(h);
        handles.clear();
      }
      ~Servers() { close(); }
    };
    auto servers = std::make_shared<Servers>();
    // One listening instance for every open a test may make of it.
    for (int i = 0; i < 16; ++i) {
      const HANDLE h = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                        PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) servers->handles.push_back(h);
    }
    std::vector<fs::path> paths = {fs::path(L"\\\\.\\NUL"), fs::path(L"NUL"), fs::path(pipe)};
    // Under Wine also what the host's file system holds: a FIFO and a device.
    const auto fifo = folder / "fifo";
    if (wine_unix_name() &&
        (jorv::testing::name_present(fifo) || (start_host(L"/usr/bin/mkfifo", {}, {fifo}) &&
                                               eventually([&] { return jorv::testing::name_present(fifo); })))) {
      paths.push_back(fifo);
      paths.push_back(L"Z:\\dev\\zero");
    }
    // Closing the server ends a client's wait on it; opening the FIFO both ways, one on it.
    return {paths,
            [servers, fifo] {
              servers->close();
              if (const HANDLE h =
                      CreateFileW(fifo.c_str(), GENERIC_READ | GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
                  h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            },
            servers};
  }

  // No special names but devices and pipes, which live outside any folder.
  static bool make_special(const fs::path&) { return false; }

  // The folder grants everyone full control, passed on to what is created inside.
  static std::shared_ptr<void> open_defaults(const fs::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    EXPECT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(sd);
    return nullptr;
  }

  // Its access list, as the system reads it back: protected from inheritance, with one
  // entry, full control for the current user, passed on to files and folders inside.
  static ::testing::AssertionResult owner_only(const fs::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (const DWORD e = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                              &dacl, nullptr, &sd);
        e != ERROR_SUCCESS)
      return ::testing::AssertionFailure() << "no security information: " << e;
    const std::unique_ptr<void, decltype(&LocalFree)> free_sd(sd, &LocalFree);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
    CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (dacl == nullptr) return ::testing::AssertionFailure() << "no access list: open to everyone";
    if (wine_unix_name()) {
      // Wine keeps no access list of its own: it reads one back from the host's file mode,
      // always with an entry for the system. What it shows is that no one else may enter.
      std::vector<unsigned char> system_sid(SECURITY_MAX_SID_SIZE);
      DWORD system_size = static_cast<DWORD>(system_sid.size());
      CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid.data(), &system_size);
      bool mine = false;
      for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto sid = const_cast<DWORD*>(&allowed->SidStart);
        mine = mine || EqualSid(sid, me);
        if (!EqualSid(sid, me) && !EqualSid(sid, system_sid.data()))
          return ::testing::AssertionFailure() << "entry " << i << " admits another";
      }
      return mine ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no entry for the current user";
    }
    if (!(control & SE_DACL_PROTECTED)) return ::testing::AssertionFailure() << "the list inherits from the parent";
    if (dacl->AceCount != 1) return ::testing::AssertionFailure() << "not exactly one entry";
    void* ace = nullptr;
    GetAce(dacl, 0, &ace);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(const_cast<DWORD*>(&allowed->SidStart), me))
      return ::testing::AssertionFailure() << "the entry is not the current user's";
    if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS)
      return ::testing::AssertionFailure() << "mask " << allowed->Mask;
    if ((allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) !=
        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      return ::testing::AssertionFailure() << "the entry is not passed on";
    if (owner == nullptr || !EqualSid(owner, me)) return ::testing::AssertionFailure() << "another owner";
    return ::testing::AssertionSuccess();
  }

  static bool running(unsigned long pid) {
    const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return false;
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
  }
  static void kill(unsigned long pid) {
    if (const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
      TerminateProcess(h, 1);
      CloseHandle(h);
    }
  }

  // Wine refuses to replace a file that is open, as Windows did before its rename gained
  // POSIX semantics (Windows 10 1809), which the backend asks for first.
  static bool replaces_open_files() { return wine_unix_name() == nullptr; }
  // Wine marks a host link to a folder as a reparse point in a listing, but shows one to a
  // file as a plain file, to every program.
  static bool sees_file_links() { return wine_unix_name() == nullptr; }
  // Wine follows a link that is opened as itself, so deleting one deletes its target.
  static bool deletes_links() { return wine_unix_name() == nullptr; }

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
        {"C:", false},          // drive-relative
        {"C:Users\\u", false},  // drive-relative
        {"\\Users\\u", false},  // root-only, no drive
        {"/Users/u", false},    // root-only, no drive
        {"Users\\u", false},    // relative
        {"\\\\server", false},  // a server without a share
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
      plain + L"\\WORK",  // the stored letter case comes back
      forward,            // forward slashes and a trailing one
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
  EXPECT_EQ(get_env("JORV_SURROGATE"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  SetEnvironmentVariableW(L"JORV_SURROGATE", nullptr);
}

TEST_F(WindowsBackendTest, OurOtherHandlesAreNotInherited) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string name = "jorv-contract-" + dir_.filename().string();
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, wide(name).c_str());
  ASSERT_NE(event, nullptr);
  // The child of a supervised run finds no handle of that value: only its three standard
  // handles passed on. (A plain child, as any CreateProcess child, gets them all.)
  for (auto stdio : {ChildStdio::kInherit, ChildStdio::kNullInDiscard}) {
    SpawnOptions options;
    options.program = WindowsBackend::helper();
    options.args = {"check-handle", std::to_string(reinterpret_cast<std::uintptr_t>(event)), name};
    options.stdio = stdio;
    const auto code = run_supervised(options, std::nullopt);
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

// The credential store on the Windows Credential Manager: generic credentials of the
// signed-in user.
#include <windows.h>
#include <wincred.h>

#include "platform/credential_store.hpp"
#include "platform/windows/win.hpp"

namespace jorv::platform {
namespace {

// One generic credential, named by the target text that credential_target builds from the service
// and account; every call goes to the Credential Manager, and nothing is cached here.
class WinCredEntry : public CredentialEntry {
 public:
  WinCredEntry(std::string_view service, std::string_view account)
      : target_(win::widen(credential_target(service, account))), user_(win::widen(account)) {}

  // A missing credential gives no_such_entry; any other read failure gives failure.
  std::expected<std::string, CredentialOutcome> read_secret() override {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      return std::unexpected(GetLastError() == ERROR_NOT_FOUND ? CredentialOutcome::no_such_entry
                                                               : CredentialOutcome::failure);
    }
    // The blob is copied by its stored byte count, so no terminator is needed, and the system's
    // copy is zeroed before it is freed.
    std::string secret(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    CredFree(cred);
    return secret;
  }

  CredentialOutcome write_secret(std::string_view secret) override {
    // An oversized secret is refused before anything is written.
    if (secret.size() > kMaxSecretBytes) return CredentialOutcome::failure;
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target_.data();
    cred.Comment = const_cast<wchar_t*>(L"JORV Hub");
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    // Enterprise persistence keeps the credential across logon sessions.
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    cred.UserName = user_.data();
    return CredWriteW(&cred, 0) ? CredentialOutcome::done : CredentialOutcome::failure;
  }

  // Deleting a credential that is not there reports no_such_entry, not failure.
  CredentialOutcome remove() override {
    if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return CredentialOutcome::done;
    return GetLastError() == ERROR_NOT_FOUND ? CredentialOutcome::no_such_entry : CredentialOutcome::failure;
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

class WinCredStore : public CredentialStore {
 public:
  // Opening makes no system call; errors surface only when the entry is read, written or removed.
  std::unique_ptr<CredentialEntry> open(std::string_view service, std::string_view account) override {
    return std::make_unique<WinCredEntry>(service, account);
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<WinCredStore>(); }

}  // namespace jorv::platform

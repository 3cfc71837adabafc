// create_private_folder on Win32, in a file of its own: it alone needs advapi32, which a
// program that never calls it (jorv-mcp.exe) then does not import.
#include <windows.h>

#include <vector>

#include "platform/fs.hpp"
#include "platform/windows/win.hpp"

namespace jorv::platform {

namespace {

// The current user's SID, from the process token.
Result<std::vector<unsigned char>> current_user() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return fail(win::last_error());
  const win::UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
    return fail(win::last_error());
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<unsigned char> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return fail(win::last_error());
  return copy;
}

}  // namespace

Status create_private_folder(const std::filesystem::path& path) {
  const auto p = win::long_path(path);
  if (p.empty()) return fail(win::last_error());
  auto user = current_user();
  if (!user) return std::unexpected(user.error());
  const PSID sid = user->data();

  // One entry: full control for the current user, passed on to everything created inside.
  // The list is protected, so nothing is inherited from the parent folder: no other
  // account (not even an administrator or the system, short of taking ownership) can
  // reach the folder from its first moment. The user is its owner.
  std::vector<unsigned char> acl_buf(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
  auto* acl = reinterpret_cast<ACL*>(acl_buf.data());
  SECURITY_DESCRIPTOR sd{};
  if (!InitializeAcl(acl, static_cast<DWORD>(acl_buf.size()), ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&sd, sid, FALSE) || !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return fail(win::last_error());
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  if (!CreateDirectoryW(p.c_str(), &sa)) return fail(win::last_error());
  return {};
}

}  // namespace jorv::platform

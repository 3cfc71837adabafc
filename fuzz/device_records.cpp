// The two device records as the hub loads them from the credential store: the stored
// secret's UTF-16LE bytes, converted, then read strictly. The store is the in-memory one;
// the Secret Service adds nothing to what is read.
//
// The first byte chooses the record and whether the rest is the stored bytes themselves or
// UTF-8 text stored as the hub stores it. Property: a record read is written back by the
// hub to a text that reads as the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/text.hpp"
#include "native/device_records.hpp"
#include "platform/credential_store_memory.hpp"

namespace {

using namespace jorv::native;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

std::string_view view(const jorv::crypto::SecretString& s) { return {s.data(), s.size()}; }

bool same(const PendingDevice& a, const PendingDevice& b) {
  return a.secret == b.secret && a.private_key == b.private_key && a.code == b.code &&
         a.verification_url == b.verification_url && a.expires_at == b.expires_at &&
         a.key_fingerprint == b.key_fingerprint;
}
bool same(const ActiveDevice& a, const ActiveDevice& b) {
  return a.device_id == b.device_id && a.device_token == b.device_token && a.private_key == b.private_key &&
         a.account == b.account;
}

jorv::platform::MemoryCredentialStore& store() {
  static const auto s = [] {
    auto made = std::make_shared<jorv::platform::MemoryCredentialStore>();
    jorv::platform::testing::use_credential_store(made);
    return made;
  }();
  return *s;
}

template <typename Record, typename Load, typename Text, typename Read>
void check(std::string_view account, std::string_view stored, Load load, Text text, Read read) {
  const auto entry = store().open(kCredentialService, account);
  if (entry->write_secret(stored) != jorv::platform::CredentialOutcome::done) return;  // over the store's limit
  const auto loaded = load();
  if (!loaded || !*loaded) return;
  const auto written = text(**loaded);
  if (!written) finding("a record read could not be written back");
  const auto again = read(view(*written));
  if (!again || !same(*again, **loaded)) finding("a record written back reads as another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string stored(rest);
  if (data[0] & 2) {
    const auto utf16 = jorv::text::utf8_to_utf16le<std::string>(rest);
    if (!utf16) return 0;
    stored = *utf16;
  }
  if (data[0] & 1)
    check<ActiveDevice>(kActiveAccount, stored, load_active_device, active_device_text, read_active_device);
  else
    check<PendingDevice>(kPendingAccount, stored, load_pending_device, pending_device_text, read_pending_device);
  return 0;
}

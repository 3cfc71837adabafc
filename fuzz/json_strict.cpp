// The strict JSON reader, alone and with each stored record's field list.
//
// Properties: what parse_strict accepts the library's own parser reads the same, and every
// record reading accepts it too, unchanged; what a record reading accepts differs from the
// library's reading (the last of a repeated key kept) only where parse_strict refused a
// repeated key; a value read back from its own dump is itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/json.hpp"

namespace {

using jorv::json::RecordKeys;
using jorv::json::Value;

// The field lists of the stored records, as their readers give them.
constexpr std::string_view kPendingFields[] = {"secret",           "private_key", "code",
                                               "verification_url", "expires_at",  "key_fingerprint"};
constexpr std::string_view kActiveFields[] = {"device_id", "device_token", "private_key", "account"};
constexpr std::string_view kAccountFields[] = {"email", "username", "avatar_url"};
constexpr std::string_view kSettingsFields[] = {"allowed_roots"};
constexpr RecordKeys kRecords[] = {
    RecordKeys{kPendingFields},
    RecordKeys{kActiveFields, "account", 3, kAccountFields},
    RecordKeys{kSettingsFields},
};

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

std::size_t discarded = 0;
void count_discard(Value&) { ++discarded; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto strict = jorv::json::parse_strict(text);
  const auto library = Value::parse(text, nullptr, false);
  (void)jorv::json::parse_reply(text);

  if (strict) {
    if (text.starts_with("\xEF\xBB\xBF")) finding("a byte-order mark was accepted");
    if (library.is_discarded() || library != *strict) finding("parse_strict read what the library reads otherwise");
    const auto again = jorv::json::parse_strict(strict->dump());
    if (!again || *again != *strict) finding("a value's dump does not read back as the value");
  }
  for (const auto& keys : kRecords) {
    const auto record = jorv::json::parse_record(text, keys, count_discard);
    if (strict && (!record || *record != *strict)) finding("a record reading differs on text without repeats");
    if (record && !strict && (library.is_discarded() || library != *record))
      finding("a record reading kept what the library does not");
    if (record) {
      (void)jorv::json::record_fields(*record, keys.fields);
    }
  }
  return 0;
}

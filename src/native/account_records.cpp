/*
 * Converts the account records to ordered JSON objects and reads them back from parsed JSON
 * values. The writers build an ordered_json object field by field, so keys come out in declaration
 * order, and an empty optional member becomes JSON null rather than being dropped. The readers go
 * through json::record_fields, which yields one pointer per named key in the order given, and
 * check each field's type before copying. read_catalog instead looks up its two keys directly and
 * hands the nested account to read_hub_account.
 */
#include "native/account_records.hpp"

namespace jorv::native {
namespace {

// A missing optional text is empty; a present one must be a string (null included).
bool read_optional_text(const json::Value* v, std::string& out) {
  // An absent key leaves out untouched, so the struct's default empty string stands.
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const HubAccount& a) {
  j = nlohmann::ordered_json::object();
  j["email"] = a.email;
  j["username"] = a.username;
  j["avatar_url"] = a.avatar_url;
}

void to_json(nlohmann::ordered_json& j, const Pairing& p) {
  j = nlohmann::ordered_json::object();
  j["code"] = p.code;
  j["verification_url"] = p.verification_url;
  j["expires_at"] = p.expires_at;
  j["key_fingerprint"] = p.key_fingerprint;
}

void to_json(nlohmann::ordered_json& j, const PairingStatus& s) {
  j = nlohmann::ordered_json::object();
  j["status"] = s.status;
  j["device_id"] = s.device_id ? nlohmann::ordered_json(*s.device_id) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& j, const ConnectionState& c) {
  j = nlohmann::ordered_json::object();
  j["linked"] = c.linked;
  j["account"] = c.account ? nlohmann::ordered_json(*c.account) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& j, const Catalog& c) {
  j = nlohmann::ordered_json::object();
  j["account"] = c.account;
  j["device_id"] = c.device_id;
}

std::optional<HubAccount> read_hub_account(const json::Value& v) {
  const auto f = json::record_fields(v, {"email", "username", "avatar_url"});
  // Only email is required; username and avatar_url may be absent, in which case they stay empty.
  if (!f || !json::is_string((*f)[0])) return std::nullopt;
  HubAccount a;
  a.email = (*f)[0]->get<std::string>();
  if (!read_optional_text((*f)[1], a.username) || !read_optional_text((*f)[2], a.avatar_url)) return std::nullopt;
  return a;
}

std::optional<Pairing> read_pairing(const json::Value& v) {
  const auto f = json::record_fields(v, {"code", "verification_url", "expires_at", "key_fingerprint"});
  // expires_at must pass json::is_u64 before it is read as std::uint64_t; any field of the wrong
  // type rejects the whole record.
  if (!f || !json::is_string((*f)[0]) || !json::is_string((*f)[1]) || !json::is_u64((*f)[2]) ||
      !json::is_string((*f)[3])) {
    return std::nullopt;
  }
  return Pairing{(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>(), (*f)[2]->get<std::uint64_t>(),
                 (*f)[3]->get<std::string>()};
}

std::optional<Catalog> read_catalog(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto account = v.find("account");
  const auto device_id = v.find("device_id");
  // Other keys in the object are ignored; only these two are looked up.
  if (account == v.end() || device_id == v.end() || !device_id->is_string()) return std::nullopt;
  auto a = read_hub_account(*account);
  if (!a) return std::nullopt;
  return Catalog{std::move(*a), device_id->get<std::string>()};
}

}  // namespace jorv::native

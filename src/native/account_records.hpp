#pragma once
// The account records the page receives and the service sends, their compact JSON form
// (keys in the listed order, every key present) and their readers.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json.hpp"

namespace jorv::native {

struct HubAccount {
  std::string email;
  std::string username;
  std::string avatar_url;
  bool operator==(const HubAccount&) const = default;
};

struct Pairing {
  std::string code;
  std::string verification_url;
  std::uint64_t expires_at = 0;
  std::string key_fingerprint;
  bool operator==(const Pairing&) const = default;
};

struct PairingStatus {
  std::string status;  // "approved" or "pending"
  std::optional<std::string> device_id;
};

struct ConnectionState {
  bool linked = false;
  std::optional<HubAccount> account;
};

struct Catalog {
  HubAccount account;
  std::string device_id;
};

void to_json(nlohmann::ordered_json& j, const HubAccount& a);
void to_json(nlohmann::ordered_json& j, const Pairing& p);
void to_json(nlohmann::ordered_json& j, const PairingStatus& s);
void to_json(nlohmann::ordered_json& j, const ConnectionState& c);
void to_json(nlohmann::ordered_json& j, const Catalog& c);

// Readers from a JSON value (an object, or an array of the field values in order);
// nullopt when the value is not such a record. Repeated keys are the caller's concern:
// text read with json::parse_strict has none.
std::optional<HubAccount> read_hub_account(const json::Value& v);
std::optional<Pairing> read_pairing(const json::Value& v);
// The account summary's reply: an object with `account` and `device_id`.
std::optional<Catalog> read_catalog(const json::Value& v);

}  // namespace jorv::native

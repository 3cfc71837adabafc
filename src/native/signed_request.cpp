/*
 * Builds and sends device-authenticated POSTs using the active record from the credential store.
 * signed_post loads the device and signs canonical_text over the path, current time, a fresh nonce
 * and the body's SHA-256. It then sends the request with the device token and signature headers.
 * signed_json_post is the shortcut for replies read as JSON, used by the account calls.
 */
#include "native/signed_request.hpp"

#include <array>
#include <chrono>

#include "common/encoding.hpp"
#include "crypto/ecdsa_sign.hpp"
#include "crypto/sha256.hpp"
#include "native/device_records.hpp"
#include "native/sentences.hpp"
#include "net/account_service.hpp"
#include "net/http_client.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"

namespace jorv::native {
namespace {

// Total time allowed for a download request, 14,400 seconds or four hours, applied only to
// kDownloadPath.
constexpr auto kDownloadLimit = std::chrono::seconds(14'400);

}  // namespace

std::string canonical_text(std::string_view path, std::uint64_t timestamp, std::string_view nonce_hex,
                           std::string_view body_hash_hex) {
  // For path /api/x, timestamp 42, nonce n and hash h the result is the six lines jorv-native-v1,
  // POST, /api/x, 42, n and h.
  std::string text = "jorv-native-v1\nPOST\n";
  text += path;
  text += "\n" + std::to_string(timestamp) + "\n";
  text += nonce_hex;
  text += "\n";
  text += body_hash_hex;
  return text;
}

Result<std::unique_ptr<net::Reply>> signed_post(std::string_view path, std::string_view body,
                                                std::optional<std::uint64_t> offset) {
  auto device = load_active_device();
  if (!device) return std::unexpected(device.error());
  if (!*device) return fail(kConnectFirst);

  const auto now = platform::unix_seconds();
  if (!now) return fail(kClockInvalid);

  std::array<unsigned char, 16> nonce_bytes{};
  platform::secure_random(nonce_bytes);
  // 16 random bytes give a 32-character lowercase hex nonce.
  const std::string nonce = encoding::hex_lower(nonce_bytes);

  const auto key = crypto::P256PrivateKey::from_pkcs8_pem((*device)->private_key);
  if (!key) return fail("Saved device key is invalid.");

  const auto body_hash = crypto::sha256(body);
  const auto signature = key->sign(canonical_text(path, *now, nonce, encoding::hex_lower(body_hash)));
  // A working system with a valid key always signs; the request must not go out unsigned.
  if (!signature) return fail("Could not sign the request.");

  net::Request request;
  request.url = net::service_url(path);
  request.headers = {
      {"Authorization", "Bearer " + (*device)->device_token},
      {"Content-Type", "application/json"},
      {"X-Native-Timestamp", std::to_string(*now)},
      {"X-Native-Nonce", nonce},
      {"X-Native-Signature", encoding::base64url_encode(*signature)},
  };
  if (offset) request.headers.emplace_back("Range", "bytes=" + std::to_string(*offset) + "-");
  // Other paths keep the request's default total limit.
  if (path == kDownloadPath) request.total_limit = kDownloadLimit;
  request.body = std::string(body);

  auto reply = net::send(request);
  if (!reply) return std::unexpected(reply.error());
  // A non-2xx status becomes the service's error sentence, which reads the reply body to build it.
  if (!net::is_success((*reply)->status())) return fail(net::api_error_message(**reply));
  return std::move(*reply);
}

Result<json::Value> signed_json_post(std::string_view path) {
  auto reply = signed_post(path, "{}");
  if (!reply) return std::unexpected(reply.error());
  return net::read_json_body(**reply);
}

}  // namespace jorv::native

/*
 * Makes the installer's two signed requests. fetch_release_envelope posts the empty object and
 * returns the envelope string, and request_download posts the file's name and version and hands
 * back the open reply for the caller to stream.
 */
#include "native/release_requests.hpp"

#include <nlohmann/json.hpp>

#include "native/signed_request.hpp"

namespace jorv::native {

Result<std::string> fetch_release_envelope() {
  auto reply = signed_json_post("/api/native/release");
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object()) {
    if (const auto it = reply->find("envelope"); it != reply->end() && it->is_string()) return it->get<std::string>();
  }
  return fail("Release description is incomplete.");
}

Result<std::unique_ptr<net::Reply>> request_download(std::string_view version, std::string_view name,
                                                     std::optional<std::uint64_t> offset) {
  // Sorted keys: name, then version.
  const nlohmann::json body = {{"name", std::string(name)}, {"version", std::string(version)}};
  std::string text;
  try {
    // Dumping throws when name or version is not UTF-8; that is reported as an incomplete release
    // description.
    text = body.dump();
  } catch (const nlohmann::json::exception&) {
    return fail("Release description is incomplete.");
  }
  return signed_post(kDownloadPath, text, offset);
}

}  // namespace jorv::native

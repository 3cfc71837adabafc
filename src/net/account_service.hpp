#pragma once
// The account service's plain JSON requests and the wording of its refusals.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "net/reply.hpp"

namespace jorv::net {

inline constexpr const char* kInvalidResponse = "Corvilane sent an invalid response.";

// The most of a JSON reply or a refusal's body that is read; the service's replies are a
// few kilobytes at most. A larger 2xx body is an invalid response, a larger refusal body
// gives the "Corvilane returned <code> <reason>." form.
inline constexpr std::size_t kMaxJsonReplyBytes = 1024 * 1024;

// The service's base address (the build's website origin) followed by the path.
std::string service_url(std::string_view path);

// POSTs body to the service with Content-Type application/json and gives the reply's
// body as a JSON value of any kind (last of repeated keys wins), or a sentence.
[[nodiscard]] Result<json::Value> unsigned_post(std::string_view path, std::string_view body);

// Reads the whole body of a 2xx reply as JSON; kInvalidResponse when it cannot be read
// or is no JSON (an empty body included).
[[nodiscard]] Result<json::Value> read_json_body(Reply& reply);

// The sentence for a reply whose status lies outside 200..299; consumes its body. The
// service's own "error" string when it sent one, else "Corvilane returned <code> <reason>.".
Sentence api_error_message(Reply& reply);

// The registry's reason phrase, "I'm a teapot" for 418, "<unknown status code>" otherwise.
std::string_view reason_phrase(std::uint16_t status);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace jorv::net

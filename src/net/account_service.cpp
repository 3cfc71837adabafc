/*
 * Sends unsigned JSON requests to the account service and turns replies into JSON values or user
 * sentences. service_url joins the configured website origin with a path, and read_json_body reads
 * at most kMaxJsonReplyBytes and parses it. unsigned_post combines them for the pairing calls,
 * while api_error_message and reason_phrase build the sentence for a non-2xx reply. The signed
 * requests reuse service_url, read_json_body and api_error_message.
 */
#include "net/account_service.hpp"

#include "common/build_config.hpp"
#include "net/http_client.hpp"

namespace jorv::net {

// Plain concatenation with no separator, so every path must begin with a slash.
std::string service_url(std::string_view path) { return build_config().website_origin + std::string(path); }

Result<json::Value> read_json_body(Reply& reply) {
  // If read_all gives nothing, whatever the cause, the reply counts as invalid, the same as
  // unparsable JSON.
  const auto body = reply.read_all(kMaxJsonReplyBytes);
  if (!body) return fail(kInvalidResponse);
  auto value = json::parse_reply(*body);
  if (!value) return fail(kInvalidResponse);
  return std::move(*value);
}

Result<json::Value> unsigned_post(std::string_view path, std::string_view body) {
  Request request;
  request.url = service_url(path);
  // Only the content type is set; unlike signed_post there is no token or signature header.
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::string(body);
  auto reply = send(request);
  if (!reply) return std::unexpected(reply.error());
  // The status is checked before the body is read, so a failure reply is read once, by
  // api_error_message.
  if (!is_success((*reply)->status())) return fail(api_error_message(**reply));
  return read_json_body(**reply);
}

Sentence api_error_message(Reply& reply) {
  const auto status = reply.status();
  // The service's own "error" string wins when the body is a JSON object carrying one; a missing,
  // oversized or non-JSON body falls back to the status sentence.
  if (const auto body = reply.read_all(kMaxJsonReplyBytes)) {
    if (const auto value = json::parse_reply(*body); value && value->is_object()) {
      if (const auto it = value->find("error"); it != value->end() && it->is_string()) return it->get<std::string>();
    }
  }
  // For status 503 the fallback ends in "503 Service Unavailable."; an unlisted code such as 599
  // gets the placeholder phrase from reason_phrase.
  return "Corvilane returned " + std::to_string(status) + " " + std::string(reason_phrase(status)) + ".";
}

std::string_view reason_phrase(std::uint16_t status) {
  // Phrases follow the standard HTTP status registry; codes not listed, such as 306 or 419, fall
  // to the default.
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace jorv::net

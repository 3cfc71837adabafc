/*
 * Serves the pairing flow, the signed device API, the update feed, an avatar image and
 * loopback-only control endpoints from one Service whose shared state sits behind mutex_. Every
 * endpoint is registered through route(), which logs the request, takes any queued fault for its
 * path, may delay, then runs the handler or the fault's canned reply and hands the result to
 * write_reply. A device pairs by calling start, getting approved through the web page or
 * /dev/approve, and then calling poll, which returns its token. After that, catalog, release,
 * download and disconnect each first pass authenticate. Pairings, devices, signed-out tokens and
 * the account are rewritten to state.json after each change when a state folder is set, and read
 * back once by the constructor.
 */
#include "service.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>

#include <openssl/rand.h>

#include "common/encoding.hpp"
#include "crypto.hpp"
#include "release_folder.hpp"

namespace devservice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How long a pairing code stays approvable after start: 600 s, so a pairing made at t=1000 expires
// at 1600.
constexpr std::uint64_t kPairingSeconds = 600;
// Allowed clock skew each way between a signed request's timestamp and this host; it also sets how
// long used nonces are remembered.
constexpr std::uint64_t kClockWindowSeconds = 300;

std::uint64_t now_seconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// Parses without exceptions; malformed text and non-object JSON such as arrays or numbers both
// give nullopt.
std::optional<json> parse_object(const std::string& body) {
  json v = json::parse(body, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  return v;
}

// Yields nullopt for a missing key and for a value of any other JSON type, so callers get one
// check for both.
std::optional<std::string> string_field(const json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

// Only lower-case hex of exactly the given length passes; upper-case digits are refused.
bool is_lower_hex(std::string_view s, std::size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Decimal without sign or leading zeros, fitting 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  // Twenty digits is the length of UINT64_MAX, so longer input is refused before looping; a lone
  // "0" is allowed, but "007" is not.
  if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Overflow guard checked before multiplying: for "18446744073709551616" the last step has
    // v=1844674407370955161 and digit 6, and v exceeds (UINT64_MAX-6)/10, so it is refused.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

// Eight characters without look-alikes, shown as XXXX-XXXX.
std::string make_code() {
  // Thirty-two symbols, so each random byte taken modulo 32 maps evenly onto the alphabet, because
  // 256 is a multiple of 32.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  unsigned char bytes[8];
  // A failed random source throws instead of returning a predictable code; start lets it
  // propagate, and route turns it into a 500.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random source failed");
  std::string code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code += '-';
    code += kAlphabet[bytes[i] % kAlphabet.size()];
  }
  return code;
}

// Returned verbatim as the image/png body for every avatar name; nothing here builds or checks
// these bytes.
constexpr unsigned char kAvatarPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68,
    0x36, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xb0, 0xce, 0x5b, 0x41,
    0x12, 0x62, 0x18, 0xd5, 0x30, 0xaa, 0x61, 0xf8, 0x6a, 0x00, 0x00, 0xbc, 0x3d, 0x51, 0x10, 0xc9,
    0x5c, 0xe7, 0x8a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Both title uses are escaped; body_html is inserted as given, so callers escape any values they
// put in it.
std::string page(const std::string& title, const std::string& body_html) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
         "</title><style>body{font-family:sans-serif;max-width:36em;margin:4em auto;padding:0 1em}"
         ".code{font-size:2em;letter-spacing:.15em;font-weight:bold}button{font-size:1.2em;padding:.4em 1.4em}"
         "</style></head><body><h1>" +
         html_escape(title) + "</h1>" + body_html + "</body></html>\n";
}

// last defaults to UINT64_MAX, which stands for an open-ended range ("bytes=N-") until download
// clamps it to the file size.
struct ByteRange {
  bool valid = false;
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
};

// "bytes=N-" or "bytes=N-M"; anything else (several ranges, suffix ranges) is not valid.
ByteRange parse_range(std::string_view header) {
  ByteRange range;
  if (!header.starts_with("bytes=")) return range;
  header.remove_prefix(6);
  // The first dash splits the range; with "bytes=-500" the start is empty, parse_decimal refuses
  // it, and the range stays invalid.
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos) return range;
  const auto first = parse_decimal(header.substr(0, dash));
  if (!first) return range;
  range.first = *first;
  // A trailing dash leaves last open; "bytes=100-199" gives 100..199, and "bytes=200-100" is
  // refused because its last is below its first.
  if (dash + 1 < header.size()) {
    const auto last = parse_decimal(header.substr(dash + 1));
    if (!last || *last < range.first) return range;
    range.last = *last;
  }
  range.valid = true;
  return range;
}

// Refuses missing paths and anything that is not a regular file, such as directories; the slice
// covers the whole file, starting at offset 0.
std::optional<FileSlice> regular_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileSlice{path, 0, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

// The default account is set before load_state, so it survives when there is no state folder or
// the saved file has no account.
Service::Service(Options options) : options_(std::move(options)) {
  account_ = {{"email", "dev@example.com"}, {"username", "Dev User"}, {"avatar_url", "/uploads/avatars/dev.png?v=1"}};
  load_state();
}

// Setting the flag under the mutex before notifying means a sleeper cannot miss the change between
// checking it and waiting.
void Service::shut_down() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  stopping_cv_.notify_all();
}

// Returns true when the full delay elapsed and false when shut_down woke it, so callers can
// abandon the request.
bool Service::sleep_ms(int ms) {
  std::unique_lock lock(mutex_);
  return !stopping_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// origin_ is stored before any route is registered, because start builds verification URLs from
// it.
void Service::attach(httplib::Server& server, std::string origin) {
  origin_ = std::move(origin);
  // Adapts handlers that need only the request; the fault is dropped for them, and only download
  // reads a fault field.
  const auto add = [&](const char* method, const char* path, Reply (Service::*fn)(const httplib::Request&)) {
    route(server, method, path, [this, fn](const httplib::Request& req, const Fault&) { return (this->*fn)(req); });
  };
  add("POST", "/api/native/start", &Service::start);
  add("POST", "/api/native/poll", &Service::poll);
  add("POST", "/api/native/catalog", &Service::catalog);
  add("POST", "/api/native/release", &Service::release);
  // download takes ignore_range from the fault so a test can make this service send the whole file
  // despite a Range header.
  route(server, "POST", "/api/native/download",
        [this](const httplib::Request& req, const Fault& fault) { return download(req, fault.ignore_range); });
  add("POST", "/api/native/disconnect", &Service::disconnect);
  add("GET", "/pair", &Service::pair_page);
  add("POST", "/pair/approve", &Service::pair_approve);
  // The captured group is the file name; the pattern already excludes '/', and update_feed checks
  // the name further.
  add("GET", R"(/downloads/jorv-hub/stable/([^/]+))", &Service::update_feed);
  // Every name matching this pattern gets the same image; the captured name is not read.
  add("GET", R"(/uploads/avatars/([A-Za-z0-9._-]+))", &Service::avatar);
  add("POST", "/dev/approve", &Service::control_approve);
  add("POST", "/dev/account", &Service::control_account);
  add("POST", "/dev/fault", &Service::control_fault);
  add("POST", "/dev/reset", &Service::control_reset);
  add("POST", "/dev/requests", &Service::control_requests);
  add("POST", "/dev/release", &Service::control_release);
  // Stand-in for the website pages the hub's page links to.
  route(server, "GET", "/(.*)", [](const httplib::Request& req, const Fault&) {
    // Registered last as a catch-all GET; the requested path is escaped before being echoed into
    // the page.
    return html_reply(200, page("JORV development service",
                                "<p>This page stands in for <code>" + html_escape(req.path) + "</code>.</p>"));
  });
}

// Each endpoint goes through this wrapper, so logging, faults, delays and exception handling apply
// the same way everywhere.
void Service::route(httplib::Server& server, const char* method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res) {
    // httplib would cut bodies to the Range itself; the handlers answer ranges on their own.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Paths under /dev/ are control endpoints: they are not logged, and they take no faults, so
    // tests can configure and inspect the service without disturbing what they measure.
    const bool control = req.path.rfind("/dev/", 0) == 0;
    // Compares against the IPv4 loopback text only, so a control call arriving over another
    // address gets a 403.
    if (control && req.remote_addr != "127.0.0.1") {
      write_reply(error_reply(403, "Control endpoints answer loopback only."), Fault{}, res);
      return;
    }
    Fault fault;
    if (!control) {
      record(req);
      fault = take_fault(req.path);
    }
    // The delay runs with no lock held; if shut_down cuts it short, a 503 is written and the
    // handler never runs.
    if (fault.delay_ms > 0 && !sleep_ms(fault.delay_ms)) {
      write_reply(error_reply(503, "The service is stopping."), Fault{}, res);
      return;
    }
    Reply reply;
    try {
      // A fault carrying a reply replaces the handler entirely, so its side effects, such as
      // authentication and nonce use, are skipped.
      reply = fault.reply ? *fault.reply : handler(req, fault);
    } catch (const std::exception&) {
      reply = error_reply(500, "The development service failed.");
    }
    write_reply(reply, fault, res);
  };
  // Only GET and POST are wired up; any other method string is registered as POST.
  if (std::string_view(method) == "GET") {
    server.Get(pattern, wrapped);
  } else {
    server.Post(pattern, wrapped);
  }
}

// Faults are matched by exact path and in queue order, so the earliest queued fault for a path
// fires first.
Fault Service::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != path) continue;
    // The copy is taken before decrementing, so the caller sees the original count; a fault with
    // count 3 fires on three requests and is then erased.
    Fault fault = *it;
    if (--it->count <= 0) faults_.erase(it);
    return fault;
  }
  return Fault{};
}

// Headers are copied before locking, so the lock covers only the append.
void Service::record(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [name, value] : req.headers) {
    // httplib adds these for its own bookkeeping; they were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    headers[name] = value;
  }
  std::lock_guard lock(mutex_);
  // A long main job must not grow without bound; tests look at far fewer.
  if (requests_.size() >= 10000) requests_.erase(requests_.begin());
  // Entries are JSON objects returned as-is by /dev/requests; the body is stored as received, and
  // the oldest entry is dropped first once 10000 are held.
  requests_.push_back({{"method", req.method},
                       {"path", req.path},
                       {"headers", headers},
                       {"body", req.body},
                       {"client_port", req.remote_port},
                       // When it came, so tests time the client's pauses from here, not from
                       // when they looked.
                       {"received_ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count()}});
}

// Refusal codes follow the order of the checks: unknown token gives 401, malformed headers give
// 400, and clock, nonce and signature failures give 401.
std::expected<Service::Device, Service::Refusal> Service::authenticate(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  // A header that is exactly "Bearer " with nothing after it counts as missing.
  if (auth.rfind("Bearer ", 0) != 0 || auth.size() == 7)
    return std::unexpected(Refusal{401, "Device token is missing."});
  const std::string token = auth.substr(7);
  const std::string timestamp = req.get_header_value("X-Native-Timestamp");
  const std::string nonce = req.get_header_value("X-Native-Nonce");
  // Decoding happens before locking; a header that fails to decode is reported later, once the
  // token is known to be valid.
  const auto signature = jorv::encoding::base64url_decode(req.get_header_value("X-Native-Signature"));

  std::lock_guard lock(mutex_);
  const auto device = devices_.find(token);
  // Tokens of devices that disconnected get their own message, so a client can tell it was signed
  // out from holding a token that never existed.
  if (device == devices_.end()) {
    if (gone_tokens_.contains(token)) return std::unexpected(Refusal{401, "Device no longer exists."});
    return std::unexpected(Refusal{401, "Device token is not valid."});
  }
  // Same rules as parse_decimal: no sign, no leading zeros, at most 64 bits.
  const auto ts = parse_decimal(timestamp);
  if (!ts) return std::unexpected(Refusal{400, "Request timestamp is missing or malformed."});
  if (!is_lower_hex(nonce, 32)) return std::unexpected(Refusal{400, "Request nonce is missing or malformed."});
  if (!signature || signature->empty())
    return std::unexpected(Refusal{400, "Request signature is missing or malformed."});

  const std::uint64_t now = now_seconds();
  // Written so neither side subtracts below zero: with now=10000, timestamps from 9700 to 10300
  // pass, and 9699 or 10301 are refused.
  if (*ts > now + kClockWindowSeconds || now > *ts + kClockWindowSeconds) {
    return std::unexpected(Refusal{401, "Request timestamp is outside the allowed window."});
  }
  // Nonces older than the window can no longer come with a valid timestamp.
  std::erase_if(nonces_, [now](const auto& entry) { return entry.second + 2 * kClockWindowSeconds < now; });
  // A nonce is remembered for twice the window, so any timestamp still accepted cannot reuse a
  // nonce that has been forgotten.
  if (nonces_.contains(nonce)) return std::unexpected(Refusal{401, "Request nonce was already used."});

  // The signed text fixes the method as POST and binds the path, the timestamp and nonce strings
  // exactly as sent, and the SHA-256 of the raw body.
  const std::string canonical =
      "jorv-native-v1\nPOST\n" + req.path + "\n" + timestamp + "\n" + nonce + "\n" + sha256_hex(req.body);
  // A non-POST request is refused even when its signature would verify against the canonical text.
  if (req.method != "POST" || !verify_p256_signature(device->second.public_key, canonical, *signature)) {
    return std::unexpected(Refusal{401, "Request signature did not verify."});
  }
  // The nonce is recorded only after the signature verifies, so a rejected request does not use it
  // up.
  nonces_.emplace(nonce, now);
  return device->second;
}

// The secret and code are generated before taking the lock; a fingerprint that cannot be computed
// means the key is refused.
Reply Service::start(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  if (!body) return error_reply(400, "Request body must be a JSON object.");
  const auto label = string_field(*body, "label");
  // The limit counts bytes of the string, not characters, so multi-byte text reaches it sooner.
  if (!label || label->empty() || label->size() > 100) return error_reply(400, "Label must be 1 to 100 bytes.");
  const auto public_key = string_field(*body, "public_key");
  const auto fingerprint = public_key ? p256_key_fingerprint(*public_key) : std::nullopt;
  if (!fingerprint) return error_reply(400, "Public key must be a P-256 public key in PEM form.");

  Pairing pairing{random_hex(32), make_code(), *label, *public_key, now_seconds() + kPairingSeconds, ""};
  const json reply = {{"secret", pairing.secret},
                      {"code", pairing.code},
                      {"verification_url", origin_ + "/pair?code=" + pairing.code},
                      {"expires_at", pairing.expires_at},
                      {"key_fingerprint", *fingerprint}};
  // now is read again under the lock; it is used only for pruning, while the expiry was fixed when
  // the pairing was built.
  std::lock_guard lock(mutex_);
  const std::uint64_t now = now_seconds();
  // Pairings are pruned only here, one day after they expire; until then poll reports them as
  // expired rather than not found.
  std::erase_if(pairings_, [now](const Pairing& p) { return p.expires_at + 86400 < now; });
  pairings_.push_back(std::move(pairing));
  save_state();
  return json_reply(200, reply);
}

// Only the secret identifies a pairing, so the code shown to the user is never enough to poll for
// the token.
Reply Service::poll(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  const auto secret = body ? string_field(*body, "secret") : std::nullopt;
  if (!secret) return error_reply(400, "Request body must be a JSON object with a secret.");
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(pairings_.begin(), pairings_.end(), [&](const Pairing& p) { return p.secret == *secret; });
  if (it == pairings_.end()) return error_reply(404, "Pairing not found.");
  // The approval check comes before the expiry check, so an approved pairing still hands out its
  // token after the code has expired.
  if (!it->device_token.empty()) {
    const auto device = devices_.find(it->device_token);
    // A device that has since disconnected makes its pairing look unknown, so the old token is not
    // handed out again.
    if (device == devices_.end()) return error_reply(404, "Pairing not found.");
    return json_reply(200,
                      {{"status", "approved"}, {"device_id", device->second.id}, {"device_token", it->device_token}});
  }
  if (now_seconds() >= it->expires_at) return error_reply(400, "Pairing code expired.");
  return json_reply(200, {{"status", "pending"}});
}

Reply Service::catalog(const httplib::Request& req) {
  const auto device = authenticate(req);
  if (!device) return error_reply(device.error().status, device.error().error);
  // The lock covers the read of account_, which control_account can replace concurrently.
  std::lock_guard lock(mutex_);
  return json_reply(200, {{"account", account_}, {"device_id", device->id}});
}

// The folder is re-read on each call, so changes on disk show up without restarting the service.
std::optional<OfferedRelease> Service::offered_release() {
  std::optional<fs::path> dir;
  {
    std::lock_guard lock(mutex_);
    dir = options_.release_dir;
  }
  // The path is copied under the lock and the folder is read outside it, so slow disk access does
  // not block other requests.
  return dir ? read_release_folder(*dir) : std::nullopt;
}

Reply Service::release(const httplib::Request& req) {
  const auto device = authenticate(req);
  if (!device) return error_reply(device.error().status, device.error().error);
  const auto offered = offered_release();
  if (!offered) return error_reply(404, "No release is offered.");
  return json_reply(200, {{"envelope", offered->envelope}});
}

// Checks run in order: authentication, request fields, offered version, membership in the release,
// and the file on disk; each failure returns its own error.
Reply Service::download(const httplib::Request& req, bool ignore_range) {
  const auto device = authenticate(req);
  if (!device) return error_reply(device.error().status, device.error().error);
  const auto body = parse_object(req.body);
  const auto name = body ? string_field(*body, "name") : std::nullopt;
  const auto version = body ? string_field(*body, "version") : std::nullopt;
  if (!name || !version) return error_reply(400, "Download request must name a file and a version.");

  const auto offered = offered_release();
  if (!offered) return error_reply(404, "No release is offered.");
  // An offered release with an empty version matches no request, even one asking for an empty
  // version.
  if (offered->version.empty() || *version != offered->version) return error_reply(404, "This version is not offered.");
  if (std::find(offered->file_names.begin(), offered->file_names.end(), *name) == offered->file_names.end()) {
    return error_reply(404, "This file is not part of the release.");
  }
  // The name must be listed in the release before it is joined to the folder, so only listed names
  // reach the filesystem.
  auto file = regular_file(offered->dir / *name);
  if (!file) return error_reply(404, "This file is not available.");
  const std::uint64_t size = file->length;

  Reply reply;
  reply.content_type = "application/octet-stream";
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  // Only a single "bytes=N-" or "bytes=N-M" range is honoured; other forms fall through to a full
  // 200 reply.
  const ByteRange range = parse_range(req.get_header_value("Range"));
  // A Range this service cannot read is ignored, as HTTP allows: the whole file follows.
  if (!ignore_range && range.valid) {
    if (range.first >= size) {
      Reply refused = error_reply(416, "Requested range is not satisfiable.");
      refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    // The end is clamped to the last byte: with size 1000, "bytes=900-1999" sends bytes 900 to
    // 999, a length of 100, labelled "bytes 900-999/1000".
    const std::uint64_t end = std::min(range.last, size - 1);
    reply.status = 206;
    file->offset = range.first;
    file->length = end - range.first + 1;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(end) +
                                                    "/" + std::to_string(size));
  }
  // The body stays empty; write_reply streams the slice instead.
  reply.file = std::move(file);
  return reply;
}

// The device is matched by id rather than by the token that signed, and its token moves to
// gone_tokens_, so later calls with it get "Device no longer exists."
Reply Service::disconnect(const httplib::Request& req) {
  const auto device = authenticate(req);
  if (!device) return error_reply(device.error().status, device.error().error);
  std::lock_guard lock(mutex_);
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (it->second.id != device->id) continue;
    gone_tokens_.insert(it->first);
    devices_.erase(it);
    break;
  }
  save_state();
  return json_reply(200, {{"ok", true}});
}

// Returns a pointer into pairings_, valid only while the lock is held and the vector is not
// changed.
Service::Pairing* Service::find_pairing_by_code(const std::string& code) {
  const auto it = std::find_if(pairings_.begin(), pairings_.end(), [&](const Pairing& p) { return p.code == code; });
  return it == pairings_.end() ? nullptr : &*it;
}

// Returns true for a pairing that is already approved, so approving twice is harmless; an expired,
// unapproved pairing returns false.
bool Service::approve(Pairing& pairing) {
  if (!pairing.device_token.empty()) return true;
  if (now_seconds() >= pairing.expires_at) return false;
  const std::string token = random_hex(32);
  // Each approval creates a new device under a fresh token, with a "dev_" prefixed id, reusing the
  // label and key supplied to start.
  devices_[token] = Device{"dev_" + random_hex(8), pairing.label, pairing.public_key};
  pairing.device_token = token;
  save_state();
  return true;
}

// Shows one of four pages: unknown code (404), already connected, expired (410), or the approval
// form, which posts the code back to /pair/approve.
Reply Service::pair_page(const httplib::Request& req) {
  const std::string code = req.get_param_value("code");
  std::lock_guard lock(mutex_);
  Pairing* pairing = find_pairing_by_code(code);
  if (pairing == nullptr) {
    return html_reply(404, page("Unknown code", "<p>No pairing with this code is waiting.</p>"));
  }
  if (!pairing->device_token.empty()) {
    return html_reply(200, page("Computer connected", "<p>" + html_escape(pairing->label) + " is connected.</p>"));
  }
  if (now_seconds() >= pairing->expires_at) {
    return html_reply(410, page("Code expired", "<p>Start the connection again in JORV Hub.</p>"));
  }
  return html_reply(
      200, page("Connect a computer",
                "<p>Approve <strong>" + html_escape(pairing->label) +
                    "</strong> if JORV Hub shows this code:</p><p class=\"code\">" + html_escape(pairing->code) +
                    "</p><form method=\"post\" action=\"/pair/approve\"><input type=\"hidden\" name=\"code\" value=\"" +
                    html_escape(pairing->code) + "\"><button type=\"submit\">Approve</button></form>"));
}

// An unknown code and an expired one get the same 404 page here.
Reply Service::pair_approve(const httplib::Request& req) {
  const std::string code = req.get_param_value("code");
  std::lock_guard lock(mutex_);
  Pairing* pairing = find_pairing_by_code(code);
  if (pairing == nullptr || !approve(*pairing)) {
    return html_reply(404, page("Unknown code", "<p>This code is unknown or has expired.</p>"));
  }
  return html_reply(200, page("Computer connected", "<p>You can return to JORV Hub.</p>"));
}

// The regex already keeps '/' out of the name; a leading dot rules out "." and ".." along with
// hidden files, and backslashes are refused as well.
Reply Service::update_feed(const httplib::Request& req) {
  const std::string name = req.matches[1];
  if (!options_.update_dir || name.empty() || name[0] == '.' || name.find('\\') != std::string::npos) {
    return error_reply(404, "Not found.");
  }
  auto file = regular_file(*options_.update_dir / name);
  if (!file) return error_reply(404, "Not found.");
  Reply reply;
  // The content type comes from the suffix only; the whole file is sent, since this endpoint reads
  // no Range header.
  reply.content_type = name.ends_with(".json") ? "application/json" : "application/octet-stream";
  reply.file = std::move(file);
  return reply;
}

Reply Service::avatar(const httplib::Request&) {
  Reply reply;
  reply.content_type = "image/png";
  reply.body.assign(reinterpret_cast<const char*>(kAvatarPng), sizeof kAvatarPng);
  return reply;
}

// With a code, approves exactly that pairing; without one, approves the newest pairing that is
// unapproved and unexpired, found by walking from the back.
Reply Service::control_approve(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  if (!body) return error_reply(400, "Request body must be a JSON object.");
  const auto code = string_field(*body, "code");
  std::lock_guard lock(mutex_);
  Pairing* pairing = nullptr;
  if (code) {
    pairing = find_pairing_by_code(*code);
  } else {
    const std::uint64_t now = now_seconds();
    for (auto it = pairings_.rbegin(); it != pairings_.rend() && pairing == nullptr; ++it) {
      if (it->device_token.empty() && now < it->expires_at) pairing = &*it;
    }
  }
  if (pairing == nullptr || !approve(*pairing)) return error_reply(404, "No pending pairing to approve.");
  // devices_ already holds the token, because approve succeeded, so the subscript looks up the
  // existing device rather than creating an empty one.
  return json_reply(200, {{"ok", true}, {"code", pairing->code}, {"device_id", devices_[pairing->device_token].id}});
}

Reply Service::control_account(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  if (!body) return error_reply(400, "Request body must be a JSON object.");
  std::lock_guard lock(mutex_);
  // Kept as given, so tests can also hand the hub accounts it must refuse.
  account_ = *body;
  save_state();
  return json_reply(200, {{"ok", true}});
}

// Validation is done by parse_fault; a body that is not an object and an invalid fault both get
// the same 400.
Reply Service::control_fault(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  auto fault = body ? parse_fault(*body) : std::nullopt;
  if (!fault) return error_reply(400, "Fault is invalid.");
  std::lock_guard lock(mutex_);
  // Appended at the back, so a fault queued later for the same path fires only after earlier ones
  // are used up.
  faults_.push_back(std::move(*fault));
  return json_reply(200, {{"ok", true}});
}

// Clears queued faults only; the request log, pairings, devices and account are left as they are.
Reply Service::control_reset(const httplib::Request&) {
  std::lock_guard lock(mutex_);
  faults_.clear();
  return json_reply(200, {{"ok", true}});
}

// The whole log is returned at once and is not cleared.
Reply Service::control_requests(const httplib::Request&) {
  std::lock_guard lock(mutex_);
  return json_reply(200, {{"requests", requests_}});
}

// The folder is checked for a readable release before it is adopted, so a bad path leaves the
// previous release in place.
Reply Service::control_release(const httplib::Request& req) {
  const auto body = parse_object(req.body);
  const auto dir = body ? string_field(*body, "dir") : std::nullopt;
  if (!dir) return error_reply(400, "Request body must name a release folder.");
  if (!read_release_folder(*dir)) return error_reply(400, "That folder has no readable envelope.txt.");
  std::lock_guard lock(mutex_);
  options_.release_dir = fs::path(*dir);
  return json_reply(200, {{"ok", true}});
}

// Does nothing without a state folder; nonces, faults and the request log are not saved, so they
// are lost on restart.
void Service::save_state() {
  if (!options_.state_dir) return;
  json state = {
      {"pairings", json::array()}, {"devices", json::array()}, {"gone_tokens", gone_tokens_}, {"account", account_}};
  for (const auto& p : pairings_) {
    state["pairings"].push_back({{"secret", p.secret},
                                 {"code", p.code},
                                 {"label", p.label},
                                 {"public_key", p.public_key},
                                 {"expires_at", p.expires_at},
                                 {"device_token", p.device_token}});
  }
  for (const auto& [token, d] : devices_) {
    state["devices"].push_back({{"token", token}, {"id", d.id}, {"label", d.label}, {"public_key", d.public_key}});
  }
  std::error_code ec;
  fs::create_directories(*options_.state_dir, ec);
  const fs::path final_path = *options_.state_dir / "state.json";
  // The process id in the temporary name keeps two services sharing a folder from writing the same
  // temporary file.
  const fs::path tmp = final_path.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << state.dump(1);
    // A failed write returns before the rename, so the previous state.json stays as it was.
    if (!out.flush()) return;
  }
  // Device tokens are in it.
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, ec);
  // Replacing the file by rename means a reader sees either the old state or the new state, never
  // half a file; errors land in ec and are not reported.
  fs::rename(tmp, final_path, ec);
}

// Runs only from the constructor, before any handler thread exists, so it touches the state
// without locking.
void Service::load_state() {
  if (!options_.state_dir) return;
  std::ifstream in(*options_.state_dir / "state.json", std::ios::binary);
  if (!in) return;
  // Parsing does not throw; unreadable JSON or a non-object value leaves the default state.
  const json state = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  if (!state.is_object()) return;
  try {
    for (const auto& p : state.value("pairings", json::array())) {
      pairings_.push_back(Pairing{p.at("secret"), p.at("code"), p.at("label"), p.at("public_key"), p.at("expires_at"),
                                  p.at("device_token")});
    }
    for (const auto& d : state.value("devices", json::array())) {
      // A missing field or a value of the wrong type throws json::exception from at() or from the
      // conversion, which sends control to the reset below.
      devices_[d.at("token")] = Device{d.at("id"), d.at("label"), d.at("public_key")};
    }
    for (const auto& t : state.value("gone_tokens", json::array())) gone_tokens_.insert(t.get<std::string>());
    if (state.contains("account")) account_ = state["account"];
  } catch (const json::exception&) {
    // A damaged state file starts the service afresh.
    pairings_.clear();
    // account_ is assigned last, so after a reset it still holds the constructor's default.
    devices_.clear();
    gone_tokens_.clear();
  }
}

}  // namespace devservice

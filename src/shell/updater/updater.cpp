/*
 * Carries out the self-update in stages. Settings are checked into a Feed, the manifest is fetched
 * to decide whether a newer version exists, the package is downloaded into a fresh private folder
 * and its Minisign signature is verified, and finally the installer is spawned detached.
 * check_for_update yields the Update that download_update consumes. download_update yields a
 * DownloadedPackage, whose destructor removes its folder unless start_installer has called keep().
 * Both requests follow redirects and are bounded in time and in bytes read.
 */
#include "shell/updater/updater.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/encoding.hpp"
#include "common/text.hpp"
#include "net/http_client.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "shell/updater/manifest.hpp"

namespace jorv::shell::updater {
namespace {

// Each read_some call on the package reply fills at most 256 KiB.
constexpr std::size_t kBlock = 256 * 1024;

#if defined(_WIN32)
// The package's file name inside the private folder; file() joins it to the folder path.
constexpr const char* kPackageName = "jorv-hub-setup.exe";
#else
constexpr const char* kPackageName = "jorv-hub-setup";
#endif

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || text::ascii_lower(url.substr(0, kScheme.size())) != kScheme) return false;
  // A space or control byte anywhere refuses the URL. The unsigned cast keeps bytes of 0x80 and
  // above from reading as negative.
  return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

Result<std::string> read_manifest_body(net::Reply& reply) {
  constexpr const char* kTooLarge = "The update manifest is too large.";
  // An announced length over the cap is refused before any read. Without one, the running check in
  // the loop enforces the same 64 KiB cap.
  if (auto length = reply.content_length(); length && *length > kMaxManifestBytes) return fail(kTooLarge);
  std::string body;
  std::vector<char> buf(16 * 1024);
  for (;;) {
    auto n = reply.read_some(buf);
    if (!n) return fail(net::kCouldNotReach);
    if (*n == 0) return body;
    // Checked before appending, so the body never grows past kMaxManifestBytes.
    if (body.size() + *n > kMaxManifestBytes) return fail(kTooLarge);
    body.append(buf.data(), *n);
  }
}

// A folder only this user can reach from its first moment, under a name nobody can guess.
Result<std::filesystem::path> make_private_folder() {
  // Eight random bytes become the folder name's 16 lowercase hex digits.
  unsigned char random[8];
  platform::secure_random(random);
  auto base = platform::temp_folder();
  if (!base) return fail("The update could not be prepared.");
  auto folder = *base / ("jorv-hub-update-" + encoding::hex_lower(std::span<const unsigned char>(random)));
  if (!platform::create_private_folder(folder)) return fail("The update could not be prepared.");
  return folder;
}

Status receive(net::Reply& reply, const std::filesystem::path& file, std::uint64_t max_bytes,
               const DownloadEvents& events) {
  constexpr const char* kTooLarge = "The update package is too large.";
  const auto length = reply.content_length();
  if (length && *length > max_bytes) return fail(kTooLarge);
  // A new file: nothing planted under its name is written through.
  auto out = platform::WriteFile::open(file, platform::WriteFile::Mode::kCreateNew);
  if (!out) return fail("The update package could not be saved.");
  // on_start gets the announced length, or nullopt when the reply gave none.
  if (events.on_start) events.on_start(length);
  std::vector<char> buf(kBlock);
  std::uint64_t received = 0;
  for (;;) {
    auto n = reply.read_some(buf);
    if (!n) return fail("The update package could not be downloaded.");
    if (*n == 0) break;
    received += *n;
    // The running total is checked before the chunk is written. Example: with a limit of 100 and
    // 90 bytes saved, a 16-byte chunk makes 106, and the call fails without writing it.
    if (received > max_bytes) return fail(kTooLarge);
    if (!out->write_all(std::string_view(buf.data(), *n))) return fail("The update package could not be saved.");
    // Each event carries the chunk's own length, not the running total.
    if (events.on_progress) events.on_progress(*n);
  }
  // Reached only when the body ended with a zero-length read; every failure returns without
  // on_finish.
  if (events.on_finish) events.on_finish();
  return {};
}

}  // namespace

Result<Feed> make_feed(const UpdaterSettings& settings) {
  // Any one of these flags refuses the settings, whatever the others say.
  if (settings.insecure_transport || settings.accept_invalid_certificates || settings.accept_invalid_hostnames ||
      settings.allow_downgrades)
    return fail("The self-update settings ask for an unsafe transport or a downgrade.");
  if (settings.endpoints.size() != 1 || !is_https(settings.endpoints.front()))
    return fail("The self-update endpoint must be one https address.");
  auto key = crypto::parse_minisign_public_key_base64(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  if (settings.install_mode != "passive") return fail("The self-update install mode is not supported.");
  // max_package_bytes keeps its default here; callers may change it on the returned Feed.
  return Feed{settings.endpoints.front(), *key, settings.require_signed_version};
}

Result<std::optional<Update>> check_for_update(const Feed& feed, const SemanticVersion& current,
                                               std::chrono::milliseconds time_limit) {
  net::Request request;
  request.method = "GET";
  request.url = feed.endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.follow_redirects = true;
  // Rounds the limit up to whole seconds, with a floor of one: 1500 ms becomes 2 s, and 0 or 200
  // ms becomes 1 s.
  request.total_limit = std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(time_limit));
  auto reply = net::send(request);
  if (!reply) return std::unexpected(reply.error());
  if ((*reply)->status() != 200) return fail("The update feed did not answer with a manifest.");
  auto body = read_manifest_body(**reply);
  if (!body) return std::unexpected(body.error());
  auto manifest = parse_update_manifest(*body);
  if (!manifest) return std::unexpected(manifest.error());

  // An equal or older version returns an empty optional rather than an error, so "no update" stays
  // distinct from a failed check. That manifest's platforms and signature are never examined.
  if (compare(manifest->semantic_version, current) <= 0) return std::optional<Update>();
  auto package = manifest->platforms.find(kPlatform);
  if (package == manifest->platforms.end()) return fail("The update has no package for this computer.");
  // The package URL is checked on its own, since the manifest may point anywhere.
  if (!is_https(package->second.url)) return fail("The update package address is not https.");
  // Parsing the signature now refuses a malformed one at check time, before anything is
  // downloaded.
  auto signature = crypto::parse_minisign_signature(package->second.signature);
  if (!signature) return std::unexpected(signature.error());
  return std::optional<Update>(
      Update{manifest->version, current.to_string(), manifest->date, manifest->notes, package->second.url, *signature});
}

DownloadedPackage::DownloadedPackage(std::filesystem::path folder) : folder_(std::move(folder)) {}

DownloadedPackage::~DownloadedPackage() {
  // After keep(), the folder and installer stay for the process started from them.
  if (keep_) return;
  // A folder left behind is this user's alone, under a name never used again; nothing
  // reads it, so a failed removal costs only its disk space.
  (void)platform::remove_tree(folder_);
}

std::filesystem::path DownloadedPackage::file() const { return folder_ / kPackageName; }

Result<std::unique_ptr<DownloadedPackage>> download_update(const Feed& feed, const Update& update,
                                                           const DownloadEvents& events) {
  // Checked again because Update is a plain struct that a caller can build or change after
  // check_for_update.
  if (!is_https(update.url)) return fail("The update package address is not https.");
  auto folder = make_private_folder();
  if (!folder) return std::unexpected(folder.error());
  // Created right after the folder, so every early return below removes the folder and any partial
  // file through the destructor.
  auto package = std::make_unique<DownloadedPackage>(*folder);

  net::Request request;
  request.method = "GET";
  request.url = update.url;
  request.follow_redirects = true;
  request.total_limit = kDownloadLimit;
  auto reply = net::send(request);
  if (!reply) return std::unexpected(reply.error());
  if ((*reply)->status() != 200) return fail("The update package could not be downloaded.");
  if (auto received = receive(**reply, package->file(), feed.max_package_bytes, events); !received)
    return std::unexpected(received.error());

  // Verification reads the saved file back from disk, bounded by the same limit as the download.
  if (auto verified = crypto::verify_minisign_file(feed.key, update.signature, package->file(), feed.max_package_bytes);
      !verified)
    return std::unexpected(verified.error());
  // Runs only after the signature verified, so the version is read from a comment that the
  // signature covers.
  if (feed.require_signed_version && !trusted_comment_names_version(update.signature.trusted_comment, update.version))
    return fail("The update signature does not name version " + update.version + ".");
  return package;
}

Status start_installer(DownloadedPackage& package, const std::filesystem::path& install_dir) {
  if (!platform::make_runnable(package.file())) return fail("The update installer could not be started.");
  platform::SpawnOptions options;
  options.program = package.file();
  // Passive: progress shown, no questions; /R starts the hub again when done.
  options.args = {"/P", "/R", "/D=" + install_dir.string()};
  options.working_dir = package.folder();
  // A failed spawn never reaches keep(), so the destructor still removes the folder.
  if (auto started = platform::spawn_detached(options); !started) return started;
  package.keep();
  return {};
}

}  // namespace jorv::shell::updater

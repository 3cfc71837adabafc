/*
 * Turns a signed release envelope into a checked Release, and compares files on disk with its
 * entries. verify_release splits the envelope into a prefix, a payload and a signature, and
 * verifies the signature over the raw text before anything is decoded. Only then does it parse the
 * payload JSON and apply the release rules and the per-file rules. sha256_file and matches_signed
 * compare a file on disk with a signed entry by size and lower-case hex digest. write_manifest
 * stores the envelope through a replace, and release_to_json gives the record back out in its
 * parsed key order.
 */
#include "installer/release.hpp"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/build_config.hpp"
#include "common/encoding.hpp"
#include "common/json.hpp"
#include "crypto/p256_verify.hpp"
#include "crypto/sha256.hpp"
#include "installer/app_storage.hpp"
#include "platform/fs.hpp"

namespace jorv::installer {

// Reached only through a shared pointer to const, so every copy of a ReleaseKey shares one decoded
// key and none can change it.
struct ReleaseKey::Impl {
  crypto::P256PublicKey key;
};

namespace {

// Checked on the raw envelope before any splitting or decoding, so an oversized input is refused
// without further work.
constexpr std::size_t kMaxEnvelopeBytes = 8192;
constexpr std::size_t kHashBlock = 256 * 1024;

// A name the release may list, and the largest byte count it may sign for that name.
struct AllowedFile {
  std::string_view name;
  std::uint64_t max_bytes;
};
// The only names follows_file_rules accepts. The model archive may sign up to 2,000,000,000 bytes;
// each of the other three names may sign up to 300,000,000.
constexpr std::array<AllowedFile, 4> kAllowedFiles = {{
    {kAppProgram, 300'000'000},
    {kMcpCompanion, 300'000'000},
    {kModelArchive, 2'000'000'000},
    {"THIRD_PARTY_NOTICES.txt", 300'000'000},
}};

// Splits at every dot and keeps empty pieces. "a.b.c" gives three pieces and "a..b" gives "a", ""
// and "b". Text without a dot gives one piece holding the whole text, because substr with npos
// takes the rest.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<ReleaseFile> parse_file(const json::Value& value) {
  const auto f = json::object_fields(value, {"name", "bytes", "sha256"});
  // The three fields must be a string, an unsigned 64-bit number and a string, in that order;
  // anything else makes the entry unusable.
  if (!f || !json::is_string((*f)[0]) || !json::is_u64((*f)[1]) || !json::is_string((*f)[2])) return std::nullopt;
  return ReleaseFile{(*f)[0]->get<std::string>(), (*f)[1]->get<std::uint64_t>(), (*f)[2]->get<std::string>()};
}

std::optional<Release> parse_release(std::string_view text) {
  const auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  // The payload and its file entries are objects only; the array form is not theirs.
  const auto f = json::object_fields(*value, {"schemaVersion", "product", "version", "platform", "publisher", "files"});
  if (!f) return std::nullopt;
  const json::Value* schema = (*f)[0];
  const json::Value* product = (*f)[1];
  const json::Value* version = (*f)[2];
  const json::Value* platform = (*f)[3];
  const json::Value* publisher = (*f)[4];
  const json::Value* files = (*f)[5];
  // The bound makes the later cast to 32 bits lossless: 4294967296 is refused here rather than
  // becoming 0.
  if (!json::is_u64(schema) || schema->get<std::uint64_t>() > 0xFFFF'FFFFu) return std::nullopt;
  if (!json::is_string(product) || !json::is_string(version) || !json::is_string(platform)) return std::nullopt;
  // An absent or null publisher leaves release.publisher empty; a number or any other non-string
  // kind rejects the whole payload.
  if (publisher && !publisher->is_null() && !publisher->is_string()) return std::nullopt;
  if (!files || !files->is_array()) return std::nullopt;
  Release release;
  release.schema_version = static_cast<std::uint32_t>(schema->get<std::uint64_t>());
  release.product = product->get<std::string>();
  release.version = version->get<std::string>();
  release.platform = platform->get<std::string>();
  if (publisher && publisher->is_string()) release.publisher = publisher->get<std::string>();
  // A single malformed entry rejects the whole release rather than being skipped.
  for (const auto& entry : *files) {
    auto file = parse_file(entry);
    if (!file) return std::nullopt;
    release.files.push_back(std::move(*file));
  }
  return release;
}

// An absent publisher passes; a present one must be "signed" or "unsigned". The files list must
// hold 2 to 4 entries and include both programs. Names, duplicates and sizes are left to
// follows_file_rules.
bool follows_release_rules(const Release& r) {
  return r.schema_version == 1 && r.product == "lumenframe" && r.platform == "windows-x86_64" &&
         (!r.publisher || !is_unsupported_publisher(*r.publisher)) && is_valid_version(r.version) &&
         r.files.size() >= 2 && r.files.size() <= 4 && lists_app_exe(r.files) && lists_mcp_exe(r.files);
}

// 64 characters is a 32-byte SHA-256 digest in hex. Upper-case letters are refused so that a plain
// string comparison with sha256_file's lower-case output decides a match.
bool is_lower_hex_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (const char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Each entry must carry an allowed name that no earlier entry used, a size from 1 up to that
// name's limit, and a lower-case digest. The pairwise scan is cheap because follows_release_rules
// has already limited the list to four entries.
bool follows_file_rules(const std::vector<ReleaseFile>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    const AllowedFile* allowed = nullptr;
    for (const auto& a : kAllowedFiles)
      if (a.name == file.name) allowed = &a;
    if (!allowed) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (files[j].name == file.name) return false;
    if (file.bytes < 1 || file.bytes > allowed->max_bytes) return false;
    if (!is_lower_hex_digest(file.sha256)) return false;
  }
  return true;
}

bool lists(const std::vector<ReleaseFile>& files, std::string_view name) {
  for (const auto& f : files)
    if (f.name == name) return true;
  return false;
}

}  // namespace

// Decodes the base64 key text from the build configuration, then reads it as a DER
// SubjectPublicKeyInfo. Either failure gives the same sentence.
Result<ReleaseKey> release_key() {
  const auto der = encoding::base64_decode(build_config().release_key);
  if (!der) return fail("Invalid embedded release key.");
  auto key = crypto::P256PublicKey::from_spki_der(*der);
  if (!key) return fail("Invalid embedded release key.");
  return ReleaseKey(std::make_shared<const ReleaseKey::Impl>(ReleaseKey::Impl{std::move(*key)}));
}

Result<Release> verify_release(std::string_view envelope, const ReleaseKey& key) {
  if (envelope.size() > kMaxEnvelopeBytes) return fail("Release manifest is too large.");
  const auto parts = split_dots(envelope);
  // "nrel1.P.S" passes this check; a fourth dot or a different first piece does not.
  if (parts.size() != 3 || parts[0] != "nrel1") return fail("Unsupported release manifest.");
  const auto signature = encoding::base64url_decode(parts[2]);
  // The decoded signature must pass the library's strictness check before any verification is
  // attempted.
  if (!signature || !crypto::is_strict_p256_signature(*signature)) return fail("Invalid release signature.");
  // The signed text is the payload exactly as carried; nothing of it is decoded first.
  const std::string signed_text = "nrel1." + std::string(parts[1]);
  // For "nrel1.P.S" the signed text is "nrel1.P", so the check covers the prefix as well as the
  // payload bytes still in their carried encoding.
  if (!crypto::p256_verify(key.impl().key, signed_text, *signature)) return fail("Release signature did not verify.");
  const auto payload = encoding::base64url_decode(parts[1]);
  if (!payload) return fail("Invalid release metadata.");
  auto release = parse_release(*payload);
  if (!release) return fail("Invalid release metadata.");
  // The release rules run before the file rules, so a release with a wrong product or platform
  // reports that, not a file fault.
  if (!follows_release_rules(*release)) return fail("Release is not a supported Lumenframe Windows package.");
  if (!follows_file_rules(release->files)) return fail("Release includes an unsafe or invalid file.");
  return std::move(*release);
}

// Reads the file in 256 KiB blocks until a zero-length read. A failed open and a failed read give
// different sentences, and the digest is returned as lower-case hex.
Result<std::string> sha256_file(const std::filesystem::path& path) {
  auto file = platform::ReadFile::open(path);
  if (!file) return fail("Downloaded file could not be opened.");
  std::vector<char> buffer(kHashBlock);
  crypto::Sha256 hash;
  for (;;) {
    const auto n = file->read_some(buffer);
    if (!n) return fail("Downloaded file could not be checked.");
    if (*n == 0) break;
    hash.update(std::string_view(buffer.data(), *n));
  }
  const auto digest = hash.finish();
  return encoding::hex_lower(std::span<const unsigned char>(digest));
}

Result<bool> matches_signed(const std::filesystem::path& path, const ReleaseFile& file, const char* unreadable) {
  // A link is never taken for the file, whatever it leads to.
  const auto own = platform::own_metadata(path);
  // A missing path or a link is reported as no match rather than as an error, so the caller can go
  // on to download.
  if (!own || !own->is_regular) return false;
  const auto info = platform::metadata(path);
  // With a null unreadable, the error from platform::metadata is passed on as it is.
  if (!info) return fail(unreadable ? Sentence(unreadable) : info.error());
  // The size is compared first, so a file of the wrong length is rejected without being hashed.
  if (info->size != file.bytes) return false;
  const auto digest = sha256_file(path);
  if (!digest) return std::unexpected(digest.error());
  return *digest == file.sha256;
}

Status write_manifest(const std::filesystem::path& folder, std::string_view envelope,
                      const std::optional<std::filesystem::path>& temp) {
  // Without a temp path, the envelope goes through manifest.new beside manifest.txt in the same
  // folder.
  const auto written =
      platform::replace_file(temp.value_or(folder / "manifest.new"), folder / "manifest.txt", envelope);
  if (!written) {
    // A failure at the final rename is reported as an activation failure; a failure at any earlier
    // step is reported as a staging failure.
    if (written.error() == platform::ReplaceStep::kRename)
      return fail("Verified release record could not be activated.");
    return fail("Release record could not be staged.");
  }
  return {};
}

nlohmann::ordered_json release_to_json(const Release& release) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& f : release.files) {
    nlohmann::ordered_json entry;
    entry["name"] = f.name;
    entry["bytes"] = f.bytes;
    entry["sha256"] = f.sha256;
    files.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["schemaVersion"] = release.schema_version;
  out["product"] = release.product;
  out["version"] = release.version;
  out["platform"] = release.platform;
  // An absent publisher is written as null, which parse_release reads back as absent.
  out["publisher"] = release.publisher ? nlohmann::ordered_json(*release.publisher) : nlohmann::ordered_json(nullptr);
  out["files"] = std::move(files);
  return out;
}

bool lists_app_exe(const std::vector<ReleaseFile>& files) { return lists(files, kAppProgram); }
bool lists_mcp_exe(const std::vector<ReleaseFile>& files) { return lists(files, kMcpCompanion); }
// Any publisher other than the two accepted words counts as unsupported, including the empty
// string.
bool is_unsupported_publisher(std::string_view publisher) { return publisher != "signed" && publisher != "unsigned"; }

}  // namespace jorv::installer

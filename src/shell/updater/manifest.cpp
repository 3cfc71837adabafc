/*
 * Turns the update feed's JSON text into an UpdateManifest and checks whether a signature's
 * trusted comment names exactly one version. Parsing goes in order: the size cap, strict JSON, the
 * required version and platforms, the optional date and notes, then every platform entry. The
 * first missing or wrongly typed field refuses the whole manifest. Every refusal uses one message,
 * except the size cap, which has its own.
 */
#include "shell/updater/manifest.hpp"

#include "common/json.hpp"

namespace jorv::shell::updater {
namespace {

constexpr const char* kBadManifest = "The update manifest is not valid.";

// An optional text field: absent is fine, anything but a string is not.
bool read_optional_text(const json::Value& object, const char* key, std::string& out) {
  auto it = object.find(key);
  // An absent key leaves `out` untouched, so the manifest field stays empty.
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  // Checked before parsing, so an oversized text never reaches the JSON reader.
  if (text.size() > kMaxManifestBytes) return fail("The update manifest is too large.");
  auto value = json::parse_strict(text);
  if (!value || !value->is_object()) return fail(kBadManifest);
  UpdateManifest manifest;
  auto version = value->find("version");
  auto platforms = value->find("platforms");
  if (version == value->end() || !version->is_string() || platforms == value->end() || !platforms->is_object())
    return fail(kBadManifest);
  manifest.version = version->get<std::string>();
  // Both the raw text and its parsed form are kept. A version that does not parse refuses the
  // manifest.
  auto parsed = parse_semantic_version(manifest.version);
  if (!parsed) return fail(kBadManifest);
  manifest.semantic_version = std::move(*parsed);
  if (!read_optional_text(*value, "date", manifest.date) || !read_optional_text(*value, "notes", manifest.notes))
    return fail(kBadManifest);
  // A malformed entry refuses the whole manifest, even for a platform this build never installs.
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return fail(kBadManifest);
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
      return fail(kBadManifest);
    manifest.platforms.emplace(name, PlatformPackage{url->get<std::string>(), signature->get<std::string>()});
  }
  return manifest;
}

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kKey = "version:";
  int found = 0;
  bool matches = false;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    auto end = rest.find_first_of(" \t");
    auto field = rest.substr(0, end);
    if (field.starts_with(kKey)) {
      ++found;
      // A later "version:" field overwrites `matches`, but it also raises `found` to 2, so
      // "version:1 version:1" is refused. Example: "timestamp:5 version:0.2.8" checked against
      // "0.2.8" gives found 1 and matches true.
      matches = field.substr(kKey.size()) == version;
    }
    if (end == std::string_view::npos) break;
    // Back-to-back separators yield empty fields, which match no key and are passed over.
    rest.remove_prefix(end + 1);
  }
  return found == 1 && matches;
}

}  // namespace jorv::shell::updater

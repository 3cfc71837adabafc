// The release envelope's verifier, with the development release key as the fixed key.
// The custom mutator signs each mutated payload again, so inputs reach the payload rules.
//
// Property: a release the verifier accepts is signed by the key and follows every rule,
// checked here again on its own from the decoded payload.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "support/envelope_mutator.hpp"

namespace {

// The fuzzer records the abort as a crash and keeps the input.
[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// Restates the version rule: 1 to 32 characters, starting with a digit, only ASCII letters,
// digits, '-' and '.', and no ".."; e.g. "1.2.0-rc1" passes and "v1.2" fails on its first
// character.
bool is_version_text(std::string_view v) {
  if (v.empty() || v.size() > 32 || v[0] < '0' || v[0] > '9' || v.find("..") != std::string_view::npos) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// A return of 0 marks a name that is not allowed at all; check_accepted reports any file with that
// name.
std::uint64_t size_limit(std::string_view name) {
  if (name == "AI_MODELS.zip") return 2'000'000'000;
  if (name == "lumenframe.exe" || name == "lumenframe-mcp.exe" || name == "THIRD_PARTY_NOTICES.txt") return 300'000'000;
  return 0;
}

// Checks every rule again from the envelope text and the decoded payload, apart from the
// verifier's own code.
void check_accepted(std::string_view envelope, const jorv::installer::Release& r) {
  if (envelope.size() > 8192) finding("an envelope over 8192 bytes was accepted");
  // The payload is the text between the envelope's first and second dots.
  const auto first = envelope.find('.');
  const auto second = envelope.find('.', first + 1);
  const auto payload = jorv::encoding::base64url_decode(envelope.substr(first + 1, second - first - 1));
  if (!payload) finding("an accepted payload does not decode");
  // With no callback and exceptions off, a payload that is not JSON becomes a discarded value,
  // which fails is_object.
  const auto value = nlohmann::json::parse(*payload, nullptr, false);
  if (!value.is_object()) finding("an accepted payload is not an object");
  if (r.schema_version != 1 || r.product != "lumenframe" || r.platform != "windows-x86_64")
    finding("an accepted release names another schema, product or platform");
  if (r.publisher && *r.publisher != "signed" && *r.publisher != "unsigned")
    finding("an unknown publisher was accepted");
  if (!is_version_text(r.version)) finding("an invalid version text was accepted");
  // The version the verifier returns must equal the payload's own "version" field, not just be
  // valid.
  if (value.value("version", std::string()) != r.version) finding("the version read is not the payload's");
  if (r.files.size() < 2 || r.files.size() > 4) finding("a release of the wrong file count was accepted");
  bool app = false, mcp = false;
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    const auto& f = r.files[i];
    const auto limit = size_limit(f.name);
    // A file is allowed from 1 byte up to its name's limit; e.g. AI_MODELS.zip may be up to
    // 2,000,000,000 bytes.
    if (limit == 0 || f.bytes < 1 || f.bytes > limit) finding("a file of a wrong name or size was accepted");
    // Each name is compared only with the names before it; with at most 4 files that is at most 6
    // comparisons.
    for (std::size_t j = 0; j < i; ++j)
      if (r.files[j].name == f.name) finding("a repeated file name was accepted");
    if (f.sha256.size() != 64 || f.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      finding("a digest that is not 64 lower-case hex digits was accepted");
    app = app || f.name == "lumenframe.exe";
    mcp = mcp || f.name == "lumenframe-mcp.exe";
  }
  if (!app || !mcp) finding("a release without both programs was accepted");
  // The release as converted for the page must keep one entry per file.
  const auto json = jorv::installer::release_to_json(r);
  if (json["files"].size() != r.files.size()) finding("the page's release lost files");
}

}  // namespace

// Each mutated payload is signed again, so inputs get past the signature check and reach the
// payload rules.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return jorv::fuzz::mutate_envelope(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view envelope(reinterpret_cast<const char*>(data), size);
  const auto release = jorv::installer::verify_release(envelope, jorv::fuzz::dev_release_key());
  // Only releases the verifier accepts are checked; refusals are not findings.
  if (release) check_accepted(envelope, *release);
  return 0;
}

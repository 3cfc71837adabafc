// Makes an update feed folder: the package, its Minisign signature and latest.json.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/build_config.hpp"
#include "common/json.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// Path under the base URL where packages are served; a package URL is the base URL, then this
// path, then the file name.
constexpr const char* kFeedPath = "/downloads/jorv-hub/stable/";

int usage() {
  std::cerr << "usage: update-feed --out DIR --version VERSION --package FILE\n"
               "                   [--platform P] [--base-url ORIGIN] [--key SECRET_KEY]\n"
               "                   [--trusted-comment TEXT] [--notes TEXT] [--date TEXT] [--legacy]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults that any matching --NAME VALUE pair overrides; every other --NAME is stored too, so
  // unknown options are accepted without a message.
  std::map<std::string, std::string> opt = {
      {"--platform", "linux-x86_64"},
      {"--base-url", jorv::compiled_build_config().website_origin},
      {"--key", JORV_DEV_UPDATE_KEY},
  };
  bool legacy = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--legacy") {
      legacy = true;
    } else if (arg.starts_with("--") && i + 1 < argc) {
      opt[arg] = argv[++i];
    } else {
      return usage();
    }
  }
  if (!opt.contains("--out") || !opt.contains("--version") || !opt.contains("--package")) return usage();
  const std::string& version = opt["--version"];
  const fs::path out = opt["--out"];
  const fs::path source = opt["--package"];
  const std::string name = source.filename().string();
  const fs::path package = out / name;

  std::error_code ec;
  fs::create_directories(out, ec);
  // The copy is skipped when the source already is that file in the output folder, so the package
  // is never copied onto itself.
  if (!fs::equivalent(source, package, ec)) fs::copy_file(source, package, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::cerr << "update-feed: cannot copy " << source << ": " << ec.message() << "\n";
    return 1;
  }

  auto minisign = jorv::platform::find_program("minisign");
  if (!minisign) {
    std::cerr << "update-feed: minisign is not on PATH\n";
    return 1;
  }
  // The default trusted comment, for example "version:1.2.0 file:hub.tar.gz", is signed together
  // with the file by minisign.
  const std::string comment =
      opt.contains("--trusted-comment") ? opt["--trusted-comment"] : "version:" + version + " file:" + name;
  const fs::path sig_path = out / (name + ".minisig");
  jorv::platform::SpawnOptions sign;
  sign.program = *minisign;
  // -S signs, -s names the secret key, -m the file, -x the signature output and -t the trusted
  // comment; --legacy adds -l.
  sign.args = {"-S", "-s", opt["--key"], "-m", package.string(), "-x", sig_path.string(), "-t", comment};
  if (legacy) sign.args.push_back("-l");
  sign.stdio = jorv::platform::ChildStdio::kNullInDiscard;  // a password prompt would wait forever
  auto signed_rc = jorv::platform::spawn_and_wait(sign);
  // The signature text itself goes into the manifest, so it is read back from the file minisign
  // wrote.
  auto signature = jorv::platform::read_file(sig_path);
  if (!signed_rc || *signed_rc != 0 || !signature) {
    std::cerr << "update-feed: minisign could not sign " << package << "\n";
    return 1;
  }

  // A manifest of the same version keeps its other platforms.
  const fs::path manifest_path = out / "latest.json";
  nlohmann::ordered_json manifest;
  if (auto old_text = jorv::platform::read_file(manifest_path)) {
    // Strict parsing decides whether the old manifest can be reused; it is then parsed again as
    // ordered_json so its key order is kept.
    auto old = jorv::json::parse_strict(*old_text);
    if (old && old->is_object() && old->value("version", "") == version)
      manifest = nlohmann::ordered_json::parse(*old_text);
  }
  manifest["version"] = version;
  // date and notes keep their old values for the same version unless given again; a new version
  // starts them empty.
  manifest["date"] = opt.contains("--date") ? opt["--date"] : manifest.value("date", "");
  manifest["notes"] = opt.contains("--notes") ? opt["--notes"] : manifest.value("notes", "");
  // Only this platform's entry is replaced, so running once for P1 and once for P2 with one
  // version leaves both entries.
  manifest["platforms"][opt["--platform"]] = {{"url", opt["--base-url"] + kFeedPath + name}, {"signature", *signature}};
  std::ofstream o(manifest_path, std::ios::binary | std::ios::trunc);
  o << manifest.dump(2) << "\n";
  o.close();
  if (!o) {
    std::cerr << "update-feed: cannot write " << manifest_path << "\n";
    return 1;
  }
  return 0;
}

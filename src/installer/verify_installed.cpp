/*
 * Confirms that an installed version folder still holds exactly what its stored signed envelope
 * describes. verify_installed resolves versions/<version> inside the app root, reads manifest.txt,
 * verifies it with the key and requires the signed version to match the requested one. check_file
 * then checks each listed file for its place, size and digest. check_listing refuses any folder
 * entry that is neither manifest.txt nor a listed name, or that is not a plain file. The first
 * failure ends the check.
 */
#include "installer/verify_installed.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "installer/app_storage.hpp"
#include "platform/fs.hpp"

namespace jorv::installer {

namespace {

constexpr const char* kChanged = "Installed Lumenframe files changed. Repair the app in JORV Hub.";

Status check_file(const std::filesystem::path& folder, const ReleaseFile& file) {
  // A name that cannot be canonicalised, such as a missing file, is reported as missing.
  const auto path = platform::canonical(folder / file.name);
  if (!path) return fail("Installed release file is missing.");
  // A file whose canonical path leaves the version folder, through a link for example, counts as
  // changed.
  if (!platform::path_starts_with(*path, folder)) return fail(kChanged);
  const auto matches = matches_signed(*path, file, "Installed release file is unreadable.");
  if (!matches) return std::unexpected(matches.error());
  if (!*matches) return fail(kChanged);
  return {};
}

Status check_listing(const std::filesystem::path& folder, const std::vector<ReleaseFile>& files) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return fail("Installed app folder is unreadable.");
  for (const auto& entry : *entries) {
    const bool allowed =
        entry.name == "manifest.txt" ||
        std::any_of(files.begin(), files.end(), [&](const ReleaseFile& f) { return f.name == entry.name; });
    // An entry fails if its name is not valid UTF-8, is neither manifest.txt nor a listed name, or
    // is not a plain file.
    if (!text::is_valid_utf8(entry.name) || !allowed || entry.type != platform::FolderEntry::Type::kFile)
      return fail("Installed Lumenframe folder contains an unexpected file. Repair the app in JORV Hub.");
  }
  return {};
}

}  // namespace

Result<VerifiedVersion> verify_installed(const std::filesystem::path& root, std::string_view version,
                                         const ReleaseKey& key) {
  const auto folder = resolve_app_dir(root, root / "versions" / std::string(version));
  if (!folder) return std::unexpected(folder.error());

  const auto manifest = platform::read_file(*folder / "manifest.txt");
  if (!manifest || !text::is_valid_utf8(*manifest))
    return fail("Installed release record is missing. Repair Lumenframe in JORV Hub.");
  // White space around the stored envelope is trimmed before verification.
  auto release = verify_release(text::trim_white_space(*manifest), key);
  if (!release) return std::unexpected(release.error());
  // This stops a validly signed envelope of one version from vouching for another version's
  // folder.
  if (release->version != version) return fail("Installed release version does not match its signature.");

  for (const auto& file : release->files) {
    const auto checked = check_file(*folder, file);
    if (!checked) return std::unexpected(checked.error());
  }
  const auto listed = check_listing(*folder, release->files);
  if (!listed) return std::unexpected(listed.error());
  return VerifiedVersion{std::move(*release), std::move(*folder)};
}

}  // namespace jorv::installer

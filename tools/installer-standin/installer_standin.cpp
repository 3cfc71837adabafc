// The development host's hub setup program. A package is this program with the new hub
// files appended (see README.md); run as a package it installs them and can start the hub.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// Eight-byte marker that ends every package; read_payload refuses any image whose last bytes
// differ, so running the bare program without appended files finds no package.
constexpr std::string_view kMagic = "JORVPKG1";
// Trailer at the very end of a package: payload offset (8 bytes), entry count (4 bytes), then the
// marker (8 bytes), with both numbers little-endian.
constexpr std::size_t kTrailerSize = 8 + 4 + 8;
constexpr const char* kHubProgram = "jorv-hub";

// One packed file as read back from a package: its plain name and its whole contents held in
// memory.
struct Entry {
  std::string name;
  std::string bytes;
};

// Appends the low bytes of v, least significant first; for example v=0x0102 with bytes=4 appends
// 02 01 00 00.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads a little-endian number of the given width at in[at], walking from the highest byte down so
// each step shifts the earlier bytes up; read_payload checks that at+bytes stays before the
// trailer before each call.
std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// A plain file name: never a path, so a package cannot write outside the target folder.
bool is_plain_name(std::string_view name) {
  // Both separators are refused whatever the host, so a package built on one system cannot name a
  // subfolder on another.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Builds a package from a copy of this program's own bytes, then each file as a 4-byte name
// length, the name, an 8-byte size and the contents, then the trailer. For example, one 10-byte
// file a.txt after a 1000-byte program takes 27 bytes from offset 1000, and the trailer records
// offset 1000 and count 1.
int pack(const fs::path& out_path, const std::vector<fs::path>& files) {
  auto self = jorv::platform::current_executable();
  auto image = self ? jorv::platform::read_file(*self) : std::unexpected(self.error());
  if (!image) {
    std::cerr << "installer-standin: cannot read its own program file\n";
    return 1;
  }
  std::string out = *image;
  // The payload begins where the program image ends; the trailer stores this offset so the reader
  // can find the first entry.
  const std::uint64_t payload_offset = out.size();
  for (const auto& file : files) {
    auto bytes = jorv::platform::read_file(file);
    const auto name = file.filename().string();
    // Only the file name is stored, so two inputs with the same name from different folders are
    // both packed under that one name.
    if (!bytes || !is_plain_name(name)) {
      std::cerr << "installer-standin: cannot pack " << file << "\n";
      return 1;
    }
    put_le(out, name.size(), 4);
    out += name;
    put_le(out, bytes->size(), 8);
    out += *bytes;
  }
  put_le(out, payload_offset, 8);
  put_le(out, files.size(), 4);
  out += kMagic;
  std::ofstream o(out_path, std::ios::binary | std::ios::trunc);
  o.write(out.data(), static_cast<std::streamsize>(out.size()));
  o.close();
  std::error_code ec;
  // Makes the package runnable by everyone and writable only by its owner, since the package is
  // itself a program.
  fs::permissions(out_path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  // The stream is checked only after the permissions are set, so a write failure and a permission
  // failure both end here with exit 1.
  if (!o || ec) {
    std::cerr << "installer-standin: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}

// Parses the entries back from a whole program image; it returns nullopt when the marker is
// absent, a length runs past the trailer, a name is not plain, or the entries do not end exactly
// at the trailer.
std::optional<std::vector<Entry>> read_payload(std::string_view image) {
  if (image.size() < kTrailerSize || image.substr(image.size() - kMagic.size()) != kMagic) return std::nullopt;
  const std::size_t trailer = image.size() - kTrailerSize;
  std::uint64_t at = get_le(image, trailer, 8);
  const std::uint64_t count = get_le(image, trailer + 8, 4);
  std::vector<Entry> entries;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Checking at > trailer first keeps the unsigned subtraction trailer - at from wrapping
    // around.
    if (at > trailer || trailer - at < 4) return std::nullopt;
    const std::uint64_t name_len = get_le(image, at, 4);
    at += 4;
    if (trailer - at < name_len + 8) return std::nullopt;
    Entry e{std::string(image.substr(at, name_len)), {}};
    at += name_len;
    const std::uint64_t size = get_le(image, at, 8);
    at += 8;
    if (trailer - at < size || !is_plain_name(e.name)) return std::nullopt;
    e.bytes = std::string(image.substr(at, size));
    at += size;
    entries.push_back(std::move(e));
  }
  // Bytes left between the last entry and the trailer mean the offset or the count does not match,
  // so the whole image is refused.
  if (at != trailer) return std::nullopt;
  return entries;
}

// Each file is written beside its final name and renamed over it, so a running hub keeps
// its old file and an interrupted install leaves whole files only.
bool install_file(const fs::path& dir, const Entry& entry) {
  const fs::path final_path = dir / entry.name;
  // The temporary name starts with a dot and sits in the same folder as the final file.
  const fs::path temp_path = dir / ("." + entry.name + ".new");
  {
    std::ofstream o(temp_path, std::ios::binary | std::ios::trunc);
    o.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
    o.close();
    if (!o) return false;
  }
  std::error_code ec;
  fs::permissions(temp_path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  // The rename runs only after the permissions are set, so the final name is never replaced by a
  // file without execute bits.
  if (!ec) fs::rename(temp_path, final_path, ec);
  if (ec) fs::remove(temp_path, ec);
  return !ec;
}

// Reads the package from its own program file and checks the folder. It installs the entries in
// package order and stops at the first failure, so earlier entries stay installed. With restart it
// starts the hub program from that folder, detached.
int install(bool passive, bool restart, const fs::path& dir) {
  auto self = jorv::platform::current_executable();
  auto image = self ? jorv::platform::read_file(*self) : std::unexpected(self.error());
  auto entries = image ? read_payload(*image) : std::nullopt;
  if (!entries) {
    std::cerr << "installer-standin: this program carries no valid package\n";
    return 1;
  }
  if (!jorv::platform::is_folder(dir)) {
    std::cerr << "installer-standin: no folder " << dir << "\n";
    return 1;
  }
  for (const auto& entry : *entries) {
    // Only passive mode reports progress; silent mode writes nothing but errors.
    if (passive) std::cerr << "Installing " << entry.name << "\xE2\x80\xA6\n";
    if (!install_file(dir, entry)) {
      std::cerr << "installer-standin: cannot install " << entry.name << "\n";
      return 1;
    }
  }
  if (passive) std::cerr << "JORV Hub is installed.\n";
  if (restart) {
    jorv::platform::SpawnOptions options;
    // The program started is the fixed hub name in the target folder, whichever entries the
    // package carried.
    options.program = dir / kHubProgram;
    options.working_dir = dir;
    if (auto started = jorv::platform::spawn_detached(options); !started) {
      std::cerr << "installer-standin: cannot start JORV Hub: " << started.error() << "\n";
      return 1;
    }
  }
  return 0;
}

int usage() {
  std::cerr << "usage: installer-standin --pack OUT FILE...\n"
               "       <package> /P|/S [/R] /D=FOLDER\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // --pack is recognised only as the first argument; any other command line is read as a package
  // run.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--pack") {
    if (args.size() < 3) return usage();
    return pack(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
  }
  bool passive = false, silent = false, restart = false;
  std::optional<fs::path> dir;
  for (const auto& arg : args) {
    if (arg == "/P") {
      passive = true;
    } else if (arg == "/S") {
      silent = true;
    } else if (arg == "/R") {
      restart = true;
    } else if (arg.starts_with("/D=") && arg.size() > 3) {
      dir = arg.substr(3);
    } else {
      return usage();
    }
  }
  // The stand-in has no wizard: an interactive run would have to ask questions.
  if (passive == silent || !dir || !dir->is_absolute()) return usage();
  return install(passive, restart, *dir);
}

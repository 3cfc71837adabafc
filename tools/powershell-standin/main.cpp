// powershell.exe -NoProfile -NonInteractive -EncodedCommand BASE64
//
// Runs exactly one kind of script, the hub's WScript.Shell shortcut script: Base64 of
// UTF-16LE text, four single-quoted literals between fixed pieces. It writes the
// shortcut as a small text file at the literal path:
//
//   target=<TargetPath>
//   arguments=--launch-lumenframe
//   working-folder=<WorkingDirectory>
//   description=<Description>
//   icon=<IconLocation>
//
// Exit 0 when saved, 1 when the script is not that shape or the file cannot be written,
// 2 for any other command line. Nothing is printed on success.
#include <array>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace {

constexpr std::array<std::string_view, 5> kPieces = {
    "$shell = New-Object -ComObject WScript.Shell; $link = $shell.CreateShortcut(",
    "); $link.TargetPath = ",
    "; $link.Arguments = '--launch-lumenframe'; $link.WorkingDirectory = ",
    "; $link.Description = 'Launch the installed Lumenframe version through JORV Hub'; $link.IconLocation = ",
    "; $link.Save()",
};

// The length of the single-quote character at text[i] (U+0027 or U+2018 to U+201B), or 0.
std::size_t quote_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  if (text[i] == '\'') return 1;
  if (i + 2 < text.size() && text.substr(i, 2) == "\xE2\x80") {
    const auto last = static_cast<unsigned char>(text[i + 2]);
    if (last >= 0x98 && last <= 0x9B) return 3;
  }
  return 0;
}

// PowerShell's single-quoted literal at text[pos]: two quote characters in a row stand
// for the second; one alone ends the literal. Advances pos past it.
std::optional<std::string> read_literal(std::string_view text, std::size_t& pos) {
  std::size_t q = quote_at(text, pos);
  if (q == 0) return std::nullopt;
  pos += q;
  std::string value;
  while (pos < text.size()) {
    q = quote_at(text, pos);
    if (q == 0) {
      value += text[pos++];
      continue;
    }
    const std::size_t next = quote_at(text, pos + q);
    if (next == 0) {
      pos += q;
      return value;
    }
    value.append(text.substr(pos + q, next));
    pos += q + next;
  }
  return std::nullopt;  // unterminated
}

bool expect(std::string_view text, std::size_t& pos, std::string_view piece) {
  if (text.substr(pos, piece.size()) != piece) return false;
  pos += piece.size();
  return true;
}

std::optional<std::string> decode_script(std::string_view base64) {
  const auto bytes = jorv::encoding::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return jorv::text::utf16le_to_utf8<std::string>(*bytes);
}

int fail(std::string_view message) {
  std::cerr << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "-NoProfile" || std::string_view(argv[2]) != "-NonInteractive" ||
      std::string_view(argv[3]) != "-EncodedCommand") {
    std::cerr << "usage: powershell.exe -NoProfile -NonInteractive -EncodedCommand BASE64\n";
    return 2;
  }
  const auto script = decode_script(argv[4]);
  if (!script) return fail("The encoded command is not Base64 of UTF-16LE text.");

  std::array<std::string, 4> literals;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    if (!expect(*script, pos, kPieces[i])) return fail("Unsupported script.");
    auto literal = read_literal(*script, pos);
    if (!literal) return fail("Unsupported script.");
    literals[i] = std::move(*literal);
  }
  if (!expect(*script, pos, kPieces[4]) || pos != script->size()) return fail("Unsupported script.");

  const auto& [path, target, working_folder, icon] = literals;
  if (!path.ends_with(".lnk")) return fail("The shortcut path must have a .lnk extension.");
  for (const auto& literal : literals) {
    if (literal.find_first_of("\r\n") != std::string::npos) return fail("Line breaks cannot be saved.");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "target=" << target << "\narguments=--launch-lumenframe\nworking-folder=" << working_folder
      << "\ndescription=Launch the installed Lumenframe version through JORV Hub\nicon=" << icon << "\n";
  out.close();
  if (!out) return fail("Unable to save shortcut " + path + ".");
  return 0;
}

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#endif

#include "bin/jorv-mcp/launcher.hpp"
#include "common/build_config.hpp"

int main(int argc, char** argv) {
  jorv::install_build_config(jorv::compiled_build_config());
#ifdef _WIN32
  // The sentence ends in a line feed alone, not the text mode's CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
  // The arguments as the system holds them (UTF-16), not the ANSI code page's best fit of
  // them, which could turn other letters into "lumenframe"; an unpaired surrogate stays
  // invalid text.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
      const std::wstring_view w(wide[i]);
      texts.push_back(jorv::text::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
    }
    LocalFree(wide);
    std::vector<char*> args;
    for (auto& t : texts) args.push_back(t.data());
    args.push_back(nullptr);
    return jorv::launcher::run_launcher(count, args.data());
  }
#endif
  return jorv::launcher::run_launcher(argc, argv);
}

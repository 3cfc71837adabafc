#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#endif

#include "bin/jorv-mcp/launcher.hpp"
#include "common/build_config.hpp"
#include "platform/process.hpp"

#ifdef _WIN32
// The arguments as the system holds them (UTF-16), not the ANSI code page's best fit of
// them, which could turn other letters into "lumenframe"; an unpaired surrogate stays
// invalid text.
int wmain(int argc, wchar_t** wargv) {
  jorv::install_build_config(jorv::compiled_build_config());
  // The sentence ends in a line feed alone, not the text mode's CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view w(wargv[i]);
    texts.push_back(
        jorv::text::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return jorv::launcher::run_launcher(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  jorv::install_build_config(jorv::compiled_build_config());
  // The companion's end is read even when the agent host ignores SIGCHLD.
  jorv::platform::reap_own_children();
  return jorv::launcher::run_launcher(argc, argv);
}
#endif

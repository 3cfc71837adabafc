// A stand-in Lumenframe: notes how it was started, stays a while, exits 0.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

// The sample release this program belongs to, set by its build.
extern const char* const lumenframe_sample_version;

int main(int argc, char** argv) {
  if (const char* log = std::getenv("LUMENFRAME_SAMPLE_LOG"); log != nullptr && *log != '\0') {
    nlohmann::json line = {{"version", lumenframe_sample_version},
                           {"cwd", std::filesystem::current_path().string()},
                           {"args", nlohmann::json::array()}};
    for (int i = 1; i < argc; ++i) line["args"].push_back(argv[i]);
    std::ofstream(log, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  if (const char* seconds = std::getenv("LUMENFRAME_SAMPLE_SECONDS"); seconds != nullptr) {
    std::this_thread::sleep_for(std::chrono::seconds(std::strtol(seconds, nullptr, 10)));
  }
  return 0;
}

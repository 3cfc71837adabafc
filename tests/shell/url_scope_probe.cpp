// The opener's scope check as a program, for comparing its reading of URLs with a
// browser's: `url-scope-probe WEBSITE_ORIGIN` reads one JSON string (a URL) per line and
// writes one JSON line for each: "admitted", the form the hub's open_url scope hands on
// or null, and "origin", the origin the hub's URL reader gives the text or null.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/permissions.hpp"
#include "shell/web_url.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url-scope-probe WEBSITE_ORIGIN < urls.jsonl\n";
    return 2;
  }
  const auto table = jorv::hub::hub_permissions(argv[1]);
  const auto* grant = table.find("opener", "open_url", "main", true);
  if (grant == nullptr || !grant->scope) {
    std::cerr << "the hub grants open_url without a scope\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto url = nlohmann::json::parse(line).get<std::string>();
    nlohmann::json out = {{"admitted", nullptr}, {"origin", nullptr}};
    if (const auto admitted = grant->scope->admit(url)) out["admitted"] = *admitted;
    if (const auto read = jorv::shell::parse_web_url(url)) {
      std::string origin = read->scheme + "://" + read->host;
      if (read->port) origin += ":" + std::to_string(*read->port);
      out["origin"] = origin;
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}

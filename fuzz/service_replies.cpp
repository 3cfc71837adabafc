// The account service's replies as the hub reads them: the body read block by block
// (within the reply size limit), parsed, its error text taken, and the account, pairing
// and account-summary records read from it.
//
// The first byte is the status code's choice, the second the block size. Property: a
// record read, written as the page receives it, reads back as itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "native/account_records.hpp"
#include "net/account_service.hpp"
#include "net/reply.hpp"

namespace {

using namespace jorv::native;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

class BodyReply final : public jorv::net::Reply {
 public:
  BodyReply(std::uint16_t status, std::string_view body, std::size_t block)
      : status_(status), body_(body), block_(block) {}
  std::uint16_t status() const override { return status_; }
  std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
  std::optional<std::size_t> read_some(std::span<char> buf) override {
    const auto n = std::min({buf.size(), block_, body_.size()});
    std::memcpy(buf.data(), body_.data(), n);
    body_.remove_prefix(n);
    return n;
  }

 private:
  std::uint16_t status_;
  std::string_view body_;
  std::size_t block_;
};

bool operator==(const Catalog& a, const Catalog& b) { return a.account == b.account && a.device_id == b.device_id; }

template <typename Record, typename Read>
void round_trip(const jorv::json::Value& v, Read read) {
  const auto record = read(v);
  if (!record) return;
  nlohmann::ordered_json written = *record;
  const auto again = read(jorv::json::Value::parse(written.dump()));
  if (!again || !(*again == *record)) finding("a record written for the page reads back as another");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::uint16_t kStatuses[] = {200, 201, 400, 401, 403, 404, 409, 429, 500, 503, 299, 999};
  const auto status = kStatuses[data[0] % std::size(kStatuses)];
  const std::size_t block = 1 + data[1];
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);

  BodyReply for_error(status, body, block);
  (void)jorv::net::api_error_message(for_error);
  BodyReply reply(status, body, block);
  const auto value = jorv::net::read_json_body(reply);
  if (!value) return 0;
  round_trip<HubAccount>(*value, read_hub_account);
  round_trip<Pairing>(*value, read_pairing);
  round_trip<Catalog>(*value, read_catalog);
  return 0;
}

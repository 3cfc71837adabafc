/*
 * Builds Reply values and writes them into httplib responses, optionally distorted by a Fault.
 * parse_fault turns a JSON description into a Fault and rejects any malformed field. It also
 * rejects a fault that sets nothing beyond path and count. write_reply picks one of three routes:
 * plain set_content, a fixed-length content provider, or a chunked provider when no_length is set.
 * Both providers stream through a shared BodySource, which serves the body or a file slice, then
 * 'X' filler for extra_bytes, and stops at truncate_after.
 */
#include "reply.hpp"

#include <algorithm>
#include <fstream>
#include <memory>

namespace devservice {

Reply json_reply(int status, const nlohmann::json& value) {
  Reply r;
  r.status = status;
  r.body = value.dump();
  return r;
}

// Sends the message as the object's "error" member through json_reply, which leaves content_type
// at Reply's default.
Reply error_reply(int status, const std::string& error) { return json_reply(status, {{"error", error}}); }

Reply html_reply(int status, const std::string& html) {
  Reply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = html;
  return r;
}

std::optional<Fault> parse_fault(const nlohmann::json& v) {
  if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) return std::nullopt;
  Fault f;
  f.path = v["path"].get<std::string>();
  bool has_kind = false;
  if (v.contains("count")) {
    // count must be an integer of at least 1; larger values are clamped to 1,000,000 so the int
    // cast cannot overflow.
    if (!v["count"].is_number_integer() || v["count"].get<long long>() < 1) return std::nullopt;
    f.count = static_cast<int>(std::min<long long>(v["count"].get<long long>(), 1'000'000));
  }
  if (v.contains("reply")) {
    const auto& r = v["reply"];
    if (!r.is_object() || !r.contains("status") || !r["status"].is_number_integer()) return std::nullopt;
    const long long status = r["status"].get<long long>();
    // Only three-digit statuses, 100 to 999, are accepted.
    if (status < 100 || status > 999) return std::nullopt;
    Reply reply;
    reply.status = static_cast<int>(status);
    if (r.contains("body")) {
      if (!r["body"].is_string()) return std::nullopt;
      reply.body = r["body"].get<std::string>();
    }
    if (r.contains("content_type")) {
      if (!r["content_type"].is_string()) return std::nullopt;
      reply.content_type = r["content_type"].get<std::string>();
    }
    f.reply = std::move(reply);
    has_kind = true;
  }
  // A missing key leaves out untouched and succeeds; a present key must be a non-negative integer,
  // and it marks the fault as having an effect.
  const auto read_count = [&](const char* key, std::uint64_t& out) {
    if (!v.contains(key)) return true;
    if (!v[key].is_number_unsigned()) return false;
    out = v[key].get<std::uint64_t>();
    has_kind = true;
    return true;
  };
  std::uint64_t delay = 0, truncate = 0;
  if (!read_count("delay_ms", delay) || !read_count("extra_bytes", f.extra_bytes)) return std::nullopt;
  // The delay is clamped to one hour, 3,600,000 ms, before being narrowed to int.
  f.delay_ms = static_cast<int>(std::min<std::uint64_t>(delay, 3'600'000));
  // truncate_after is optional so that zero can be told from absent; a present 0 cuts the body
  // before its first byte.
  if (v.contains("truncate_after")) {
    if (!read_count("truncate_after", truncate)) return std::nullopt;
    f.truncate_after = truncate;
  }
  for (const auto& [key, flag] : {std::pair{"ignore_range", &f.ignore_range}, std::pair{"no_length", &f.no_length}}) {
    if (!v.contains(key)) continue;
    if (!v[key].is_boolean()) return std::nullopt;
    *flag = v[key].get<bool>();
    has_kind = true;
  }
  // A fault with only path and count would change nothing, so it is refused.
  if (!has_kind) return std::nullopt;
  return f;
}

namespace {

// Serves [0, natural) from the reply's bytes or file, then filler up to total, and
// stops (closing the connection) at limit.
class BodySource {
 public:
  BodySource(const Reply& reply, std::uint64_t limit) : reply_(reply), limit_(limit) {
    if (reply_.file) file_.open(reply_.file->path, std::ios::binary);
  }

  // Returns false, aborting the response, once offset reaches limit or a file read fails. Each
  // chunk is at most 64 KiB and never crosses natural, so one call serves either real bytes or
  // filler. For example, body "hello" with extra_bytes 3 and truncate_after 6 gives natural 5 and
  // limit 6: offset 0 yields "hello", offset 5 yields one "X", and offset 6 returns false.
  bool provide(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (offset >= limit_) return false;
    const std::uint64_t natural = reply_.file ? reply_.file->length : reply_.body.size();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({length, limit_ - offset, 64 * 1024}));
    std::string chunk;
    if (offset < natural) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, natural - offset));
      if (reply_.file) {
        chunk.resize(n);
        // file->offset lets the reply be a slice of a larger file; seeking on every call keeps
        // reads correct whatever offsets httplib asks for.
        file_.seekg(static_cast<std::streamoff>(reply_.file->offset + offset));
        if (!file_.read(chunk.data(), static_cast<std::streamsize>(n))) return false;
      } else {
        chunk = reply_.body.substr(offset, n);
      }
    } else {
      chunk.assign(n, 'X');
    }
    return sink.write(chunk.data(), chunk.size());
  }

 private:
  // A copy of the Reply, so the source stays valid after the caller's Reply is gone.
  Reply reply_;
  std::uint64_t limit_;
  std::ifstream file_;
};

}  // namespace

void write_reply(const Reply& reply, const Fault& fault, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  const std::uint64_t natural = reply.file ? reply.file->length : reply.body.size();
  const std::uint64_t total = natural + fault.extra_bytes;
  // limit equals total unless truncate_after is smaller; the fixed-length route still announces
  // total, so a cut reply falls short of its Content-Length.
  const std::uint64_t limit = std::min(total, fault.truncate_after.value_or(total));
  if (fault.no_length) {
    // The shared_ptr keeps BodySource and its open file alive for as long as httplib holds the
    // provider lambda.
    auto source = std::make_shared<BodySource>(reply, limit);
    const bool cut = limit < total;
    // Chunked encoding sends no length; each call asks BodySource for up to 64 KiB from the
    // current offset.
    res.set_chunked_content_provider(reply.content_type,
                                     [source, limit, cut](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset >= limit) {
                                         if (cut) return false;  // the connection closes without the last chunk
                                         sink.done();
                                         return true;
                                       }
                                       return source->provide(offset, 64 * 1024, sink);
                                     });
    return;
  }
  // With no file, no extra bytes and no truncation, the body goes out directly.
  if (!reply.file && total == natural && limit == total) {
    res.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  // Only an empty file with no extra bytes reaches this point; it is sent as an empty body rather
  // than through a zero-length provider.
  if (total == 0) {
    res.set_content("", reply.content_type.c_str());
    return;
  }
  auto source = std::make_shared<BodySource>(reply, limit);
  res.set_content_provider(static_cast<std::size_t>(total), reply.content_type.c_str(),
                           [source](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return source->provide(offset, length, sink);
                           });
}

// Escapes the five characters that are special in HTML text and quoted attributes; all other
// bytes, including UTF-8 sequences, pass through unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace devservice

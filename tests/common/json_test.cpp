#include "common/json.hpp"

#include <gtest/gtest.h>

namespace jorv::json {
namespace {

TEST(StrictJson, AcceptsAndRejects) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":[1,2]}})", true},
      {" \t\r\n{\"a\":1}\n", true},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"k":1,"k":1}})", false},
      {R"([{"k":1},{"k":1}])", true},  // the same key in two objects is fine
      {"\xEF\xBB\xBF{}", false},
      {"{}x", false},
      {"{}\f", false},
      {"\xC2\xA0{}", false},
      {R"({"a":1,})", false},
      {R"({"s":"\ud800"})", false},
      {"{\"s\":\"\xFF\"}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(StrictJson, KeepsNumberKindsApart) {
  const auto v = parse_strict(R"({"u":0,"n":-1,"f":1.0,"e":1e2,"big":18446744073709551616})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(is_u64(&(*v)["u"]));
  EXPECT_FALSE(is_u64(&(*v)["n"]));
  EXPECT_FALSE(is_u64(&(*v)["f"]));
  EXPECT_FALSE(is_u64(&(*v)["e"]));
  EXPECT_FALSE(is_u64(&(*v)["big"]));
  EXPECT_EQ(parse_strict("18446744073709551615")->get<std::uint64_t>(), UINT64_MAX);
}

TEST(RecordJson, RefusesOnlyRepeatedFieldsOfTheRecord) {
  static constexpr std::string_view fields[] = {"id", "account"};
  static constexpr std::string_view account[] = {"email"};
  constexpr RecordKeys keys{fields, "account", 1, account};
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"id":"a","id":"b"})", false},
      {R"({"id":"a","x":1,"x":2})", true},
      {R"({"account":{"email":"a","email":"b"}})", false},
      {R"({"account":{"email":"a","name":1,"name":2}})", true},
      {R"({"x":{"email":"a","email":"b"}})", true},   // not the nested record
      {R"(["a",{"email":"a","email":"b"}])", false},  // array form, nested at its position
      {R"(["a",{"id":1,"id":2}])", true},
      {"\xEF\xBB\xBF{}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_record(c.text, keys).has_value(), c.ok) << c.text;

  static int discarded = 0;
  discarded = 0;
  const auto v = parse_record(R"({"x":"old","x":"new"})", keys, [](Value&) { ++discarded; });
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["x"], "new");
  EXPECT_GE(discarded, 1);
}

TEST(ReplyJson, LastRepeatedKeyWins) {
  const auto v = parse_reply(R"({"email":"a","email":"b"})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["email"], "b");
  EXPECT_FALSE(parse_reply(""));
  EXPECT_TRUE(parse_reply("null")->is_null());
}

TEST(RecordFields, ObjectAndArrayForms) {
  const auto obj = *parse_strict(R"({"Email":"x","b":2})");
  auto f = record_fields(obj, {"email", "b"});
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)[0], nullptr);  // keys match byte for byte
  EXPECT_EQ(*(*f)[1], 2);

  const auto arr = *parse_strict(R"(["x"])");
  f = record_fields(arr, {"email", "username"});
  ASSERT_TRUE(f);
  EXPECT_EQ(*(*f)[0], "x");
  EXPECT_EQ((*f)[1], nullptr);

  EXPECT_FALSE(record_fields(*parse_strict(R"(["x","y","z"])"), {"a", "b"}));
  EXPECT_FALSE(record_fields(*parse_strict("\"x\""), {"a"}));
}

}  // namespace
}  // namespace jorv::json

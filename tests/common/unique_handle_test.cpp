#include "common/unique_handle.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace jorv {
namespace {

// Every release, in order: a handle released twice shows up twice, a leaked one never.
std::vector<int> g_released;

void release_number(int handle) noexcept { g_released.push_back(handle); }

using Number = UniqueHandle<int, release_number, -1>;

struct Object {
  int id;
};

void release_object(Object* object) noexcept {
  g_released.push_back(object->id);
  delete object;
}

using ObjectPtr = UniquePtr<Object, release_object>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_released.clear(); }
};

TEST_F(UniqueHandleTest, ValueHandleIsReleasedOnceWhateverItsPath) {
  struct Case {
    const char* name;
    void (*run)();
    std::vector<int> released;
  };
  const Case cases[] = {
      {"destroyed", [] { const Number n(3); }, {3}},
      {"never held", [] { const Number n; }, {}},
      {"holding the invalid value", [] { const Number n(-1); }, {}},
      {"moved from",
       [] {
         Number a(3);
         const Number b(std::move(a));
       },
       {3}},
      {"moved onto a held one",
       [] {
         Number a(3), b(4);
         b = std::move(a);
         EXPECT_EQ(g_released, std::vector<int>{4});  // the replaced one goes at once
       },
       {4, 3}},
      {"moved onto itself",
       [] {
         Number a(3);
         auto& same = a;
         a = std::move(same);
         EXPECT_EQ(a.get(), 3);
       },
       {3}},
      {"reset",
       [] {
         Number a(3);
         a.reset(4);
         a.reset();
         EXPECT_FALSE(a);
       },
       {3, 4}},
      {"given up",
       [] {
         Number a(3);
         EXPECT_EQ(a.release(), 3);
         EXPECT_FALSE(a);
       },
       {}},
  };
  for (const auto& c : cases) {
    g_released.clear();
    c.run();
    EXPECT_EQ(g_released, c.released) << c.name;
  }
}

TEST_F(UniqueHandleTest, MovedFromHandleIsEmpty) {
  Number a(3);
  const Number b(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the state after a move is the point
  EXPECT_EQ(a.get(), -1);
  EXPECT_TRUE(b);
  EXPECT_EQ(b.get(), 3);
}

TEST_F(UniqueHandleTest, PointerIsReleasedWithItsFunction) {
  {
    ObjectPtr a(new Object{1});
    ObjectPtr b(std::move(a));
    b.reset(new Object{2});
    ObjectPtr none;
  }
  EXPECT_EQ(g_released, (std::vector<int>{1, 2}));
  static_assert(sizeof(ObjectPtr) == sizeof(Object*), "the deleter is stateless");
}

}  // namespace
}  // namespace jorv

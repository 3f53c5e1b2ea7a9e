// Tests of the ordered list: positions, keys without and with regard to case,
// removal keeping the key index in step, the three errors, and the list
// helpers that work on it (clearing, finding by value, testing a key).
#include "util/ordered_list.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oxitems/variant.hpp"
#include "util/page_list_helpers.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

// Checks a list whose items are reached by position, counted from 1, or by an optional key, and
// the helpers that clear and search such a list. Failing calls are wrapped in support::error_of,
// which hands back the error number for comparison. Each test builds its own lists, so no state
// passes from one test to another.
TEST(OrderedList, PositionsAndKeys) {
  OrderedList<std::string> list;
  list.add("a", "Alpha");
  list.add("b");
  list.add("c", "GAMMA");
  ASSERT_EQ(3, list.count());
  EXPECT_EQ("a", list.item(1));
  EXPECT_EQ("c", list.item(3));
  EXPECT_EQ("a", list.item("ALPHA"));
  EXPECT_EQ("c", list.item("gamma"));
  EXPECT_EQ(3, list.position_of_key("Gamma"));
  // "b" is the value of the second item, which was added without a key, so the key search gives 0,
  // the answer for not found.
  EXPECT_EQ(0, list.position_of_key("b"));
  // The default mode stores the key in lower case, so the spelling "GAMMA" given to add() does not
  // come back.
  EXPECT_EQ("gamma", list.key_at(3));
  EXPECT_FALSE(list.has_key_at(2));
  std::string joined;
  for (const auto& s : list) joined += s;
  EXPECT_EQ("abc", joined);
}

TEST(OrderedList, Errors) {
  OrderedList<int> list;
  list.add(1, "ABC");
  list.add(2);
  // The lambdas capture nothing, so they convert to plain function pointers, and every row works
  // on the same list. The position rows count on two items being there: position 3 is the first
  // one past the end.
  static const struct { const char* label; int32_t error; void (*op)(OrderedList<int>&); } cases[] = {
      {"duplicate key in other case", err::kDuplicateKey, [](OrderedList<int>& l) { l.add(3, "abc"); }},
      {"absent key", err::kInvalidArgument, [](OrderedList<int>& l) { (void)l.item("nope"); }},
      {"remove absent key", err::kInvalidArgument, [](OrderedList<int>& l) { l.remove("nope"); }},
      {"position 0", err::kSubscript, [](OrderedList<int>& l) { (void)l.item(0); }},
      {"position count+1", err::kSubscript, [](OrderedList<int>& l) { (void)l.item(3); }},
      {"position -1", err::kSubscript, [](OrderedList<int>& l) { (void)l.item(-1); }},
      {"remove position count+1", err::kSubscript, [](OrderedList<int>& l) { l.remove(3); }}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, support::error_of([&] { c.op(list); })) << c.label;
    // A failed call that changed the list would also spoil the rows after it, so the count and the
    // keyed item are checked each time.
    EXPECT_EQ(2, list.count()) << c.label << ": the list must be unchanged";
    EXPECT_EQ(1, list.item("abc")) << c.label;
  }
  // The error is caught by hand here because its source and description are compared too, not just
  // its number.
  try {
    list.add(3, "Abc");
    FAIL() << "no error for a duplicate key";
  } catch (const Error& e) {
    EXPECT_EQ("OxItemsList", e.source());
    EXPECT_EQ("This key is already associated with an element of this collection", e.description());
  }
}

TEST(OrderedList, ExactKeysTellCaseApart) {
  OrderedList<int> list(KeyMode::kExact);
  list.add(1, "Scan.tif");
  list.add(2, "scan.tif");
  EXPECT_EQ(1, list.item("Scan.tif"));
  EXPECT_EQ(2, list.item("scan.tif"));
  // In exact mode a key that differs only in case is simply absent, and only the identical
  // spelling counts as a duplicate.
  EXPECT_EQ(err::kInvalidArgument, support::error_of([&] { (void)list.item("SCAN.TIF"); }));
  EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { list.add(3, "scan.tif"); }));
}

TEST(OrderedList, RemovalMovesLaterItemsUpAndKeepsKeysFound) {
  OrderedList<int> list;
  for (int i = 1; i <= 6; ++i) list.add(i * 10, "k" + std::to_string(i));
  list.remove(2);       // 20
  // After the first removal the list is 10, 30, 40, 50, 60, so "K5" must now lead to position 4. A
  // key index still holding the old position 5 would remove 60 instead.
  list.remove("K5");    // 50
  list.remove(list.count());  // 60, the last one
  ASSERT_EQ(3, list.count());
  static const struct { const char* key; int value; int32_t position; } cases[] = {
      {"k1", 10, 1}, {"k3", 30, 2}, {"k4", 40, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, list.item(c.key)) << c.key;
    EXPECT_EQ(c.position, list.position_of_key(c.key)) << c.key;
    // Key to value, key to position and position to value must agree, which shows that the index
    // moved along with the items.
    EXPECT_EQ(c.value, list.item(c.position)) << c.key;
  }
  EXPECT_FALSE(list.contains_key("k2"));
  list.add(99, "k2");  // a removed key is free again
  // The item goes to the end like any new one and does not return to its old position 2.
  EXPECT_EQ(4, list.position_of_key("K2"));
}

TEST(OrderedList, ObjectItemsAreKeptAlive) {
  // A weak pointer watches the object without owning it, so it shows when the last owner is gone.
  std::weak_ptr<Object> watch;
  {
    OrderedList<Variant> list;
    auto object = std::make_shared<Object>();
    watch = object;
    list.add(Variant(object), "obj");
    // Drops the test's own reference, leaving the Variant in the list as the owner that keeps the
    // object alive.
    object.reset();
    EXPECT_FALSE(watch.expired());
    EmptyCollection(list);
  }
  EXPECT_TRUE(watch.expired());
}

TEST(ListHelpers, EmptyCollection) {
  OrderedList<Variant> list;
  // Clearing a list that is already empty is no error.
  EmptyCollection(list);
  EXPECT_EQ(0, list.count());
  for (int i = 0; i < 5; ++i) list.add(Variant(int32_t{i}), "k" + std::to_string(i));
  // The helper also takes a pointer, and a null one raises kObjectNotSet.
  EmptyCollection(&list);
  EXPECT_EQ(0, list.count());
  list.add(Variant("again"), "k0");  // keys are gone with their items
  EXPECT_EQ(1, list.count());
  // The cast gives nullptr a list type, without which the compiler could not work out the item
  // type.
  EXPECT_EQ(err::kObjectNotSet, support::error_of([] { EmptyCollection(static_cast<OrderedList<Variant>*>(nullptr)); }));
}

TEST(ListHelpers, FindInCollectionComparesExactly) {
  OrderedList<Variant> list;
  for (const char* s : {"a", "b", "B", "1"}) list.add(Variant(s));
  list.add(Variant(int16_t{2}));
  list.add(Variant());
  // Numbers match across numeric types, so 2.0 finds the int16_t 2 at position 5, but a number
  // never matches text: 1 does not find "1", nor "2" the number. Empty finds the Empty item, while
  // Null does not match it. A value that is not there gives 0.
  static const struct { Variant value; const char* label; int32_t position; } cases[] = {
      {Variant("B"), "'B'", 3},       {Variant("b"), "'b'", 2},   {Variant("c"), "'c'", 0},
      {Variant(int32_t{1}), "1", 0},  {Variant(2.0), "2.0", 5},   {Variant("2"), "'2'", 0},
      {Variant(), "Empty", 6},        {Variant::null(), "Null", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.position, FindInCollection(list, c.value)) << c.label;

  OrderedList<std::string> names;
  names.add("x.tif");
  names.add("X.tif");
  // The comparison regards case, so the answer is 2 and not the earlier "x.tif".
  EXPECT_EQ(2, FindInCollection(names, std::string("X.tif")));
  EXPECT_EQ(err::kObjectNotSet,
            support::error_of([] { FindInCollection(static_cast<const OrderedList<Variant>*>(nullptr), Variant("a")); }));
}

TEST(ListHelpers, IsInCollection) {
  OrderedList<Variant> list;
  EXPECT_FALSE(IsInCollection(list, "abc"));
  list.add(Variant("x"), "ABC");
  list.add(Variant(), "hollow");
  // A key whose item is Empty counts as not found, although "hollow" is in the list. The empty key
  // gives false without an error.
  static const struct { const char* key; bool found; } cases[] = {
      {"abc", true}, {"ABC", true}, {"abd", false}, {"hollow", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(c.found, IsInCollection(list, c.key)) << c.key;
  // A null list answers false here, whereas FindInCollection raises kObjectNotSet for one.
  EXPECT_FALSE(IsInCollection(static_cast<const OrderedList<Variant>*>(nullptr), "abc"));

  // Whether case matters follows the key mode of the list passed in, not a rule of the helper.
  OrderedList<std::string> exact(KeyMode::kExact);
  exact.add("v", "Name");
  EXPECT_TRUE(IsInCollection(exact, "Name"));
  EXPECT_FALSE(IsInCollection(exact, "name"));
}

}  // namespace
}  // namespace oxitems

// Tests of the key/value store: key folding and replacement order, positions
// after removal, the live key and value lists, absent keys, the text form,
// exact keys, copies, and stores beyond 16-bit positions.
#include "util/dictionary.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

// Numbers turn into text by the regional settings, so the decimal point in the expected texts
// depends on this setup.
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { set_regional_settings(RegionalSettings::united_states()); }
};

std::vector<std::string> keys_of(const clsDictionary& d) {
  return std::vector<std::string>(d.Keys().begin(), d.Keys().end());
}

// Values are compared as text, so a number 2 and the text "2" look the same here; tests that care
// about the type check it directly.
std::vector<std::string> values_of(const clsDictionary& d) {
  std::vector<std::string> out;
  for (const Variant& v : d.Values()) out.push_back(to_text(v));
  return out;
}

// A bare object with no text form, used to store a reference and to provoke the conversion error.
struct Node : Object {};

// Each case runs a script of steps on a new store: "+key=value" adds, "-key" deletes.
TEST_F(DictionaryTest, AddAndDeleteKeepKeysAndValuesInStep) {
  // Adding a key that is already present removes the old entry and appends the new one: a, b, a
  // leaves b, a with values 2, 3. Without case, the stored key is the folded one, accented letters
  // included. Deleting an absent key changes nothing.
  static const struct {
    KeyMode mode;
    std::vector<std::string> steps;
    std::vector<std::string> keys;
    std::vector<std::string> values;
  } cases[] = {
      {KeyMode::kNoCase, {"+A=1", "+a=2"}, {"a"}, {"2"}},
      {KeyMode::kNoCase, {"+a=1", "+b=2", "+a=3"}, {"b", "a"}, {"2", "3"}},
      {KeyMode::kNoCase, {"+a=1", "+b=2", "+c=3", "-A"}, {"b", "c"}, {"2", "3"}},
      {KeyMode::kNoCase, {"+a=1", "-zz", "-"}, {"a"}, {"1"}},
      {KeyMode::kNoCase, {"+/X/\xC3\x89.tif?image=1=1"}, {"/x/\xC3\xA9.tif?image=1"}, {"1"}},
      {KeyMode::kNoCase, {"+=1", "+a=2", "+=3"}, {"a", ""}, {"2", "3"}},
      {KeyMode::kExact, {"+A=1", "+a=2"}, {"A", "a"}, {"1", "2"}},
      {KeyMode::kExact, {"+A=1", "+a=2", "+A=3", "-a"}, {"A"}, {"3"}},
  };
  for (const auto& c : cases) {
    clsDictionary d(c.mode);
    std::string script;
    for (const std::string& step : c.steps) {
      script += step + " ";
      if (step[0] == '+') {
        // The split is at the last equals sign because page keys contain one:
        // "+/X/É.tif?image=1=1" gives a key ending in "?image=1" and the value "1". A scripted
        // value therefore cannot contain an equals sign.
        const size_t eq = step.rfind('=');
        d.Add(step.substr(1, eq - 1), Variant(step.substr(eq + 1)));
      } else {
        d.Delete(step.substr(1));
      }
    }
    EXPECT_EQ(c.keys, keys_of(d)) << script;
    EXPECT_EQ(c.values, values_of(d)) << script;
    // The index must agree with the lists after every removal and re-add.
    for (int32_t i = 1; i <= d.Keys().count(); ++i) {
      EXPECT_EQ(i, d.FindIndex(d.Keys().item(i))) << script << " key " << d.Keys().item(i);
      EXPECT_EQ(to_text(d.Values().item(i)), to_text(d.Find(d.Keys().item(i)))) << script;
    }
  }
}

TEST_F(DictionaryTest, AbsentKeysAndCaseFolding) {
  clsDictionary d;
  // An absent key is reported as position -1 and as an Empty value, not as an error.
  EXPECT_EQ(-1, d.FindIndex("a"));
  EXPECT_TRUE(d.Find("a").is_empty());
  d.Add("Scan.TIF", Variant(0));
  d.Add("b", Variant(""));
  EXPECT_EQ(1, d.FindIndex("SCAN.tif"));
  EXPECT_TRUE(d.IsPresent("scan.tif"));
  EXPECT_FALSE(d.IsPresent("scan.tiff"));
  EXPECT_EQ(-1, d.FindIndex("scan.tiff"));
  // Empty is no value at all, unlike the stored 0 or "".
  EXPECT_EQ(Variant::Type::Long, d.Find("scan.tif").type());
  EXPECT_EQ(Variant::Type::Text, d.Find("B").type());
  EXPECT_TRUE(d.Find("c").is_empty());

  // Exact mode keeps the key as given and folds nothing on lookup either.
  clsDictionary exact(KeyMode::kExact);
  exact.Add("Scan.TIF", Variant(1));
  EXPECT_EQ(-1, exact.FindIndex("scan.tif"));
  EXPECT_EQ(1, exact.FindIndex("Scan.TIF"));
}

TEST_F(DictionaryTest, ObjectValuesAreSharedReferences) {
  clsDictionary d;
  auto node = std::make_shared<Node>();
  d.Add("/a/x.tif?image=1", Variant(node));
  EXPECT_EQ(node.get(), d.Find("/A/X.TIF?image=1").object().get());
  EXPECT_EQ(node.get(), d.Values().item(1).object().get());
  // The weak pointer watches the node without owning it. Once the local reference is dropped the
  // store holds the last one, so Clear must destroy the node.
  std::weak_ptr<Node> watch = node;
  node.reset();
  EXPECT_FALSE(watch.expired());  // the store keeps its value alive
  d.Clear();
  EXPECT_TRUE(watch.expired());
}

TEST_F(DictionaryTest, ListsAreTheStoresOwn) {
  clsDictionary d;
  // These references are taken while the store is empty and must follow every later change, so
  // Clear has to empty the lists in place rather than replace them.
  const auto& keys = d.Keys();
  const auto& values = d.Values();
  d.Add("a", Variant(1));
  d.Add("b", Variant(2));
  EXPECT_EQ(2, keys.count());
  EXPECT_EQ("b", keys.item(2));
  EXPECT_EQ(2, to_long(values.item(2)));
  d.Clear();
  EXPECT_EQ(0, keys.count());
  EXPECT_EQ(0, values.count());
  d.Add("c", Variant(3));
  EXPECT_EQ("c", keys.item(1));
  // One entry is left, so position 2 is out of range and raises the subscript error.
  EXPECT_EQ(err::kSubscript, support::error_of([&] { (void)keys.item(2); }));
}

TEST_F(DictionaryTest, TextForm) {
  clsDictionary d;
  // The header line is written even for an empty store, and lines end in CR LF.
  EXPECT_EQ("[options.ini]\r\n", d.ToString());
  d.Add("Depth", Variant(2.5));
  d.Add("name", Variant("x y"));
  d.Add("on", Variant(true));
  d.Add("none", Variant());
  EXPECT_EQ("[options.ini]\r\ndepth=2.5\r\nname=x y\r\non=True\r\nnone=\r\n", d.ToString());

  d.Add("node", Variant(std::make_shared<Node>()));
  EXPECT_EQ(err::kTypeMismatch, support::error_of([&] { (void)d.ToString(); }));
  // The node has to go first, since its own type mismatch would otherwise hide the error that Null
  // raises. Null differs from Empty, which is written as nothing after the equals sign.
  d.Delete("node");
  d.Add("null", Variant::null());
  EXPECT_EQ(err::kInvalidNull, support::error_of([&] { (void)d.ToString(); }));
}

TEST_F(DictionaryTest, CopiesAreStoresOfTheirOwn) {
  clsDictionary d;
  d.Add("a", Variant(1));
  // The copy needs its own index as well as its own lists: deleting a moves b to position 1 there,
  // while a keeps position 1 in the original.
  clsDictionary copy = d;
  copy.Add("b", Variant(2));
  copy.Delete("a");
  EXPECT_EQ(std::vector<std::string>{"a"}, keys_of(d));
  EXPECT_EQ(std::vector<std::string>{"b"}, keys_of(copy));
  EXPECT_EQ(1, d.FindIndex("a"));
  EXPECT_EQ(-1, copy.FindIndex("a"));

  clsDictionary moved = std::move(copy);
  EXPECT_EQ(std::vector<std::string>{"b"}, keys_of(moved));
  EXPECT_EQ(1, moved.FindIndex("b"));
}

// Positions beyond 32767 are valid: a folder of 40,000 images is a valid input.
TEST_F(DictionaryTest, PositionsBeyondSixteenBits) {
  // The count passes 32767, the largest signed 16-bit number, so a position or value cut to 16
  // bits would show up at 32768.
  constexpr int32_t kCount = 40000;
  clsDictionary d;
  for (int32_t i = 1; i <= kCount; ++i) d.Add("/f/IMG" + std::to_string(i) + ".tif", Variant(i));
  EXPECT_EQ(kCount, d.Keys().count());
  EXPECT_EQ(kCount, d.FindIndex("/f/img40000.tif"));
  EXPECT_EQ(32768, to_long(d.Find("/F/IMG32768.TIF")));
  d.Delete("/f/img1.tif");
  // Removing the first entry shifts all the others by one, so image 40000 moves to 39999 and image
  // 2, with its value 2, becomes the first.
  EXPECT_EQ(kCount - 1, d.FindIndex("/f/img40000.tif"));
  EXPECT_EQ("/f/img2.tif", d.Keys().item(1));
  EXPECT_EQ(2, to_long(d.Values().item(1)));
}

}  // namespace
}  // namespace oxitems

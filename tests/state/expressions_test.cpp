// Placeholders, expressions, the recent-number cache, date and time.
#include <gtest/gtest.h>

#include <string>

#include "state/clock.h"
#include "state/helper.h"
#include "state/mainvars.h"

namespace vm {
namespace {

// Turns placeholder texts and arithmetic expressions into their results and compares them with
// fixed tables, then does the same for the recent-number list and the parts of date and time. A
// test fills slots of the shared state g and calls substitutevars, substituteinner or
// evalexpression; the last also leaves its number in g.lastexprvalue, which the tests read right
// after the call. The fixture resets g on both sides of a test and installs a simulated clock, so
// neither an earlier test nor the real time can change a result.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    resetglobals();
    setengineclock(&clock);
  }
  void TearDown() override {
    // The engine holds the address of this fixture's clock member, so the pointer is replaced
    // before the member is destroyed.
    setengineclock(nullptr);
    resetglobals();
  }

  // A number has an integer and a real form in separate fields. Tests give them different values,
  // such as 2 and 2.5, so that the result shows which one was read.
  static void number(int slot, const std::string& name, int wert, double kommawert) {
    g.gameints[slot] = Rgameint{name, false, "", wert, kommawert};
  }
  static void text(int slot, const std::string& name, const std::string& value) {
    g.gameints[slot] = Rgameint{name, true, value, 0, 0};
  }

  // Hour, minute and second have one digit each, which makes any zero padding visible in the
  // results.
  Tsimulatedclock clock{encodedate(2024, 5, 17) + encodetime(7, 9, 5)};
};

// Only the name in the placeholder is lowered before the search: [X] finds slot "x", but [Score]
// looks for "score", misses slot "Score" and gives 0.
TEST_F(Expressions, VariablesByModeAndName) {
  number(1, "x", 2, 2.5);
  number(2, "Score", 7, 7);
  number(3, "neg", -4, -3.5);
  text(4, "s", "word");
  text(5, "blank", "");
  number(6, "x", 99, 99);  // a later slot of the same name is never found
  // The flag selects the real form (true) or the integer form (false). In real mode a negative
  // value that opens the text gets "~" for its minus, while after other text it keeps "-". An
  // unclosed "[" drops the rest of the text.
  struct Case {
    const char* text;
    bool numeric;
    const char* result;
  } cases[] = {
      {"[x]", false, "2"},        {"[x]", true, "2.5"},
      {"a[X]b", false, "a2b"},    {"[Score]", false, "0"},
      {"[unknown]", false, "0"},  {"[s]!", false, "word!"},
      {"<[blank]>", false, "<>"}, {"[empty]", false, ""},
      {"ab[c", false, "ab"},      {"[x] [x", true, "2.5 "},
      {"[neg]", true, "~3.5"},    {"x[neg]", true, "x-3.5"},
      {"[neg]", false, "-4"},     {"no brackets", true, "no brackets"},
      {"]x", false, "]x"},        {"[leftbracket]1[rightbracket]", false, "(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitutevars(c.text, c.numeric), c.result) << c.text;
}

TEST_F(Expressions, OneLevelOfNesting) {
  number(1, "n", 2, 2);
  text(2, "item2", "key");
  text(3, "a", "A");
  number(4, "k", 3, 3.75);
  // The inner [n] gives 2, so the outer name becomes item2, whose text is "key".
  EXPECT_EQ(substitutevars("[item[n]]!", false), "key!");
  // The inner placeholder is read in integer mode; an unknown inner name is empty.
  EXPECT_EQ(substitutevars("[item[k]]", true), "0");
  EXPECT_EQ(substitutevars("[a[nothing]]", false), "A");
  // One level only: the inner name "b[c" names nothing, the third "]" is text.
  EXPECT_EQ(substitutevars("[z[b[c]]]x", false), "0]x");
  // Inside a name, a "[" is an ordinary character and unknown names are empty.
  EXPECT_EQ(substituteinner("item[n]", false), "item2");
  EXPECT_EQ(substituteinner("[unknown]", false), "");
  EXPECT_EQ(substituteinner("[a[b]", false), "");
}

TEST_F(Expressions, BuiltInsFromTheState) {
  g.mousexy = TPoint{320, 200};
  g.roomcount = 3;
  g.activeroom = 2;
  // Room cells are the pixel position divided by this size: 130/20 = 6.5 gives 6 and 45/20 = 2.25
  // gives 2.
  g.coarsecell = 20;
  g.rooms[2].name = "hall";
  g.rooms[2].position = TPoint{130, 45};
  Rroomchar& hero = g.roomchars[4];
  hero.instance = "hero";
  hero.position = TPoint2{110.5f, 80.0f};
  // The walk offset is taken off the position, so chary is 80 - 3.5 = 76.5 before rounding.
  hero.walkpixel = TPoint2{0.0f, 3.5f};
  hero.zoom = 0.75;
  g.roomchars[9].instance = "cat";
  g.roomchars[9].position = TPoint2{5.0f, 6.0f};
  // The door of room 3 wins over room 1's; within a room the first wins.
  g.rooms[1].maxobj = 1;
  g.rooms[1].objekt[1].instance = "door";
  g.rooms[1].objekt[1].zustand = 1;
  // The search stops at maxobj, so slots 1 to 5 of this room are seen and slot 6 is not.
  g.rooms[3].maxobj = 5;
  g.rooms[3].objekt[2].instance = "door";
  g.rooms[3].objekt[2].zustand = 4;
  g.rooms[3].objekt[2].position = TPoint2{12.5f, 7.5f};
  g.rooms[3].objekt[5].instance = "door";
  g.rooms[3].objekt[5].zustand = 9;
  g.rooms[3].objekt[6].instance = "hidden";  // beyond maxobj
  g.currentactiontext = "Look at door";

  struct Case {
    const char* text;
    const char* result;
  } nofocus[] = {{"[charx]", "0"}, {"[chary]", "0"}, {"[charzoom]", "0"}};
  // The focus character still has its initial value here, which matches no instance.
  for (const auto& c : nofocus) EXPECT_EQ(substitutevars(c.text, false), c.result) << c.text;

  g.focuschar = "hero";
  const Case cases[] = {
      {"[mousex],[mousey]", "320,200"},
      {"[charx],[chary]", "110,76"},  // 110.5 and 76.5 round to even
      {"[charx:cat]/[chary:cat]", "5/6"},
      {"[charx:nobody]", "0"},
      {"[CharZoom]", "0.75"},
      {"[charzoom:cat]", "0"},
      {"[obj:door]", "4"},
      {"[objx:door],[objy:door]", "12,8"},
      {"[obj:hidden]", "0"},
      {"[currentroom]", "Hall"},
      {"[roomx],[roomy]", "6,2"},
      {"[roompx],[roompy]", "130,45"},
      {"[actiontext]", "Look at door"},
      {"[hour]:[minute]:[second]", "7:09:05"},
      {"[day].[month].[year]", "17.5.2024"},
  };
  // The room name comes back with a capital first letter. Minute and second are padded to two
  // digits, hour, day and month are not.
  for (const auto& c : cases) EXPECT_EQ(substitutevars(c.text, false), c.result) << c.text;

  // Inside a name there is no "obj:", "roompx" or "roompy".
  EXPECT_EQ(substituteinner("[obj:door]", false), "");
  EXPECT_EQ(substituteinner("[roompx]", false), "");
  EXPECT_EQ(substituteinner("[roomx]", false), "6");

  g.focuschar = "ghost";  // a focus character that is in no slot: nothing, so 0
  EXPECT_EQ(substitutevars("[charx]", false), "0");
}

TEST_F(Expressions, BuiltInsThatMayStayEmpty) {
  // Without an active room the room name is empty, while the cell position falls back to 0.
  g.activeroom = -1;
  EXPECT_EQ(substitutevars("<[currentroom]>", false), "<>");
  EXPECT_EQ(substitutevars("<[actiontext]>", false), "<>");
  EXPECT_EQ(substitutevars("[roomx]", false), "0");
  // A room but no cell size yet: no division by zero.
  g.activeroom = 1;
  g.rooms[1].position = TPoint{50, 50};
  EXPECT_EQ(substitutevars("[roomx]", false), "0");
  // Counts beyond the tables' capacities search only what the tables hold.
  g.roomcount = 5000;
  // The lamp sits in the last object of the last room, so finding it shows that the search reaches
  // both ends. One step further would raise the list index error.
  g.rooms[1000].maxobj = 999;
  g.rooms[1000].objekt[200].instance = "lamp";
  g.rooms[1000].objekt[200].zustand = 3;
  EXPECT_EQ(substitutevars("[obj:lamp]/[obj:none]", false), "3/0");
}

TEST_F(Expressions, EvaluatesWithPrecedenceAndRounding) {
  number(1, "neg", -4, -3.5);
  number(2, "x", 2, 2.5);
  // An expression that starts with an operator works on this base: "+5" is 3+5 = 8 and "-1" is 3-1
  // = 2. After "<" or ">" the rest is evaluated without the base and the sign is put back in
  // front.
  g.exprbasereal = 3;
  struct Case {
    const char* expression;
    const char* result;
    double last;
  } cases[] = {
      {"+5", "8", 8},          {"<7", "<7", 7},    {">-2", ">-2", -2}, {"3:2", "2", 2},       {"5:2", "2", 2},
      {"2-3*4", "-10", -10},   {"7/2", "4", 3.5},  {"5*", "0", 0},     {"5+", "5", 5},        {"10-6/2*3", "1", 1},
      {" 1 + 2 ", "3", 3},     {"2*-3", "-6", -6}, {"10/4", "2", 2.5}, {"1/3", "0", 0.333},   {"2/3", "1", 0.667},
      {"10-7:2", "6", 6},      {"*2", "6", 6},     {":2", "2", 2},     {"[neg]*2", "-7", -7}, {"[x]*2", "5", 5},
      {"<[neg]", "<-4", -3.5}, {"2--3", "5", 5},   {"1.25*4", "5", 5}, {"-1", "2", 2},
  };
  // "/" keeps the fraction until the text is made: 7/2 leaves 3.5 and gives "4". ":" rounds at
  // once, ties to even: in 10-7:2 the 3.5 becomes 4 and the result is 6. The stored value has
  // three decimals, as 0.333 for 1/3.
  for (const auto& c : cases) {
    // A value that no case produces, so a call that fails to store its result is noticed.
    g.lastexprvalue = -99;
    EXPECT_EQ(evalexpression(c.expression), c.result) << c.expression;
    EXPECT_DOUBLE_EQ(g.lastexprvalue, c.last) << c.expression;
  }
  g.lastexprvalue = 42;
  EXPECT_EQ(evalexpression("  "), "0");
  EXPECT_EQ(g.lastexprvalue, 42);  // unchanged by an empty expression
}

TEST_F(Expressions, ARelativeExpressionOnASmallBaseKeepsItsExponent) {
  g.exprbasereal = 3e-5;  // real form "3E-5"
  // The minus inside the exponent belongs to the number and must not be split off as a
  // subtraction: 0.00003 * 100000 = 3.
  EXPECT_EQ(evalexpression("*100000"), "3");
  EXPECT_DOUBLE_EQ(g.lastexprvalue, 3);
}

TEST_F(Expressions, DivisionByZeroIsClampedAndLargeResultsStayWhole) {
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"5/0", "2147483647"},
      {"0-5/0", "-2147483648"},
      {"0/0", "0"},
      {"5:0", "2147483647"},
      {"5/0-5/0", "0"},
      {"100000*100000", "10000000000"},
      {"0-100000*100000", "-10000000000"},
      {"2147483647+1", "2147483648"},
  };
  // Infinity is carried through the calculation and clamped at the end. That is why 0-5/0 gives
  // -2147483648 and not -2147483647, and why 5/0-5/0, which has no defined value, gives 0. Finite
  // results are not clamped to 32 bits.
  for (const auto& c : cases) {
    EXPECT_EQ(evalexpression(c.expression), c.result) << c.expression;
    EXPECT_EQ(g.lastexprvalue, std::stod(c.result)) << c.expression;
  }
  EXPECT_EQ(evalexpression("<100000*100000"), "<10000000000");
}

TEST_F(Expressions, PlainIntegersAndStepsGiveWhatTheFullEvaluationGives) {
  // A leading blank sends the same expression through the general path.
  for (const double base : {0.0, 5.0, -3.0, 4.5, 2147483647.0, -2147483648.0, 1e12}) {
    // Leading zeros, signs and comparison marks are covered, as are steps that leave the 32-bit
    // range, such as +2147483647 on a base of 2147483647.
    for (const char* e : {"7", "007", "+1", "-1", "<12", ">007", "+2147483647", "-999999999", "0"}) {
      g.exprbasereal = base;
      const std::string quick = evalexpression(e);
      // Saved now, because the second evaluation overwrites g.lastexprvalue.
      const double quickvalue = g.lastexprvalue;
      const std::string full = evalexpression(std::string(" ") + e);
      EXPECT_EQ(quick, full) << e << " on " << base;
      EXPECT_EQ(quickvalue, g.lastexprvalue) << e << " on " << base;
    }
  }
}

TEST_F(Expressions, ATermThatIsNoNumberRaisesTheConversionError) {
  text(1, "s", "word");
  // A comma is no decimal point and parentheses do not group, so "1,5" and "(3)" fail as terms
  // just like a word does.
  for (const char* e : {"abc+1", "[s]+1", "1,5", "2*(3)"}) {
    try {
      evalexpression(e);
      // Reached only when nothing was thrown; the loop then goes on with the next expression.
      ADD_FAILURE() << e << " did not raise";
    } catch (const TEngineError& err) {
      EXPECT_EQ(err.kind(), Errorkind::convert) << e;
    }
  }
}

TEST_F(Expressions, RecentNumbersNewestFirstWithDuplicates) {
  // The list holds 20 entries, so the 21st push drops v1 and the repeated v21 below drops v2. Slot
  // 20 is then v3.
  for (int i = 1; i <= 21; ++i) EXPECT_EQ(pushrecentnum("v" + std::to_string(i), i), 1);
  pushrecentnum("v21", 21);
  EXPECT_EQ(g.recentnums[1].name, "v21");
  EXPECT_EQ(g.recentnums[2].name, "v21");
  EXPECT_EQ(g.recentnums[3].name, "v20");
  EXPECT_EQ(g.recentnums[20].name, "v3");
  EXPECT_EQ(g.recentnums[20].pos, 3);
}

TEST_F(Expressions, DateParts) {
  struct Case {
    int year, month, day;
    int expected[3];
  } cases[] = {
      {2001, 1, 1, {2001, 1, 1}},     {2004, 2, 29, {2004, 2, 29}},   {2004, 3, 1, {2004, 3, 1}},
      {2003, 12, 31, {2003, 12, 31}}, {2024, 12, 31, {2024, 12, 31}}, {2100, 3, 1, {2100, 3, 1}},
      {2000, 12, 30, {0, 0, 0}},      {1999, 6, 1, {0, 0, 0}},
  };
  // Dates before 2001 give 0 for each part. The late hour checks that the time of day does not
  // move the date forward.
  for (const auto& c : cases) {
    clock.setdatetime(encodedate(c.year, c.month, c.day) + encodetime(23, 0, 0));
    for (int part = 1; part <= 3; ++part) {
      EXPECT_EQ(todaydate(part), c.expected[part - 1]) << c.year << "-" << c.month << "-" << c.day << " part " << part;
    }
    EXPECT_EQ(todaydate(4), 0);
  }
}

TEST_F(Expressions, TimeParts) {
  // 30.4 seconds round down to 30.
  clock.setdatetime(encodedate(2024, 5, 17) + encodetime(13, 45, 30, 400));
  EXPECT_EQ(nowtime(1), 13);
  EXPECT_EQ(nowtime(2), 45);
  EXPECT_EQ(nowtime(3), 30);
  EXPECT_EQ(nowtime(0), 0);
  // Within half a second of midnight the day's seconds round to 86400.
  clock.setdatetime(encodedate(2024, 5, 17) + encodetime(23, 59, 59, 600));
  // 23:59:59.6 rounds to 86400 seconds, which splits into 24 hours, 0 minutes and 0 seconds
  // instead of wrapping to 0.
  EXPECT_EQ(nowtime(1), 24);
  EXPECT_EQ(nowtime(2), 0);
  EXPECT_EQ(nowtime(3), 0);
  EXPECT_EQ(substitutevars("[hour]:[minute]", false), "24:00");
}

}  // namespace
}  // namespace vm

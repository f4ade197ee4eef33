// Fields of data lines, argument texts, comments and the brace tables.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "state/fields.h"
#include "state/globals.h"

namespace vm {
namespace {

using Loop = std::pair<int, int>;
using Main = std::array<int, 4>;
// Splits data lines and statements into fields and arguments, removes comments from script lists
// and builds the tables that link an opening brace to its closing one. The text functions are
// checked by their return value alone. The comment and brace functions work on the global state g:
// a test puts a script into g or passes a text, runs the function and reads the changed list or
// jump table, so the fixture resets g around each such test. The two helpers here turn jump
// records into pairs and arrays that can be compared.
Loop at(const Rloopjump& j) { return {j.position, j.target}; }
Main at(const Rmainjump& j) { return {j.line, j.column, j.targetline, j.targetcolumn}; }

class Fields : public ::testing::Test {
 protected:
  void SetUp() override { resetglobals(); }
  void TearDown() override { resetglobals(); }
};

TEST(Getfield, SeparatorsBlanksAndQuotes) {
  struct Case {
    const char* line;
    int n;
    const char* field;
  } cases[] = {
      {"a;;c", 1, "a"},        {"a;;c", 2, ""},
      {"a;;c", 3, "c"},        {"a;;c", 4, ""},
      {" \" x \" ", 1, " x "},  // quotes drop after the blanks; blanks inside stay
      {";a", 1, "a"},          {";a", 2, ""},
      {"a;b", 4, ""},          {"a;b", 0, ""},
      {"a;b", -3, ""},         {"\"\"", 1, ""},
      {"\"", 1, ""},           {"a\"", 1, "a"},
      {"\"a;b\"", 1, "a"},     {"\"a;b\"", 2, "b"},  // no quoting: ";" always separates
      {"  ;  ", 1, ""},        {"x;  two words ;", 2, "two words"},
      {"a\t;b", 1, "a\t"},     {"", 1, ""},
      {"a;b;", 3, ""},         {"\"\"x\"\"", 1, "\"x\""},
  };
  // Fields count from 1. The text between two ";" is trimmed of blanks, but not of tabs, and then
  // loses one quote at each end: ""x"" becomes "x" with its inner quotes kept. Numbers outside the
  // line give an empty text.
  for (const auto& c : cases) EXPECT_EQ(getfield(c.line, c.n), c.field) << "'" << c.line << "' field " << c.n;
}

// The search must end with the line and not count on to the requested number.
TEST(Getfield, AHugeFieldNumberStopsAtTheEnd) { EXPECT_EQ(getfield("a;b", 2000000000), ""); }

TEST(Getargs, FirstParenthesesOnlyTrimmedQuotesKept) {
  struct Case {
    const char* statement;
    const char* args;
  } cases[] = {
      {"say", ""},           {"f()", ""},  {"f(  x  ", "x"},      {"say( a(b) c)", "a(b"},
      {"f(\"a\")", "\"a\""}, {"(x)", "x"}, {"f(a;b)x(y)", "a;b"}, {"f(\tx )", "\tx"},
  };
  // The arguments run from the first "(" to the first ")", or to the end of the text if none
  // follows. So "say( a(b) c)" gives "a(b".
  for (const auto& c : cases) EXPECT_EQ(getargs(c.statement), c.args) << c.statement;
}

TEST(Replacers, KeepTheLength) {
  EXPECT_EQ(commatodot("1,5;2,25"), "1.5;2.25");
  EXPECT_EQ(commatodot2("1,5"), "1.5");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(unescapesemicolon("a\xAF"
                              "b\xAF"),
            "a;b;");
  EXPECT_EQ(unescapesemicolon("a;b"), "a;b");
}

TEST_F(Fields, StripcommentsKeepsEveryLine) {
  // A line left without text becomes six blanks, so the number of lines stays the same. In "(*)z"
  // the star of the opening also serves for the closing, and a "*)" outside a comment is plain
  // text.
  g.scripts[4].skript = {"a(*b*)c", "", "x (* open", "inside", "still*) y", "(*)z", "a)*", "*)"};
  stripcomments(2, 4);
  const TStringList expected = {"ac", "      ", "x ", "      ", " y", "z", "a)*", "*)"};
  EXPECT_EQ(g.scripts[4].skript, expected);
}

TEST_F(Fields, StripcommentsClosesOnlyWithTheStarOnTheSameLine) {
  // The ")" at the start of a line has no "*" before it on that line.
  g.items[2].skript = {"(* x*", ")still", "*)after"};
  stripcomments(3, 2);
  const TStringList expected = {"      ", "      ", "after"};
  EXPECT_EQ(g.items[2].skript, expected);
}

TEST_F(Fields, StripcommentsSelectsEachKindOfList) {
  // The first argument selects the list: 1 room, 2 script, 3 item, 4 room character, 5 room
  // object, 6 cell. Kinds 5 and 6 need further indices after the room.
  const TStringList raw = {"a(*x*)"};
  const TStringList clean = {"a"};
  g.rooms[3].skript = raw;
  g.roomchars[5].charskript = raw;
  g.rooms[3].objekt[7].skript = raw;
  g.rooms[3].cellscript(12, 34) = raw;
  stripcomments(1, 3);
  stripcomments(4, 5);
  stripcomments(5, 3, 7);
  stripcomments(6, 3, 12, 34);
  EXPECT_EQ(g.rooms[3].skript, clean);
  EXPECT_EQ(g.roomchars[5].charskript, clean);
  EXPECT_EQ(g.rooms[3].objekt[7].skript, clean);
  EXPECT_EQ(*g.rooms[3].findcellscript(12, 34), clean);
  // A cell without a script and an unknown kind change nothing.
  stripcomments(6, 3, 1, 1);
  // Looking for a missing cell script must not create one.
  EXPECT_EQ(g.rooms[3].findcellscript(1, 1), nullptr);
  stripcomments(7, 3);
}

TEST_F(Fields, BracetableSkipsPositionOneAndMatchesNesting) {
  // The brace at position 1 is skipped, so the pair at 3 and 5 comes first and the last "}" has no
  // partner.
  bracetable(1, "{a{b}c}");
  EXPECT_EQ(at(g.loop1jumps[1]), Loop(3, 5));
  EXPECT_EQ(at(g.loop1jumps[2]), Loop(0, 0));

  bracetable(2, "x{a{b}c}d{e");
  // Entries are ordered by their opening brace, not by their closing one.
  EXPECT_EQ(at(g.loop2jumps[1]), Loop(2, 8));
  EXPECT_EQ(at(g.loop2jumps[2]), Loop(4, 6));
  EXPECT_EQ(at(g.loop2jumps[3]), Loop(10, 12));  // unmatched: length + 1
  // A new table starts from zero; another kind touches neither table.
  bracetable(2, "x{}");
  EXPECT_EQ(at(g.loop2jumps[1]), Loop(2, 3));
  EXPECT_EQ(at(g.loop2jumps[2]), Loop(0, 0));
  EXPECT_EQ(bracetable(3, "x{}"), 0);
  EXPECT_EQ(at(g.loop1jumps[1]), Loop(3, 5));
}

TEST_F(Fields, BraceTablesStopAtTheirCapacity) {
  std::string text = "x";
  for (int i = 0; i < 150; ++i) text += "{}";
  EXPECT_EQ(bracetable(1, text), 0);
  // Pair k opens at 2k and closes at 2k+1, so entry 100 is 200 and 201. Later pairs are dropped
  // without an error.
  EXPECT_EQ(at(g.loop1jumps[100]), Loop(200, 201));

  Rcutscene& main = g.scripts[1];
  for (int i = 0; i < 150; ++i) main.skript.Add("x {}");
  EXPECT_EQ(mainbracetable(1), 0);
  EXPECT_EQ(at(g.mainjumps[100]), (Main{99, 3, 99, 4}));
}

TEST_F(Fields, MainbracetableFollowsBlocksOverLines) {
  g.scripts[2].skript = {"x {", " y", " }"};
  mainbracetable(2);
  // Lines count from 0 and columns from 1.
  EXPECT_EQ(at(g.mainjumps[1]), (Main{0, 3, 2, 2}));
  EXPECT_EQ(at(g.mainjumps[2]), (Main{0, 0, 0, 0}));

  // Braces in column 1 neither open nor close; nesting counts.
  g.scripts[2].skript = {"{ a {", "}", " b { c }", "  }", "x"};
  mainbracetable(2);
  EXPECT_EQ(at(g.mainjumps[1]), (Main{0, 5, 3, 3}));
  EXPECT_EQ(at(g.mainjumps[2]), (Main{2, 4, 2, 8}));

  // Unmatched: the column past the end of the last line.
  g.scripts[2].skript = {"on {", " x", " yz"};
  mainbracetable(2);
  // The last line has three characters, hence column 4.
  EXPECT_EQ(at(g.mainjumps[1]), (Main{0, 4, 2, 4}));
}

TEST_F(Fields, MainbracetableWithoutAMainScriptIsEmpty) {
  // An old entry that must be gone even when there is no script to scan.
  g.mainjumps[1] = Rmainjump{1, 2, 3, 4};
  EXPECT_EQ(mainbracetable(-1), 0);
  EXPECT_EQ(at(g.mainjumps[1]), (Main{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vm

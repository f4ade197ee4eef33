// Statement fetching: conditions, statements over several lines, and each
// context's own list and position.
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"

namespace vm {
namespace {

using Fetch = ScriptTest;
using V = std::vector<std::string>;

// Feeds script text to the queues, function slots and scripts, takes statements out again with
// nextcommand or fetchall, and compares them with the expected list. A fetch also decides
// conditions, so these tests prepare the variables first and then look at both the statements
// returned and the position left behind. Other tests call testcondition directly to see one
// condition and what it changes. This helper sets such a boolean in the first slot that has the
// name or no name at all, so named slots must have no gaps before them; with every slot taken it
// does nothing.
void setbool(const std::string& name, bool on) {
  for (RGamebool& b : g.gamebools) {
    if (b.name == name || b.name.empty()) {
      b.name = name;
      b.checked = on;
      return;
    }
  }
}

// A false condition drops exactly one following unit: a statement, a whole block, or another
// condition or timer together with what that one governs. With a true and b false, the second
// condition drops x() and y() still runs.
TEST_F(Fetch, ConditionsRunOrSkipTheirBodies) {
  struct Case {
    const char* block;
    bool a, b;
    V out;
  } cases[] = {
      {"{if_bool(a;true){speech(self;open)}walkto(5;5)", false, false, {"walkto(5;5)"}},
      {"{if_bool(a;true){speech(self;open)}walkto(5;5)", true, false, {"speech(self;open)", "walkto(5;5)"}},
      {"{if_bool(a;true) if_bool(b;true) x() y()", false, true, {"y()"}},
      {"{if_bool(a;true) if_bool(b;true) x() y()", true, true, {"x()", "y()"}},
      {"{if_bool(a;true) if_bool(b;true) x() y()", true, false, {"y()"}},
      {"{ifnot_bool(a;true) x() y()", false, false, {"x()", "y()"}},
      {"{ifnot_bool(a;true) x() y()", true, false, {"y()"}},
      {"{if_bool(a;true) timer(1) x() y()", false, false, {"y()"}},
      {"{if_bool(a;true) { if_bool(b;true) {x()} y() } z()", false, true, {"z()"}},
      {"{if_bool(a;true) { if_bool(b;true) {x()} y() } z()", true, false, {"y()", "z()"}},
      {"{if_bool(a;true) {x()", false, false, {}},                         // an open block swallows the rest
      {"{x() if_bool(a;true)", false, false, {"x()", "if_bool(a;true)"}},  // nothing after it
      {"{  Speech (self;Hi)", false, false, {"Speech (self;Hi)"}},
  };
  for (const Case& c : cases) {
    // Every row starts from fresh state, or booleans and queued text of the row before would leak
    // in. Column 1 is the first character of the text.
    resetglobals();
    g.ctxcolumn[1] = 1;
    setbool("a", c.a);
    setbool("b", c.b);
    g.eventqueue.Add(c.block);
    EXPECT_EQ(fetchall("obj"), c.out) << c.block << " a=" << c.a << " b=" << c.b;
    // The event queue gives up an entry once it is read to its end, even when a block in it was
    // never closed.
    EXPECT_TRUE(g.eventqueue.empty()) << c.block;
  }
}

// Lines are joined without a space, so "Hel" and "lo)" give "Hello)". The last statement, z(3,
// never gets its closing bracket and is not returned.
TEST_F(Fetch, StatementsSpanLinesAndMissingClosersAreDropped) {
  addscript("cut1", {"speech(self;Hel", "lo) x(1) y(", "2)  z(3"});
  EXPECT_EQ(fetchall("cut", 1), (V{"speech(self;Hello)", "x(1)", "y(2)"}));
  // the script's end ended the cutscene
  g.cutmode.incutscene = true;
  // Back to the start of the script, lines counting from 0 and columns from 1, so that the same
  // three statements can be read again.
  g.cutmode.position = Rlinecol{0, 1};
  EXPECT_EQ(fetchall("cut", 1).size(), 3u);
  EXPECT_FALSE(g.cutmode.incutscene);
}

// Each context name leads to its own position entry: ob2 uses 2, and function slot n uses n + 5,
// so obf12 uses 17. Reading one context must not move another.
TEST_F(Fetch, EachContextReadsItsOwnListAndPosition) {
  g.loop1queue.Add("{a() b()");
  g.functionslots[12].scriptpart.Add("f()");
  g.functionslots[12].scriptpart.Add("g()");
  g.ctxcolumn[17] = 1;
  g.mainscript = addscript("main", {"m1() if_num(zz;1) {", "skipped()", "}", "m2()"});
  EXPECT_EQ(nextcommand("ob2", 4999), "a()");
  // In "{a() b()" the statement fills columns 2 to 4, so the next fetch starts at 5.
  EXPECT_EQ(g.ctxcolumn[2], 5);
  EXPECT_EQ(nextcommand("obf12", 4999), "f()");
  EXPECT_EQ(g.ctxline[17], 1);
  // The variable zz was never set and counts as 0, so the block over three lines is skipped and
  // m2() follows directly.
  EXPECT_EQ(fetchall("mai"), (V{"m1()", "m2()"}));
  EXPECT_EQ(g.mainpos.line, 4);  // left for the runner to rewind
  // Repeating contexts start again after their end.
  EXPECT_EQ(fetchall("ob2"), (V{"b()"}));
  // Unlike the event queue, this list keeps its text, and reaching the end only rewinds the
  // position.
  EXPECT_EQ(nextcommand("ob2", 4999), "a()");
  // Function slots run from 1 to 100. A name that is malformed, out of range or too long gives the
  // end text, not some other context's statement.
  for (const char* bad : {"obx", "obf0", "obf101", "obf", "obj1", "", "main"}) {
    EXPECT_EQ(nextcommand(bad, 4999), endtext) << bad;
  }
  EXPECT_EQ(nextcommand("cut", 0), endtext);
}

// Since n is unset and counts as 0, each condition on 3 fails and skips to the end of the text.
// Only the third text has a statement before that, so at most one comes out.
TEST_F(Fetch, ARepeatingContextThatEndsInsideASkipEndsThere) {
  // The skipped body runs to the end of the source: the context rewinds and
  // the fetch ends instead of reading the same condition again.
  for (const char* text : {"if_num(n;3) ssetneu", "if_num(n;3) if_num(n;3)", "a() if_num(n;3) open(x"}) {
    g.functionslots[1].scriptpart.Clear();
    g.functionslots[1].scriptpart.Add(text);
    g.ctxline[6] = 0;
    g.ctxcolumn[6] = 1;
    const V out = fetchall("obf1");
    EXPECT_LE(out.size(), 1u) << text;
    EXPECT_EQ(g.ctxline[6], 0) << text;
    // A skip still pending here would swallow the first statement of the next fetch.
    EXPECT_FALSE(g.skipnext);
  }
  g.loop1queue.Add("{if_bool(a;true) x(");
  EXPECT_EQ(nextcommand("ob2", 4999), endtext);
}

// A brace alone holds no statement, so the fetch ends but the entry stays queued. Text added later
// is still reached behind it.
TEST_F(Fetch, AQueueHoldingOnlyABraceEndsWithoutLosingIt) {
  g.eventqueue.Add("{");
  EXPECT_EQ(nextcommand("obj", 4999), endtext);
  EXPECT_EQ(g.eventqueue.Count(), 1);
  g.eventqueue.Add("{x()");
  EXPECT_EQ(fetchall("obj"), (V{"x()"}));
}

// Fetching alone changes selfchar, as nothing here runs the statements. The markers are still
// returned like any other statement, and -1 means that no character is set.
TEST_F(Fetch, SelfMarkersSetAndClearTheSelfCharacter) {
  g.enterexitqueue.Add("c1(7) showinfo(a) c2(7)");
  EXPECT_EQ(nextcommand("obo", 4999), "c1(7)");
  EXPECT_EQ(g.selfchar, 7);
  nextcommand("obo", 4999);
  EXPECT_EQ(nextcommand("obo", 4999), "c2(7)");
  EXPECT_EQ(g.selfchar, -1);
}

// The rows share one state and some change it, so their order is part of the test. A key's down
// mark is used up by the first if_keydown, but its held mark is separate, so if_keypressed still
// holds afterwards. The result none means the text is no known condition at all, which differs
// from one that fails.
TEST_F(Fetch, ConditionTestsAndTheirSideEffects) {
  g.keystates['A'].down = 1;
  g.keystates['A'].held = 1;
  g.keystates[32].held = 0;
  g.mousedata.wheelisdown = 1;
  g.focuschar = "\"none\"";
  g.roomchars[3].instance = "bob";
  g.roomchars[3].iswhere = "hall";
  g.roomchars[3].inventory[2].Add("Key");
  // Names character 3, bob, as the current one, which if_ischar compares with.
  g.selfchar = 3;
  g.gameints[5].name = "score";
  g.gameints[5].wert = 12;
  g.gameints[6].name = "word";
  g.gameints[6].text = "Hello";
  g.gameints[6].isstring = true;
  g.scripts[9].name = "talk";
  // Makes "self" in if_textscene mean script 9, the scene whose row 2, entry 3 is set below. Row
  // 12 fails without being an error.
  g.textmode.name_of_scene = "talk";
  g.textmode.rows[9][2][3] = 1;
  g.linkitem = "";
  g.currentcommand = "look";
  struct Case {
    const char* statement;
    Tcondition want;
  } cases[] = {
      {"if_keydown(a)", Tcondition::holds},
      {"if_keydown(a)", Tcondition::fails},  // consumed
      {"if_keypressed(A)", Tcondition::holds},
      {"ifnot_keypressed(space)", Tcondition::holds},
      {"if_keypressed(nokey)", Tcondition::fails},
      {"if_mousewheel(down)", Tcondition::holds},
      {"if_mousewheel(down)", Tcondition::fails},
      {"if_num(score;>10)", Tcondition::holds},
      {"if_num(score;<10)", Tcondition::fails},
      {"if_num(score;12)", Tcondition::holds},
      {"if_num([mousex];0)", Tcondition::holds},
      {"if_num(score;100000*100000)", Tcondition::fails},
      {"if_string(word;hello)", Tcondition::holds},
      {"if_string(word;bye)", Tcondition::fails},
      {"if_bool(newflag;false)", Tcondition::holds},
      {"if_bool(newflag;true)", Tcondition::fails},
      {"if_ischar(bob)", Tcondition::holds},
      {"if_charin(bob;hall)", Tcondition::holds},
      {"if_charin(ann;hall)", Tcondition::fails},
      {"if_hasitem(bob;key)", Tcondition::holds},
      {"if_hasitem(off;key)", Tcondition::fails},
      {"if_focus(none)", Tcondition::holds},
      {"if_textscene(self;2;3;1)", Tcondition::holds},
      {"if_textscene(self;2;4;1)", Tcondition::fails},
      {"if_textscene(self;12;3;1)", Tcondition::fails},
      {"if_link([empty])", Tcondition::holds},
      {"if_command(look)", Tcondition::holds},
      {"if_touch(false)", Tcondition::holds},
      {"if_obj(nothing;1)", Tcondition::fails},
      {"if_item(nothing;1)", Tcondition::fails},
      {"if_room(hall)", Tcondition::fails},
      {"iffy()", Tcondition::none},
      {"walkto(1;1)", Tcondition::none},
      {"ifnot_nothing(1)", Tcondition::none},
  };
  // 100000 * 100000 is beyond 32 bits, so that comparison fails instead of wrapping round to some
  // number.
  for (const Case& c : cases) EXPECT_EQ(testcondition(c.statement), c.want) << c.statement;
  EXPECT_EQ(g.keystates['A'].countdown, -1);
  // Asking about an unknown boolean was enough to create it, with the value false.
  EXPECT_EQ(g.gamebools[1].name, "newflag");
}

// An unset variable counts as 0, so the condition holds both times. Only the console tells the two
// calls apart, and it may carry the full warning text just once.
TEST_F(Fetch, TheIfNumWarningComesOncePerName) {
  EXPECT_EQ(testcondition("if_num(ghost;0)"), Tcondition::holds);
  EXPECT_EQ(testcondition("if_num(ghost;0)"), Tcondition::holds);
  int warnings = 0;
  for (const std::string& l : g.console.liste) {
    warnings += l == "Warning : Variable ghost was used with if_num before being set with setnum!";
  }
  EXPECT_EQ(warnings, 1);
}

// Variable a is unset, so the first condition fails and x() is dropped along with the key
// condition. That condition is still tested on the way, which clears the key.
TEST_F(Fetch, ASkippedKeydownStillConsumesTheKey) {
  g.keystates['K'].down = 1;
  g.eventqueue.Add("{if_bool(a;true) if_keydown(k) x() y()");
  EXPECT_EQ(fetchall("obj"), (V{"y()"}));
  EXPECT_EQ(g.keystates['K'].down, 0);
}

// A fetch that called itself for each skipped condition or open block could run out of stack here,
// so the depth has to be kept without recursion.
TEST_F(Fetch, LongRunsOfConditionsNeedNoStack) {
  // 100,000 false conditions nested under one another, then 100,000 in a row.
  std::string nested = "{";
  for (int i = 0; i < 100000; ++i) nested += "if_num(n;1) ";
  // The first false condition takes the whole chain and x() with it, leaving y().
  nested += "x() y()";
  g.eventqueue.Add(nested);
  std::string row = "{";
  for (int i = 0; i < 100000; ++i) row += "if_num(n;1) a() ";
  row += "z()";
  g.eventqueue.Add(row);
  std::string braces = "{";
  // These conditions are true, as n counts as 0, so all 5000 blocks are entered and their closing
  // braces must be passed over before last().
  for (int i = 0; i < 5000; ++i) braces += "if_num(n;0){";
  braces += "deep()";
  for (int i = 0; i < 5000; ++i) braces += "}";
  g.eventqueue.Add(braces + " last()");
  EXPECT_EQ(fetchall("obj"), (V{"y()", "z()", "deep()", "last()"}));
}

TEST_F(Fetch, AMegabyteStatementIsOneStatement) {
  std::string big = "{showinfo(" + std::string(1 << 20, 'x') + ") after()";
  g.eventqueue.Add(big);
  const V out = fetchall("obj");
  ASSERT_EQ(out.size(), 2u);
  // The ten extra characters are the nine of "showinfo(" and the closing bracket, so nothing of
  // the text was cut. Running it afterwards only has to finish.
  EXPECT_EQ(out[0].size(), (1u << 20) + 10);
  docommand(out[0]);
}

}  // namespace
}  // namespace vm

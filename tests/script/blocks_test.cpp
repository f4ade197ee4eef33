// Event blocks: headers, their bodies joined into one line, and the queues.
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"
#include "core/stringlist.h"

namespace vm {
namespace {

// Takes its vector by value, so a case's script or a braced list can be passed alike. Entries keep
// their order, and an empty string stays a line of its own, which the cases with "" between two
// lines rely on.
TStringList lines(std::vector<std::string> l) {
  TStringList s;
  for (auto& x : l) s.Add(x);
  return s;
}

using Blocks = ScriptTest;

// Each case runs getblock on one script and compares the single text queued. That text lacks the
// block's closing brace: {a()} is queued as "{a()". A body without braces is one statement, with a
// condition before it kept in front: if_bool(x;true) speech(self;hi) walkto(1;1) gives
// "if_bool(x;true)speech(self;hi)". Of three names the third is not found, the first of two equal
// headers wins, and "1" finds row(12;...) by the start of its number. A letter before the keyword
// rules a header out, as in gotolevel(2).
TEST_F(Blocks, HeadersMatchAndTheirBlocksBecomeOneLine) {
  struct Case {
    std::vector<std::string> script;
    const char* name;
    const char* keyword;
    const char* queued;  // "" = nothing found
  } cases[] = {
      {{"on(Click) {a()}"}, "click", "on", ""},      // names compare exactly
      {{"ON(click) {a()}"}, "click", "on", "{a()"},  // keywords do not
      {{"on(click;use) {a()}"}, "use", "on", "{a()"},
      {{"on(a;b;c) {x()}"}, "c", "on", ""},
      {{"on(click)", "{speech(self;hello)", "  walkto(3;4)", "}"}, "click", "on", "{speech(self;hello)  walkto(3;4)"},
      {{"on(click) speech(self;hi) walkto(1;1)"}, "click", "on", "speech(self;hi)"},
      {{"on(click) if_bool(x;true) speech(self;hi) walkto(1;1)"}, "click", "on", "if_bool(x;true)speech(self;hi)"},
      {{"on(click) IF_bool(x;true) { a() } b()"}, "click", "on", "IF_bool(x;true){ a() }"},
      {{"on(click){}"}, "click", "on", "{"},
      {{"on(use){if_bool(a;true){x()}y()}"}, "use", "on", "{if_bool(a;true){x()}y()"},
      {{"on(use) {first()}", "on(use) {second()}"}, "use", "on", "{first()"},
      {{"gotolevel(2)", "level(2) {x()}"}, "2", "level", "{x()"},
      {{"function(look)", "on(look) {right()}"}, "look", "on", "{right()"},
      {{"stopfunction(look) on(look) {right()}"}, "look", "on", "{right()"},
      {{"row(12;text;true) {x()}"}, "1", "row", "{x()"},
      {{"on(click) {a(){b()}"}, "click", "on", "{a(){b()}"},  // unmatched: to the end
      {{}, "click", "on", ""},
  };
  // getblock adds to the queue, so it is emptied before each case; otherwise the count of one
  // below would include earlier blocks.
  for (const Case& c : cases) {
    g.eventqueue.Clear();
    getblock(lines(c.script), c.name, false, c.keyword);
    // "Nothing found" differs from an empty block: on(click){} does queue a text, the lone "{".
    if (*c.queued == '\0') {
      EXPECT_TRUE(g.eventqueue.empty()) << c.script.size() << " " << c.name;
    } else {
      // An assertion that stops the test, because entry 0 must not be read from an empty queue.
      ASSERT_EQ(g.eventqueue.Count(), 1) << c.name;
      EXPECT_EQ(g.eventqueue[0], c.queued) << c.name;
    }
  }
}

// A script reads as its lines joined with nothing between them: a header, a
// name or a block may be cut anywhere, and what ends the line before counts
// as the character before the keyword.
TEST_F(Blocks, LineEndsAddNothing) {
  // The lines "row(1" and "2;t;1) {x()}" read as row(12;t;1) {x()}, which "1" finds. Empty lines
  // inside a body are passed over: if_bool(x;1), b() and c() on lines of their own queue
  // "if_bool(x;1)b()", since the body ends after the first statement behind the condition. A
  // header cut off before its parenthesis closes, or followed by blanks alone, queues nothing.
  struct Case {
    std::vector<std::string> script;
    const char* name;
    const char* keyword;
    const char* queued;  // "" = nothing found
  } cases[] = {
      {{"o", "n(click) {a()}"}, "click", "on", "{a()"},
      {{"on(cl", "ick)", "{a()}"}, "click", "on", "{a()"},
      {{"on(click) {a(", ")", "}"}, "click", "on", "{a()"},
      {{"x", "on(click) {a()}"}, "click", "on", ""},  // "xon" is no header
      {{"x ", "on(click) {a()}"}, "click", "on", "{a()"},
      {{"x;", "ON(click) {a()}"}, "click", "on", "{a()"},
      {{"goto", "level(2) {x()}"}, "2", "level", ""},
      {{"on(click)", "", "if_bool(x;1)", "", "b()", "c()"}, "click", "on", "if_bool(x;1)b()"},
      {{"on(click) i", "f_bool(x;1) {b()", "}"}, "click", "on", "if_bool(x;1){b()}"},
      {{"on(use) {a()}", "on(click) {b()}"}, "click", "on", "{b()"},
      {{"on(use) {a()}on", "(click) {b()}"}, "click", "on", "{b()"},
      {{"on(use)", "on(click) {b()}"}, "click", "on", "{b()"},  // on(use)'s block is the next header
      {{"row(1", "2;t;1) {x()}"}, "1", "row", "{x()"},
      {{"lev", "el(3)", " ", "{x()}"}, "3", "level", "{x()"},
      {{"on(click"}, "click", "on", ""},
      {{"on(click)", "  "}, "click", "on", ""},
  };
  for (const Case& c : cases) {
    g.eventqueue.Clear();
    getblock(lines(c.script), c.name, false, c.keyword);
    // Many cases look for the same name, so a failure is labelled with the first script line
    // instead. The test for an empty script keeps c.script[0] from being read when there is no
    // line.
    const std::string shown = c.script.empty() ? "" : c.script[0] + "|...";
    if (*c.queued == '\0') {
      EXPECT_TRUE(g.eventqueue.empty()) << shown;
    } else {
      ASSERT_EQ(g.eventqueue.Count(), 1) << shown;
      EXPECT_EQ(g.eventqueue[0], c.queued) << shown;
    }
  }
}

// With the third argument false, the name of an "on" block picks its queue: loop1 and loop2 have
// one each, enter and exit share one, and mouse goes to the event queue. With true, the block is
// stored in a single text instead, g.pendingaction for "on" and g.leveltext for "level" and "row".
TEST_F(Blocks, BlocksGoToTheirQueueOrAreStored) {
  const TStringList script =
      lines({"on(loop1) {l1()} on(loop2) {l2()} on(enter) {en()} on(exit) {ex()} on(mouse) {m()}", "level(3) {lv()}",
             "row(4;Hello;true) {r()}"});
  // The shared queue is checked for its order too, so enter has to be looked up before exit.
  for (const char* name : {"loop1", "loop2", "enter", "exit", "mouse"}) getblock(script, name, false, "on");
  EXPECT_EQ(g.loop1queue.lines(), (std::vector<std::string>{"{l1()"}));
  EXPECT_EQ(g.loop2queue.lines(), (std::vector<std::string>{"{l2()"}));
  EXPECT_EQ(g.enterexitqueue.lines(), (std::vector<std::string>{"{en()", "{ex()"}));
  EXPECT_EQ(g.eventqueue.lines(), (std::vector<std::string>{"{m()"}));

  // A marker value: a search that finds nothing must leave the stored action as it was, not clear
  // it first.
  g.pendingaction = "kept";
  getblock(script, "nothing", true, "on");
  EXPECT_EQ(g.pendingaction, "kept");
  getblock(script, "mouse", true, "on");
  EXPECT_EQ(g.pendingaction, "{m()");
  getblock(script, "3", true, "level");
  EXPECT_EQ(g.leveltext, "{lv()");
  // Row blocks overwrite the text that the level lookup has just stored, so a caller has to use
  // one before asking for the other.
  getblock(script, "4", true, "row");
  EXPECT_EQ(g.leveltext, "{r()");
  // All that stands between the header's parentheses is kept, not just the number looked for.
  EXPECT_EQ(g.rowheader, "4;Hello;true");
}

// The 20000 headers before the wanted one, on(x0) to on(x19999), share its keyword but not its
// name, so the search has to reject each and go on to the last line.
TEST_F(Blocks, AHeaderAtTheEndOfALongScriptIsFound) {
  TStringList script;
  for (int i = 0; i < 20000; ++i) script.Add("on(x" + std::to_string(i) + ") {setnum(a;1)}");
  script.Add("on(click) {found()}");
  getblock(script, "click", false, "on");
  ASSERT_EQ(g.eventqueue.Count(), 1);
  EXPECT_EQ(g.eventqueue[0], "{found()");
}

// A new name takes the next slot, counted from 1, and a known name gets its old slot back.
TEST_F(Blocks, TextLineSlotsAreNamedThenReused) {
  EXPECT_EQ(textoutslot("a"), 1);
  EXPECT_EQ(textoutslot("b"), 2);
  EXPECT_EQ(textoutslot("a"), 1);
  // With "a" and "b" in slots 1 and 2, the names n3 to n1000 bring the count to 1000 different
  // names. The next new name then starts again at slot 1.
  for (int i = 3; i <= 1000; ++i) textoutslot("n" + std::to_string(i));
  EXPECT_EQ(textoutslot("one more"), 1);
  EXPECT_EQ(touchflags(), 0);
}

}  // namespace
}  // namespace vm

// The command table and its lookup, the argument kinds and their errors.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"
#include "script/script_local.h"
#include "core/clock.h"
#include "core/convert.h"

namespace vm {
namespace {

using Dispatch = ScriptTest;

// A statement of a literal text, kept alive with it.
struct Tliteral {
  // Members are initialised in the order of their declaration, so text must stay declared above s:
  // the statement is built from the member, which lives as long as it does, and not from the
  // argument.
  explicit Tliteral(const char* t) : text(t), s(text) {}
  std::string text;
  Tstatement s;
};
// The statement belongs to keep. The next call with the same keep destroys it, so the returned
// reference must not be used beyond that call.
Tstatement& st(std::unique_ptr<Tliteral>& keep, const char* t) {
  keep = std::make_unique<Tliteral>(t);
  return keep->s;
}

// The rows the table's own rules pick, by testing every name in order.
std::vector<std::string> reference(const std::string& statement) {
  const std::string lower = lowercase(statement);
  std::vector<std::string> out;
  for (int r = 0; r < static_cast<int>(commandrows().size()); ++r) {
    const Rcommandrow& row = commandrows()[static_cast<std::size_t>(r)];
    // For a text that begins with "quit" the rows after the quit row are not tried, while those
    // before it still are.
    if (lower.starts_with("quit") && r > quitrow()) break;
    // Only the start is compared and no parenthesis is asked for, so "quitx" picks quit as well.
    if (!lower.starts_with(row.name)) continue;
    // The excluded prefixes keep a short name from taking a longer word: "setobjlight(a;1)" begins
    // with "setobj" too, yet must pick setobjlight alone. An empty exclusion has to be skipped,
    // because every string starts with the empty string and the row could never match.
    if (!row.notprefix1.empty() && lower.starts_with(row.notprefix1)) continue;
    if (!row.notprefix2.empty() && lower.starts_with(row.notprefix2)) continue;
    out.emplace_back(row.name);
  }
  return out;
}

std::vector<std::string> matched(const std::string& statement) {
  const Tstatement s(statement);
  // The array starts uninitialised and has room for eight rows; just the first n entries, as
  // counted by commandmatches, may be read.
  std::array<int, 8> rows;
  const int n = commandmatches(s, rows);
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) out.emplace_back(commandrows()[static_cast<std::size_t>(rows[k])].name);
  return out;
}

// The set drops repeated names, so equal sizes of table and set prove that no name occurs twice. A
// command added to the table needs both numbers raised.
TEST_F(Dispatch, TheTableHoldsEveryNameOnce) {
  EXPECT_EQ(commandrows().size(), 136u);
  std::set<std::string_view> names;
  for (const Rcommandrow& r : commandrows()) names.insert(r.name);
  EXPECT_EQ(names.size(), 136u);
  EXPECT_EQ(commandrows()[static_cast<std::size_t>(quitrow())].name, "quit");
}

// Compares the fast lookup with reference(), which tries the rows one by one. The vectors must
// agree in order as well as in content.
TEST_F(Dispatch, TheLookupPicksWhatThePrefixTestsPick) {
  // Every name, with and without arguments and in capitals, longer words
  // built on it, and the pairs kept apart.
  std::vector<std::string> statements = {"WalkTo(1;1)",
                                         "walktowards(1;1)",
                                         "setcharlight(a;1;1;1)",
                                         "setobj(a;1)",
                                         "setobjlight(a;1;1;1)",
                                         "SETOBJALPHA(a;1)",
                                         "link(key)",
                                         "linkchar(a;b)",
                                         "textscenestyle(useitem)",
                                         "textscene(t)",
                                         "speechvolume(60)",
                                         "quitx",
                                         "quit(1)",
                                         "showinventory(2)",
                                         "showinv(2)",
                                         "stopavi()",
                                         "stopvideo()",
                                         "loadroom (hall)",
                                         "x",
                                         "",
                                         "(",
                                         "setnum",
                                         "inv_up(1)",
                                         "set_rect_walkmap(a)"};
  // Three forms of each name: with arguments, as the start of a longer word, and without its last
  // letter. For quit these are "quit(a;b)", "quitx()" and "qui", the last of which must not pick
  // quit.
  for (const Rcommandrow& r : commandrows()) {
    statements.push_back(std::string(r.name) + "(a;b)");
    statements.push_back(std::string(r.name) + "x()");
    statements.push_back(std::string(r.name).substr(0, r.name.size() - 1));
  }
  for (const std::string& s : statements) EXPECT_EQ(matched(s), reference(s)) << s;
  // The rows of the last word are kept: each statement right after itself in
  // other capitals, and after words that differ in their last letter only.
  for (const std::string& s : statements) {
    // The statement comes back at the end, after words that differ from it at the front and at the
    // back, so rows kept from another word would show up as a mismatch.
    for (const std::string& t : {s, vm::uppercase(s), s + "x", "_" + s, s}) EXPECT_EQ(matched(t), reference(t)) << t;
  }
  // "setobj" and "setobk" have the same length and differ in one letter. Kept rows that were
  // recognised by less than the whole word would be wrong here.
  for (const char* s : {"setobj(a)", "setobk(a)", "setobj(a)", "setobjlight(a)", "setobjlighu(a)", "quit", "quiu", "Quit"})
    EXPECT_EQ(matched(s), reference(s)) << s;
  // Two rows may match one statement: the longer name comes first and "speech" follows, since
  // nothing excludes it. The setobj pair below yields one row each.
  EXPECT_EQ(matched("speechvolume(60)"), (std::vector<std::string>{"speechvolume", "speech"}));
  EXPECT_EQ(matched("setobj(a;1)"), (std::vector<std::string>{"setobj"}));
  EXPECT_EQ(matched("setobjlight(a;1)"), (std::vector<std::string>{"setobjlight"}));
  EXPECT_EQ(matched("quitsetnum(a;1)"), (std::vector<std::string>{"quit"}));
}

TEST_F(Dispatch, SetcharlightEndsBeforeSetcharAndQuitCloses) {
  headlesshost().closerequested = false;
  // Neither the capital nor the lack of parentheses matters. The flag is cleared beforehand, so a
  // true value can come from this command alone.
  docommand("Quit me");
  EXPECT_TRUE(headlesshost().closerequested);
  headlesshost().closerequested = false;
  std::unique_ptr<Tliteral> keep;
  // The text begins with "setchar" as well, so cmdsetchar has to tell the two apart itself: it
  // returns false for setcharlight and true for its own command.
  EXPECT_FALSE(cmdsetchar(st(keep, "setcharlight(a;1;2;3)")));
  EXPECT_TRUE(cmdsetchar(st(keep, "setchar(a;1)")));
}

TEST_F(Dispatch, ArgumentKinds) {
  // The variable holds 4 as a whole number and 4.5 as a decimal. The difference shows in field 3:
  // [n]*2 is 9 with the decimal and would be 8 without.
  g.gameints[1] = Rgameint{"n", false, "", 4, 4.5};
  g.gameints[2] = Rgameint{"s", true, "Word", 0, 0};
  g.roomchars[2].instance = "Bob";
  g.focuschar = "hero";
  std::unique_ptr<Tliteral> keep;
  // Fields are separated by ";" and counted from 1. The blanks, the quotes, the capitals of SELF
  // and the empty field 5 are each there for one of the checks below.
  const std::string text = R"(cmd( "Quoted" ; [s] x ;  [n]*2 ; SELF ;;last ))";
  Tstatement s(text);
  // The whole argument text loses its outer blanks but keeps its quotes; raw(1) takes the quotes
  // off its field.
  EXPECT_EQ(s.args(), R"("Quoted" ; [s] x ;  [n]*2 ; SELF ;;last)");
  EXPECT_EQ(s.raw(1), "Quoted");
  EXPECT_EQ(s.text(2), "Word x");
  EXPECT_EQ(s.name(2), "word x");
  EXPECT_EQ(s.number(3), 9);  // numeric placeholders carry the decimals
  // SELF means the focus character as long as g.selfchar names nobody. Once it is 2, the instance
  // name of room character 2 is returned.
  EXPECT_EQ(s.character(4), "hero");
  g.selfchar = 2;
  EXPECT_EQ(s.character(4), "Bob");
  EXPECT_EQ(s.raw(5), "");
  EXPECT_EQ(s.raw(6), "last");
  // A field past the last one reads as empty, just like the empty field 5, so the two cannot be
  // told apart by raw().
  EXPECT_EQ(s.raw(7), "");
  EXPECT_EQ(st(keep, "x(;a)").raw(1), "a");  // a field's own ";" is skipped
  EXPECT_EQ(st(keep, "x()").number(1), 0);
  // A leading sign makes the number relative to this base: +5 gives 10 + 5 = 15.
  g.exprbasereal = 10;
  EXPECT_EQ(st(keep, "x(+5)").number(1), 15);
  EXPECT_THROW(st(keep, "x(abc)").number(1), TEngineError);
  // The product is 10000000000, beyond the 32-bit range, and has to raise an error instead of
  // wrapping round.
  EXPECT_THROW(st(keep, "x(100000*100000)").number(1), TEngineError);
}

// One second is 50 steps, with a comma or a point before the decimals. Halves go to the even
// number: 1.25 s is 62.5 and gives 62, 1.35 s is 67.5 and gives 68, and 0.01 s is 0.5 and gives 0.
TEST_F(Dispatch, SecondsBecomeSteps) {
  std::unique_ptr<Tliteral> keep;
  struct Case {
    const char* text;
    int steps;
  } cases[] = {{"1,25", 62}, {"1.25", 62}, {"1.35", 68},    {"2", 100}, {"0.5", 25},  {"0.01", 0},
               {"0.03", 2},  {"1.5", 75},  {"3.0009", 150}, {"-2", 0},  {"-0.5", 25}, {" 3", 150}};
  for (const Case& c : cases) EXPECT_EQ(secondstosteps(c.text), c.steps) << c.text;
  // No digits, a bad fraction and a number too large must each raise an error, not count as a wait
  // of 0.
  for (const char* bad : {"", "x", "1.x", "99999999999"}) EXPECT_THROW(secondstosteps(bad), TEngineError) << bad;
  EXPECT_EQ(st(keep, "wait(1;5)").seconds(1), 50);
  EXPECT_THROW(st(keep, "wait(1;5)").seconds(0), TEngineError);  // the whole text is no time
}

TEST_F(Dispatch, AValueThatDoesNotConvertEndsTheStatementWithANotice) {
  docommand("setnum(a;5)");
  // The assignment is dropped as a whole: docommand catches the conversion error, and the variable
  // keeps its 5.
  docommand("setnum(a;100000*100000)");
  EXPECT_EQ(var("a")->wert, 5);
  EXPECT_TRUE(consolehas("\xA6"));
  // Counted after the first notice, so the next failure must add exactly one line. The unknown
  // command after it must add none.
  const int lines = g.console.liste.Count();
  docommand("setnum(a;abc)");
  EXPECT_EQ(var("a")->wert, 5);
  EXPECT_EQ(g.console.liste.Count(), lines + 1);
  docommand("unknown(thing)");
  EXPECT_EQ(g.console.liste.Count(), lines + 1);
}

// Each case sets one context flag and names the counter the wait must land in; with no flag it is
// g.waitcut. Only inside a function does routewait return true.
TEST_F(Dispatch, WaitsGoToTheContextsCounter) {
  struct Case {
    bool* flag;
    Integer* counter;
    bool ends;
  } cases[] = {{nullptr, &g.waitcut, false},
               {&g.inloop1, &g.waitloop1, false},
               {&g.inloop2, &g.waitloop2, false},
               {&g.inmainscript, &g.waitmain, false},
               {&g.infunction, &g.functionslots[4].warten, true}};
  // Must agree with the slot 4 named in the table above, since the current function picks the slot
  // whose counter is set.
  g.currentfunction = 4;
  for (const Case& c : cases) {
    g.waitcut = g.waitloop1 = g.waitloop2 = g.waitmain = g.functionslots[4].warten = 0;
    if (c.flag) *c.flag = true;
    EXPECT_EQ(routewait(40), c.ends);
    EXPECT_EQ(*c.counter, 40);
    // The expected counter already holds 40, so a sum of 40 over all five shows that the wait was
    // not added to a second one.
    EXPECT_EQ(g.waitcut + g.waitloop1 + g.waitloop2 + g.waitmain + g.functionslots[4].warten, 40);
    // Cleared before the next case, which would otherwise run with two contexts set.
    if (c.flag) *c.flag = false;
  }
}

TEST_F(Dispatch, TraceTagsNameTheContext) {
  docommand("a()");
  {
    // The context lasts as long as this object; the inner braces end it before c() runs.
    Teventcontext tag;
    docommand("b()");
  }
  g.infunction = true;
  g.currentfunction = 7;
  docommand("c()");
  // Switched off first, so that d() runs with the loop flag as its only context.
  g.infunction = false;
  g.inloop2 = true;
  docommand("d()");
  EXPECT_EQ(trace, (std::vector<std::string>{"-|a()", "obj|b()", "obf7|c()", "ob3|d()"}));
}

TEST_F(Dispatch, ABlockThatQueuesItselfStopsAtTheBudget) {
  // Each run of the block queues it again.
  g.eventqueue.Add("{setnum(n;+1)");
  Tstatementbudget budget;
  Teventcontext tag;
  int runs = 0;
  std::string s = nextcommand("obj", 4999);
  // Takes the trace hook out before the long loop, so its statements are not recorded one by one.
  settracehook(nullptr);
  // The queue is refilled in each round, so the end mark does not come up and the budget is what
  // stops the loop.
  while (!isend(s) && !budgetexhausted()) {
    docommand(s);
    // Has to come before nextcommand; with an empty queue the loop would end early and the budget
    // would not be reached.
    g.eventqueue.Add("{setnum(n;+1)");
    ++runs;
    s = nextcommand("obj", 4999);
  }
  EXPECT_EQ(runs, statementbudget);
  // Each executed statement adds 1 to n, so n counts what really ran, while runs counts the calls.
  EXPECT_EQ(var("n")->wert, statementbudget);
  // With the budget spent, a further statement has no effect: n stays the same, and the console
  // holds the notice.
  docommand("setnum(n;+1)");
  EXPECT_EQ(var("n")->wert, statementbudget);
  EXPECT_TRUE(consolehas("statements in one step"));
}

}  // namespace
}  // namespace vm

// The keyboard on a state set up directly: key states for the script
// conditions, Escape on cutscenes, videos and the game menu, the menu's slot
// names and question, the text-entry field, developer mode and the console.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "script/script.h"
#include "state/globals.h"
#include "state/settings.h"
#include "support/enginefixture.h"
#include "support/tempdir.h"
#include "world/world.h"

namespace vm {
namespace {

// Key codes as the key-down and key-up handlers get them. Code 65 is the A key whether or not a
// capital is meant; the typed character arrives separately.
constexpr int keyescape = 27, keyenter = 13, keya = 65;
// The leading byte marks a line as a notice from the console, which sets it apart from lines typed
// by the user.
const std::string separator = "\xA6--------------------------------";

// A real key sends a key-down, a character and a key-up. Here press(), type() and release() send
// them one by one, so press(keya) types no letter and type("a") sets no key state. What scripts
// would see is read through conditions, and what the keys started through the trace of statements.
class KeyboardTest : public Tenginetest {
 protected:
  void SetUp() override { fresh(); }
  // Again for each case of a table.
  void fresh() {
    resetglobals();
    g.gamestate = Tgamestate::ingame;
    // The menu opens only in a fully shown room, so the tests start from one.
    g.fadestate = Tfadestate::voll;
    g.rooms[1].name = "hall";
    g.roomcount = 1;
    g.activeroom = 1;
    g.coarsecell = 20;
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
    // The slot names are written to a file in this folder. It survives fresh(), so a test that
    // looks for the file has to remove it between cases.
    std::filesystem::create_directories(user.path() / "saves");
    g.userfolder = user.path();
    // The trace, the audio log and the host belong to the engine and not to g, so resetglobals()
    // leaves them as they were.
    engine.trace.clear();
    engine.audio.reset();
    engine.host.closerequested = false;
  }
  // What the entertext command leaves for the keyboard.
  static void startentry(int slot, int maxchar, int cursor, const std::string& backup) {
    g.textentry.active = true;
    // The slot in g.gameints that receives the text; 0 stands for no variable.
    g.textentry.giveover = slot;
    g.textentry.maxchar = maxchar;
    g.textentry.cursorpos = cursor;
    g.textentry.backup = backup;
  }
  static void press(int key) { handlekeydown(key, 0); }
  static void release(int key) { handlekeyup(key); }
  static void type(std::string_view text) {
    for (const char c : text) handlekeypress(c);
  }
  static std::vector<std::string> log() { return {g.console.liste.begin(), g.console.liste.end()}; }
  // Statements handed to the interpreter, without their context tags.
  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    // A trace entry is a context tag, a bar and the statement. Without a bar find() gives npos,
    // and npos + 1 is 0, so the whole entry is kept.
    for (const std::string& t : engine.trace) out.push_back(t.substr(t.find('|') + 1));
    return out;
  }
  std::filesystem::path savesini() const { return user.path() / "saves" / "saves.ini"; }
  static bool keydown(const char* name) {
    // Asking spends the event: a second question gets no for an answer until the key has been
    // released and pressed again. keyheld() can be asked repeatedly.
    return testcondition(std::string("if_keydown(") + name + ")") == Tcondition::holds;
  }
  static bool keyheld(const char* name) {
    return testcondition(std::string("if_keypressed(") + name + ")") == Tcondition::holds;
  }

  Ttempdir user;
};

// ---- key states ----------------------------------------------------------------------------------

TEST_F(KeyboardTest, AHeldKeyGivesOneDownEventUntilItIsReleased) {
  for (int repeat = 0; repeat < 40; ++repeat) press(keya);  // auto-repeat
  EXPECT_TRUE(keydown("a"));
  // A repeat of a key still held must not bring back the event that the line before has used up.
  press(keya);
  EXPECT_FALSE(keydown("a"));
  EXPECT_TRUE(keyheld("a"));
  release(keya);
  EXPECT_FALSE(keyheld("a"));
  press(keya);
  EXPECT_TRUE(keydown("a"));
}

TEST_F(KeyboardTest, KeysOutsideTheTableOrOutOfGameChangeNothing) {
  for (const int key : {-1, -100000, 256, 1000, INT_MAX, INT_MIN}) {
    press(key);
    release(key);
  }
  for (const Rkeystate& k : std::as_const(g.keystates)) EXPECT_EQ(k.held, 0);

  g.gamestate = Tgamestate::loadingdone;
  press(keya);
  press(keyescape);
  // Even an open console takes no characters while the game is not running.
  g.console.active = true;
  type("abc");
  EXPECT_EQ(g.keystates[keya].down, 0);
  EXPECT_EQ(g.console.zeile, "");
  EXPECT_FALSE(g.menuopen);
}

// Every typed byte and key code in every state that takes typing, with the indexes the
// typing goes through out of range: nothing but the allowed edits.
TEST_F(KeyboardTest, EveryTypedByteAndKeyIsSafeInEveryState) {
  struct Case {
    const char* name;
    void (*setup)();
  };
  const Case cases[] = {
      {"console", [] { g.console.active = true; }},
      {"text entry", [] { startentry(5, 300, 99, ""); }},
      {"text entry without variable", [] { startentry(0, 300, 0, ""); }},
      {"menu", [] { g.menuopen = true; }},
      {"menu without slot",
       [] {
         g.menuopen = true;
         // There are ten slots; 11 is one past the end.
         g.menuslot = 11;
       }},
      {"question",
       [] {
         g.menuopen = g.menuconfirm = true;
         g.menubutton = "load";
       }},
      {"world", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setup();
    // This includes Backspace, Enter and Escape, so a case may leave its state halfway through,
    // for example when the question is answered.
    for (int b = 0; b < 256; ++b) handlekeypress(static_cast<char>(b));
    for (const char b : g.console.zeile) {
      EXPECT_GE(static_cast<unsigned char>(b), 32);
      EXPECT_EQ(std::string_view("{}`\x7F\xB6").find(b), std::string_view::npos);
    }
    for (const char b : std::as_const(g.gameints)[5].text)
      EXPECT_EQ(std::string_view("()[]{}\x7F\xB6").find(b), std::string_view::npos);
    EXPECT_LE(g.savenames[1].size(), 15u);
    // Then every key code, pressed and released, on whatever the typing left.
    for (int key = -1; key <= 256; ++key) {
      press(key);
      release(key);
    }
  }
}

// ---- Escape --------------------------------------------------------------------------------------

TEST_F(KeyboardTest, EscapeInACutsceneSkipsItAndStopsItsVideo) {
  g.cutmode.incutscene = true;
  g.waitcut = 40;
  g.roomchars[5].instance = "bob";
  g.roomchars[5].speaktime = 30;
  g.offspeechtime = 20;
  // Three different channel numbers, so that the audio log shows which list was silenced.
  g.speechchannels[2] = 7;
  g.soundchannels[40] = 9;
  g.loopchannels[1] = 11;
  // A video still running is what makes Escape issue the stopavi() statement.
  g.videoremaining = 100;
  g.realwaiting = true;
  press(keyescape);
  EXPECT_TRUE(g.cutmode.jumpover);
  EXPECT_EQ(g.waitcut, 0);
  EXPECT_EQ(g.roomchars[5].speaktime, 0);
  EXPECT_EQ(g.offspeechtime, 0);
  EXPECT_EQ(engine.audio.count("channelstop", 7), 1u);
  EXPECT_EQ(engine.audio.count("channelstop", 9), 1u);
  EXPECT_EQ(engine.audio.count("channelstop", 11), 0u);  // looping sounds play on
  EXPECT_EQ(statements(), std::vector<std::string>{"stopavi()"});
  EXPECT_FALSE(g.realwaiting);
  EXPECT_FALSE(g.menuopen);
  // Escape is still recorded as a key, so scripts can react to it as well.
  EXPECT_EQ(g.keystates[keyescape].down, 1);
}

TEST_F(KeyboardTest, EscapeWithTheConsoleOpenOnlyClosesIt) {
  g.developermode = true;
  press(devkey);
  ASSERT_TRUE(g.console.active);
  // A cutscene, a wait and a video are all there to be skipped, so their unchanged values show
  // that the console took the key first.
  g.cutmode.incutscene = true;
  g.waitcut = 40;
  g.videoremaining = 100;
  press(keyescape);
  EXPECT_FALSE(g.console.active);
  EXPECT_FALSE(g.mousedisabled);
  EXPECT_TRUE(g.cursorvisible);
  EXPECT_FALSE(g.cutmode.jumpover);
  EXPECT_EQ(g.waitcut, 40);
  EXPECT_TRUE(statements().empty());
  EXPECT_EQ(g.keystates[keyescape].down, 0);
}

TEST_F(KeyboardTest, EscapeOpensAndClosesTheBuiltInMenu) {
  // One line for each of the ten slots, read when the menu opens.
  writetextfile(savesini(), {"first", "second", "", "", "", "", "", "", "", "tenth"});
  struct Lowfps : Theadlesshost {
    int framerate() override { return 30; }
  } lowfps;
  // The frame rate is looked at while the menu opens, so the slow host has to be in place before
  // the key. It is a local and is taken out again straight after.
  sethost(&lowfps);
  press(keyescape);
  sethost(nullptr);
  EXPECT_TRUE(g.menuopen);
  EXPECT_TRUE(g.menushown);
  EXPECT_EQ(g.menufadecount, 0);
  EXPECT_TRUE(g.menufpschecked);
  EXPECT_TRUE(g.menulowfps);
  EXPECT_EQ(g.savenames[1], "first");
  EXPECT_EQ(g.savenames[10], "tenth");
  EXPECT_EQ(engine.audio.count("pause"), 1u);

  // The question holds Escape; without it, Escape starts the fade-out.
  g.menuconfirm = true;
  press(keyescape);
  EXPECT_TRUE(g.menushown);
  g.menuconfirm = false;
  press(keyescape);
  // Two flags carry the closing: menushown drops at once and starts the fade, while menuopen stays
  // until a step has finished it.
  EXPECT_FALSE(g.menushown);
  EXPECT_TRUE(g.menuopen);  // until the step has faded it out
  EXPECT_EQ(engine.audio.count("start"), 1u);
}

TEST_F(KeyboardTest, EscapeReachesTheMenuOnlyInAQuietFullyShownRoom) {
  struct Case {
    const char* name;
    void (*setup)();
    bool opens;
  };
  // In a dialogue the phase decides: with the rows waiting in phase 2 the menu may open, while in
  // phase 3 someone is speaking. During a cutscene Escape skips and opens nothing.
  const Case cases[] = {
      {"plain", [] {}, true},
      {"rows shown",
       [] {
         g.textmode.intextscene = true;
         g.textmode.phase = 2;
       },
       true},
      {"dialogue speaking",
       [] {
         g.textmode.intextscene = true;
         g.textmode.phase = 3;
       },
       false},
      {"menu disabled", [] { g.menuenabled = false; }, false},
      {"fading", [] { g.fadestate = Tfadestate::fadeout; }, false},
      {"cutscene", [] { g.cutmode.incutscene = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setup();
    press(keyescape);
    EXPECT_EQ(g.menuopen, c.opens);
  }
}

TEST_F(KeyboardTest, EscapeOpensTheMenuRoomAndClosesASubroom) {
  g.usemenuroom = true;
  g.menuroomname = "options";
  // The fade length of 10 appears as 200 in the statement, twenty times as much.
  g.menufadelen = 10;
  press(keyescape);
  EXPECT_TRUE(g.menuroomopen);
  g.subroomopen = true;  // as the subroom command leaves it
  press(keyescape);
  EXPECT_FALSE(g.menuroomopen);
  // The subroom flag is still set, so Escape returns from a subroom again and does not reopen the
  // menu room.
  press(keyescape);  // another subroom: closed, the menu room stays shut
  EXPECT_FALSE(g.menuroomopen);
  EXPECT_EQ(statements(), (std::vector<std::string>{"subroom (options;200)", "return()", "return()"}));
  EXPECT_FALSE(g.menuopen);
}

// ---- the built-in menu's typing ---------------------------------------------------------------

TEST_F(KeyboardTest, ASlotNameTakesFifteenLettersDigitsAndBlanks) {
  g.menuopen = true;
  g.menuslot = 3;
  // The comma, the exclamation mark and the number sign are dropped, which leaves 13 characters.
  // Of the next eight letters only "ab" fit into the 15.
  type("Hello, World! #2");
  EXPECT_EQ(g.savenames[3], "Hello World 2");
  type("abcdefgh");
  EXPECT_EQ(g.savenames[3], "Hello World 2ab");
  type("\b\b");
  EXPECT_EQ(g.savenames[3], "Hello World 2");
}

TEST_F(KeyboardTest, TheMenuQuestionAnswersYesWithYOrZ) {
  struct Case {
    char answer;
    const char* button;
  };
  for (const Case c : {Case{'y', "quit"}, Case{'z', "quit"}, Case{'y', "new"}, Case{'z', "new"}}) {
    SCOPED_TRACE(std::string(1, c.answer) + " " + c.button);
    fresh();
    g.menuopen = g.menuconfirm = true;
    g.menubutton = c.button;
    // Given a name so that the file can be seen to hold the current names and not just to exist.
    g.savenames[1] = "Keep";
    handlekeypress(c.answer);
    EXPECT_FALSE(g.menuconfirm);
    ASSERT_TRUE(std::filesystem::exists(savesini()));
    EXPECT_EQ(TTextReader::open(savesini()).readln(), "Keep");
    // Both answers save the names first. Quitting then asks the host to close and leaves the menu
    // open; a new game closes the menu, starts the audio again and runs the restart.
    const bool quit = std::string_view(c.button) == "quit";
    EXPECT_EQ(engine.host.closerequested, quit);
    EXPECT_EQ(g.menuopen, quit);
    // The restart runs "stopmusic()" inside itself.
    const std::vector<std::string> restarted{"restart()", "stopmusic()"};
    EXPECT_EQ(statements(), quit ? std::vector<std::string>{} : restarted);
    EXPECT_EQ(engine.audio.count("start"), quit ? 0u : 1u);
    // Otherwise the next case would find this file and pass without having written one.
    std::filesystem::remove(savesini());
  }
}

TEST_F(KeyboardTest, NoOrEscapeClosesOnlyTheQuestion) {
  for (const char answer : {'n', '\x1B'}) {
    fresh();
    g.menuopen = g.menuconfirm = true;
    g.menubutton = "quit";
    // Any other letter leaves the question open.
    handlekeypress('x');
    EXPECT_TRUE(g.menuconfirm);
    handlekeypress(answer);
    EXPECT_FALSE(g.menuconfirm);
    EXPECT_TRUE(g.menuopen);
    EXPECT_FALSE(engine.host.closerequested);
    // Refusing writes no slot names, unlike accepting.
    EXPECT_FALSE(std::filesystem::exists(savesini()));
  }
}

// ---- text entry ----------------------------------------------------------------------------------

TEST_F(KeyboardTest, TextEntryEditsAtTheCursorAndRefusesBrackets) {
  g.gameints[4].name = "answer";
  g.gameints[4].isstring = true;
  g.gameints[4].text = "ab";
  // Five characters at most, with the cursor in front of "ab".
  startentry(4, 5, 0, "old");
  const std::string& text = std::as_const(g.gameints)[4].text;
  press(37);  // Left at 0
  EXPECT_EQ(g.textentry.cursorpos, 0);
  type("([{}])");
  EXPECT_EQ(text, "ab");
  type("xy");
  EXPECT_EQ(text, "xyab");
  EXPECT_EQ(g.textentry.cursorpos, 2);
  // The z makes "xyzab", which is full, so the w is refused.
  type("zw");  // the fifth character fills it
  EXPECT_EQ(text, "xyzab");
  press(36);  // Home
  press(39);  // Right
  // Home and Right put the cursor behind the x, and Backspace removes the character before the
  // cursor.
  type("\b");
  EXPECT_EQ(text, "yzab");
  press(35);  // End
  EXPECT_EQ(g.textentry.cursorpos, 4);
  press(keya);  // keys go to the entry only
  EXPECT_EQ(g.keystates[keya].down, 0);

  // The cursor still stands at 4, beyond the now empty text; typing has to pull it back to 0
  // before inserting.
  g.gameints[4].text = "";  // a script emptied it meanwhile
  type("q");
  EXPECT_EQ(text, "q");
  EXPECT_EQ(g.textentry.cursorpos, 1);
  // Escape puts the backup back and ends there: the same press must not open the menu too.
  press(keyescape);
  EXPECT_EQ(text, "old");
  EXPECT_FALSE(g.textentry.active);
  EXPECT_FALSE(g.menuopen);

  startentry(4, 5, 3, "");
  type("!");
  // Enter keeps the edited text and just ends the entry.
  press(keyenter);
  EXPECT_FALSE(g.textentry.active);
  EXPECT_EQ(text, "old!");
}

// ---- developer mode ------------------------------------------------------------------------------

TEST_F(KeyboardTest, HoldingTheDeveloperKeyOverAHundredStepsStartsDeveloperMode) {
  // 100 steps are one too few and 101 are enough. The longer hold comes last because the code
  // after the loop needs the developer mode it leaves on.
  for (const int steps : {100, 101}) {
    SCOPED_TRACE(steps);
    fresh();
    press(devkey);
    for (int s = 0; s < steps; ++s) {
      // The steps do the counting of the held key, so the repeated presses alone would not start
      // developer mode.
      gamestep();
      press(devkey);  // auto-repeat
    }
    release(devkey);
    EXPECT_EQ(g.developermode, steps > 100);
    EXPECT_FALSE(g.console.active);
    EXPECT_EQ(g.keystates[devkey].held, 0);
    EXPECT_EQ(g.keystates[devkey].down, 0);
  }
  // In developer mode the key opens and closes the console, once per press.
  for (int repeat = 0; repeat < 5; ++repeat) press(devkey);
  EXPECT_TRUE(g.console.active);
  EXPECT_TRUE(g.mousedisabled);
  EXPECT_FALSE(g.cursorvisible);
  // The key that opens the console also sends a character, which must not end up in the input
  // line.
  handlekeypress(devkeychar);
  EXPECT_EQ(g.console.zeile, "");
  release(devkey);
  press(devkey);
  EXPECT_FALSE(g.console.active);
  EXPECT_TRUE(g.cursorvisible);
}

TEST_F(KeyboardTest, DeveloperKeysSetSpeedInfoPagesAndPause) {
  press(107);
  EXPECT_EQ(g.gamespeed, 1.0);  // not in developer mode
  g.developermode = true;
  // Held keys count here, since no release comes between the presses. The speed stops at 3.0 going
  // up and at 1.0 coming down.
  for (int i = 0; i < 30; ++i) press(107);
  EXPECT_EQ(g.gamespeed, 3.0);
  for (int i = 0; i < 30; ++i) press(109);
  EXPECT_EQ(g.gamespeed, 1.0);

  // Unlike the speed keys, these act when the key is released.
  release(122);  // F11
  EXPECT_TRUE(g.showgameinfo);
  release(50);
  EXPECT_EQ(g.gameinfokind, 2);
  // The flag says that another page follows. With it the key goes from page 1 to 2; without it the
  // key goes back to 1.
  g.gameinfomore = true;
  release(78);
  EXPECT_EQ(g.gameinfopage, 2);
  g.gameinfomore = false;
  release(78);
  EXPECT_EQ(g.gameinfopage, 1);
  release(19);
  EXPECT_TRUE(g.devpause);
}

// ---- the console ---------------------------------------------------------------------------------

class ConsoleTest : public KeyboardTest {
 protected:
  void SetUp() override {
    // The base set-up resets the state, so developer mode and the console have to be switched on
    // after it.
    KeyboardTest::SetUp();
    g.developermode = true;
    press(devkey);
    // The key toggles once per press, so it must be up again before a test can use it.
    release(devkey);
  }
  static void enter(std::string_view line) {
    type(line);
    // Enter works as a key code here and not as a typed character.
    press(keyenter);
  }
};

TEST_F(ConsoleTest, ALineRunsAsAStatementAndIsLogged) {
  // The blanks at both ends are cut before the line is run and logged.
  enter("  setnum(a;5)  ");
  EXPECT_EQ(statements(), std::vector<std::string>{"setnum(a;5)"});
  EXPECT_EQ(log().back(), "setnum(a;5)");
  EXPECT_EQ(g.console.zeile, "");
  // The trace shows only that the statement was handed over; finding the variable shows that it
  // ran. Its slot is not fixed, so the whole table is searched.
  bool found = false;
  for (const Rgameint& v : std::as_const(g.gameints)) found = found || (v.name == "a" && v.wert == 5);
  EXPECT_TRUE(found);
  // Keys typed into the console reach no script.
  EXPECT_EQ(g.keystates[keya].down, 0);
  press(keya);
  EXPECT_EQ(g.keystates[keya].down, 0);
}

TEST_F(ConsoleTest, CommandsReportWhatTheyName) {
  g.roomcount = 3;
  g.rooms[2].name = "kitchen";
  Rroom& kitchen = g.rooms[3];
  // Differs from room 2 only in the capital, so the report has to match the name exactly. A
  // character is found regardless of case: "Bob" finds "bob".
  kitchen.name = "Kitchen";
  kitchen.width = 640;
  kitchen.height = 480;
  // Shown in cells of 20 with the rest dropped: 45 gives 2 and 21 gives 1.
  kitchen.position = {45, 21};
  kitchen.light[1] = 10, kitchen.light[2] = 20, kitchen.light[3] = 30;
  Rroomobj& door = g.rooms[1].objekt[1];
  g.rooms[1].maxobj = 1;
  door.instance = "Door";
  door.zustand = 2;
  door.position = {10.5, 20};
  door.lightist[1] = 255, door.lightist[2] = 128, door.lightist[3] = 0;
  forgetobjectindex();
  Rroomchar& bob = g.roomchars[3];
  bob.instance = "bob";
  bob.iswhere = "kitchen";
  bob.charzoom_ist = 80;
  bob.position = {105.4, 62.5};
  // The walk map position is shown one higher and rounded with halves to even: 5 gives 6, and 2.5
  // becomes 3.5 and gives 4. The same rounding turns 62.5 into 62.
  bob.walkpixel = {5, 2.5};
  bob.lightist[1] = 1, bob.lightist[2] = 2, bob.lightist[3] = 3;
  g.gameints[1].name = "a";
  g.gameints[7].name = "s";
  g.gameints[7].isstring = true;
  // A slot far behind the others, so the count of 3 needs the whole table and cannot stop at the
  // first gap.
  g.gameints[3000].name = "z";
  g.textlines[2].name = "title";
  g.textlines[2].showntext = "Hello";

  struct Case {
    const char* line;
    std::vector<std::string> logged;
  };
  // The keyword "character" is logged in its short form with an extra blank. Some strings are
  // split after the marking byte because a following C or f is a hex digit and would be read as
  // part of the escape.
  const Case cases[] = {
      {"room Kitchen",
       {"room Kitchen", separator, "\xA6Room \"Kitchen\"", separator, "\xA6Width : 640 Height : 480",
        "\xA6Viewposition : 2/1", "\xA6Light : 10;20;30"}},
      {"room Cellar", {"room Cellar", "\xA6Room \"Cellar\" not found."}},
      {"object Door",
       {"object Door", separator, "\xA6Object \"Door\"", separator, "\xA6State : 2", "\xA6Position : 10/20",
        "\xA6Light : 255;128;0"}},
      {"character Bob",
       {"char  Bob", separator,
        "\xA6"
        "Character \"bob\"",
        separator, "\xA6Where : kitchen",
        "\xA6"
        "Char Zoom : 80%",
        "\xA6Position  (Pixel): 105/62", "\xA6Position  (Walkmap): 6/4", "\xA6Light : 1;2;3"}},
      // No name finds no free slot.
      {"character",
       {"char ",
        "\xA6"
        "Character \"\" not found."}},
      {"functions",
       {"functions", separator,
        "\xA6"
        "Functions currently running",
        separator, "\xA6The are no functions in progress."}},
      {"VARIABLES", {"VARIABLES", "\xA6There are currently 3 numbers and strings in use."}},
      {"textouts", {"textouts", separator, "\xA6Textout Strings used so far", separator, "\"title\" : Hello"}},
      {"fpsgraph",
       {"\xA6"
        "fpsgraph"}},
      {"timer", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The log is compared whole, so "timer" must leave it empty and "fpsgraph" must leave its
    // notice alone, without the typed line.
    g.console.liste.Clear();
    enter(c.line);
    EXPECT_EQ(log(), c.logged);
  }
  EXPECT_TRUE(g.showfpsgraph);
  EXPECT_TRUE(statements().empty());

  // Without a game there is no cell size: the scroll position reads 0/0.
  g.coarsecell = 0;
  g.console.liste.Clear();
  enter("room Kitchen");
  // Entry 5 comes after the typed line, two separators, the heading and the size. A cell size of 0
  // must not be divided by.
  EXPECT_EQ(log().at(5), "\xA6Viewposition : 0/0");

  // A slot with a script name counts as a running function.
  g.functionslots[4].scriptname = "tick";
  g.console.liste.Clear();
  enter("functions");
  EXPECT_EQ(log().back(), "\xA6   -tick");
}

TEST_F(ConsoleTest, HistoryWalksTypedLinesAndTypingRefusesMarkup) {
  consoleadd("first");
  // Notices are passed over when going back, so the second press of Up reaches "first".
  consolenotice("a notice");
  consoleadd("second");
  press(38);
  EXPECT_EQ(g.console.zeile, "second");
  press(38);
  EXPECT_EQ(g.console.zeile, "first");
  press(38);  // no older line
  EXPECT_EQ(g.console.zeile, "first");
  press(40);
  EXPECT_EQ(g.console.zeile, "second");
  // Going down past the newest line empties the input.
  press(40);
  EXPECT_EQ(g.console.zeile, "");

  press(33);  // Page Up while two more lines stay in view
  EXPECT_EQ(g.console.scrollpos, 2);
  press(33);
  EXPECT_EQ(g.console.scrollpos, 2);
  press(34);
  EXPECT_EQ(g.console.scrollpos, 0);

  // Braces, the backquote, control characters and the bytes 7F and B6 are refused. The byte that
  // marks notices can be typed.
  type("a{b}c`d\x7F\xB6\x01\xA6");
  EXPECT_EQ(g.console.zeile, "abcd\xA6");
  // Six Backspaces for five characters: the last one meets an empty line and does nothing.
  type("\b\b\b\b\b\b");
  EXPECT_EQ(g.console.zeile, "");
}

}  // namespace
}  // namespace vm

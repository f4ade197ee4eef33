// Mouse buttons and wheel driven as the game drives them: the mouse moves
// over objects, item cells, dialogue rows and the floor placed where the
// handlers' coordinates point, and a step runs the hover events before the
// presses. Covered: presses held behind a hover block, the built-in menu and
// its names file, speech cut short, dialogue rows, command slots, walking,
// click, double-click and release events; and, on built games, walk-then-act
// and saving and loading through the menu.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "mkgame/mkgame.h"
#include "state/globals.h"
#include "script/script.h"
#include "state/lookups.h"
#include "support/enginefixture.h"
#include "support/ingame.h"
#include "world/walking.h"
#include "world/world_local.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

int num(const std::string& name) {
  for (const Rgameint& v : std::as_const(g.gameints)) {
    if (v.name == name) return v.wert;
  }
  return -999;
}

// The lines of a text file with CR LF ends; an empty last entry after the
// last line end.
std::vector<std::string> filelines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

class ButtonsTest : public Tenginetest {
 protected:
  // Again for each case of a table: the state from scratch.
  void SetUp() override {
    freshingame();
    g.roomcount = 2;
    g.rooms[1].name = "hall";
    g.rooms[2].name = "yard";
    g.rooms[1].maxobj = g.rooms[2].maxobj = 2;
    g.activeroom = 1;
    g.coarsecell = 20;
    g.objects[1].name = "thing";
    g.objects[1].width = 40;
    g.objects[1].height = 30;
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
    g.userfolder = gamefolder() / "user";
    fs::create_directories(g.userfolder / "saves");
    for (int k = 1; k <= 10; ++k) g.savenames[k] = "save" + std::to_string(k);
    forgetobjectindex();  // the tests name objects directly
  }
  // Room object obj, shown, 40 x 30 at (100 obj, 100) in every room: its
  // middle is spot(obj), on the same place whichever room is shown.
  static void script(int room, int obj, std::vector<std::string> lines) {
    Rroomobj& o = g.rooms[room].objekt[obj];
    o.instance = "thing" + std::to_string(obj);
    o.source = "thing";
    o.sourcenum = 1;
    o.zustand = 1;
    o.position = TPoint2{100.0f * obj, 100};
    // At rest, in its own state with none queued, as a loaded room leaves it.
    o.sollpos = TPoint{100 * obj, 100};
    o.inst_zustand = -1;
    for (Byte& q : o.zustand_speicher) q = 255;
    o.skript.lines() = std::move(lines);
  }
  static TPoint spot(int obj) { return TPoint{100 * obj + 20, 115}; }
  // Nothing is placed here: the floor.
  static constexpr TPoint floorspot{300, 300};
  // The mouse moves to p; a target change queues its hover block and holds
  // the presses back until the next step.
  static void moveto(TPoint p) { handlemousemove(0, p.x, p.y); }
  // The mouse comes to rest over p: a step runs what the move queued.
  void hover(TPoint p) {
    moveto(p);
    gamestep();
  }
  static void press(const std::string& button = "mbleft", TPoint at = spot(1)) {
    handlemousedown(button, 0, at.x, at.y);
  }
  static void release(const std::string& button = "mbleft", TPoint at = spot(1)) {
    handlemouseup(button, 0, at.x, at.y);
  }
  static std::vector<std::string> queue() { return g.eventqueue.lines(); }
  static fs::path savesini() { return g.userfolder / "saves" / "saves.ini"; }
  static std::string lastconsole() {
    return g.console.liste.empty() ? "" : g.console.liste[g.console.liste.Count() - 1];
  }
  // Cursors on slots 1, 2 and 4; slot 2 looks, slot 4 uses.
  static void threecursors() {
    g.commandtable[1] = Rcommand{"look", "Look at", "Look at"};
    g.commandtable[2] = Rcommand{"use", "Use", "Use"};
    g.mousedata.frame[1] = "pointer";
    g.mousedata.frame[26] = "eye";
    g.mousedata.frame[76] = "hand";
    g.mousedata.commands[1] = 1;
    g.mousedata.commands[2] = 3;
    g.mousedata.commands[4] = 4;
    g.mousedata.currentbefehl = 1;
    g.mousedata.rightclick = 1;
  }
};

// ---- presses held behind a hover block --------------------------------------------------------

TEST_F(ButtonsTest, APressAndReleaseDuringAHoverChangeRunInTheNextStepAfterOnMouse) {
  script(1, 1,
         {"on(mouse){setnum(n;+1) setnum(moused;[n])}", "on(click){setnum(n;+1) setnum(clicked;[n])}",
          "on(release){setnum(n;+1) setnum(released;[n])}"});
  // The mouse comes onto the object and is pressed there in the same burst:
  // on(mouse) is queued, the press has to wait for it.
  moveto(spot(1));
  ASSERT_TRUE(g.hoverqueued);
  press();
  release();
  EXPECT_TRUE(g.clickdeferred);
  EXPECT_TRUE(g.releasedeferred);
  EXPECT_EQ(queue().size(), 1u);
  gamestep();  // on(mouse) runs, then the press and the release are replayed
  EXPECT_EQ(num("moused"), 1);
  EXPECT_EQ(num("clicked"), -999);
  EXPECT_FALSE(g.clickdeferred);
  EXPECT_FALSE(g.releasedeferred);
  gamestep();
  EXPECT_EQ(num("clicked"), 2);
  EXPECT_EQ(num("released"), 3);
}

TEST_F(ButtonsTest, ASecondPressInTheSameStepGoesThroughAndTheHeldOneIsForgotten) {
  script(1, 1, {"on(click){setnum(c;+1)}"});
  moveto(spot(1));
  ASSERT_TRUE(g.hoverqueued);
  press();
  press();
  EXPECT_FALSE(g.clickdeferred);
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(c;+1)"});
  gamestep();
  gamestep();
  EXPECT_EQ(num("c"), 1);
}

// ---- the built-in menu ---------------------------------------------------------------------------

TEST_F(ButtonsTest, MenuButtonsSetTheirValuesAndEndThePress) {
  script(1, 1, {"on(click){setnum(c;1)}"});
  hover(spot(1));  // the target keeps its value while the menu is open
  g.menuopen = true;
  const auto pressmenu = [](const std::string& button) {
    g.menubutton = button;
    press();
  };
  g.textpace = 3;
  std::vector<int> paces;
  for (int i = 0; i < 3; ++i) {
    pressmenu("textspeed");
    paces.push_back(g.textpace);
  }
  EXPECT_EQ(paces, (std::vector<int>{2, 4, 3}));
  pressmenu("textonoff");
  EXPECT_FALSE(g.speechtexton);
  pressmenu("textonoff");
  EXPECT_TRUE(g.speechtexton);
  pressmenu("slot7");
  EXPECT_EQ(g.menuslot, 7);
  for (const char* bad : {"slot0", "slot11", "slot", "slotx"}) pressmenu(bad);
  EXPECT_EQ(g.menuslot, 7);
  pressmenu("");  // beside every button
  pressmenu("quit");
  EXPECT_TRUE(g.menuconfirm);
  EXPECT_TRUE(g.menuopen);
  // None of these reached the world.
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(g.pressedtarget.empty());
  EXPECT_EQ(g.dblclicktime, 0);
}

TEST_F(ButtonsTest, PressesOnAnOpenMenuAreNotHeldBehindAHoverBlock) {
  // The step stands still while the menu is open, so a held press would be
  // swallowed by the next one, or replayed into the world once it closed.
  script(1, 1, {"on(click){setnum(c;1)}"});
  moveto(spot(1));  // a hover block queued just before the menu opened
  ASSERT_TRUE(g.hoverqueued);
  g.menuopen = g.menushown = true;
  g.menubutton = "slot4";
  press();
  EXPECT_EQ(g.menuslot, 4);
  EXPECT_FALSE(g.clickdeferred);
  gamestep();  // the menu holds the step before the replay
  EXPECT_TRUE(g.hoverqueued);
  g.menubutton = "slot5";
  press();
  EXPECT_EQ(g.menuslot, 5);
}

TEST_F(ButtonsTest, LoadOnAnEmptySlotClosesTheMenuAndRewritesTheNamesWithoutLoading) {
  g.menuopen = g.menushown = true;
  g.menuslot = 3;
  g.menubutton = "load";
  g.savenames[3] = "Before the bridge";
  press();
  EXPECT_FALSE(g.menuopen);
  EXPECT_FALSE(g.menushown);
  EXPECT_EQ(engine.audio.count("start"), 1u);
  const std::vector<std::string> names = filelines(savesini());
  ASSERT_EQ(names.size(), 11u);  // ten lines, each ending in CR LF
  EXPECT_EQ(names[2], "Before the bridge");
  EXPECT_EQ(names[9], "save10");
  EXPECT_EQ(g.fadestate, Tfadestate::voll);  // nothing is being loaded
  EXPECT_TRUE(g.pendingcommand.empty());
}

TEST_F(ButtonsTest, LoadOnAFilledSlotFadesTheRoomOutToLoadIt) {
  g.menuopen = true;
  g.menuslot = 10;
  g.menubutton = "load";
  writefilebytes(g.userfolder / "saves" / "save.010", "not read yet");
  press();
  EXPECT_EQ(g.fadestate, Tfadestate::fadeout);
  EXPECT_EQ(g.pendingcommand, "\"loadgame\"");
  EXPECT_EQ(g.pendingslot, 10);  // the restart point's load is taken over by the slot's
}

TEST_F(ButtonsTest, TheQuestionAnsweredThenThePressGoesOnToTheWorld) {
  struct Case {
    const char* name;
    const char* button;
    const char* answer;
    bool menuopen, close, restarted;
  };
  for (const Case& c :
       {Case{"no to quit", "quit", "no", true, false, false}, Case{"no to new", "new", "no", true, false, false},
        Case{"yes to quit", "quit", "yes", true, true, false}, Case{"yes to new", "new", "yes", false, false, true},
        Case{"beside both", "quit", "", true, false, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    script(1, 1, {"on(click){setnum(c;1)}"});
    hover(spot(1));  // the target keeps its value while the menu is open
    engine.host.closerequested = false;
    engine.trace.clear();
    fs::remove(savesini());
    g.menuopen = g.menuconfirm = true;
    g.menubutton = c.button;
    g.confirmbutton = c.answer;
    press();
    EXPECT_EQ(g.menuconfirm, *c.answer == 0);
    EXPECT_EQ(g.menuopen, c.menuopen);
    EXPECT_EQ(engine.host.closerequested, c.close);
    EXPECT_EQ(fs::exists(savesini()), c.close || c.restarted);
    EXPECT_EQ(std::count(engine.trace.begin(), engine.trace.end(), "-|restart()"), c.restarted ? 1 : 0);
    // Handled as a press on the world: the object's on(click); after a new
    // game the restart's start cutscene runs, and a press in a cutscene
    // raises no click.
    EXPECT_EQ(g.cutmode.incutscene, c.restarted);
    EXPECT_EQ(g.eventqueue.IndexOf("{setnum(c;1)"), c.restarted ? -1 : 0);
    EXPECT_EQ(g.pressedtarget, c.restarted ? "" : "obj1");
  }
}

// ---- the names file --------------------------------------------------------------------------------

TEST_F(ButtonsTest, ANamesFileThatCannotBeWrittenOrReadLeavesTheNamesAndTheGameGoesOn) {
  struct Case {
    const char* name;
    void (*spoil)();
  };
  for (const Case& c : {Case{"no saves folder", [] { fs::remove_all(g.userfolder / "saves"); }},
                        Case{"saves.ini is a folder", [] { fs::create_directories(savesini()); }}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.spoil();
    g.menuopen = true;
    g.menubutton = "save";
    g.savenames[1] = "Mine";
    g.menuslot = 1;
    press();
    EXPECT_FALSE(g.menuopen);
    EXPECT_EQ(g.savenames[1], "Mine");
    EXPECT_NE(g.console.liste.IndexOf("\xA6The save names could not be written to saves.ini."), -1);
    readsavenames();
    EXPECT_EQ(lastconsole(), "\xA6The save names could not be read from saves.ini.");
    EXPECT_EQ(g.savenames[1], "Mine");
    gamestep();  // and the game goes on
  }
}

TEST_F(ButtonsTest, ASlotNameCarriesNoControlCharacterToTheFile) {
  g.savenames[2] = "Top\r\nof\tthe\x7F tower\x01";
  g.savenames[3] = "Caf\xE9";  // a letter of the code page stays
  writesavenames();
  const std::vector<std::string> names = filelines(savesini());
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[1], "Topofthe tower");
  EXPECT_EQ(names[2], "Caf\xE9");
  g.savenames[2] = "";
  readsavenames();
  EXPECT_EQ(g.savenames[2], "Topofthe tower");
}

// ---- speech cut short ------------------------------------------------------------------------------

TEST_F(ButtonsTest, ALeftPressOnTheFloorInACutsceneOnlyCutsSpeechAndSoundsShort) {
  script(1, 1, {"on(click){setnum(c;1)}"});
  Rroomobj& cart = g.rooms[2].objekt[1];
  cart.instance = "cart";
  cart.sollpos = TPoint{300, 200};
  cart.position = TPoint2{10, 20};
  Rroomchar& hero = g.roomchars[1];
  hero.instance = g.focuschar = "hero";
  hero.iswhere = "hall";
  hero.moveable = true;
  hero.position = TPoint2{110, 90};
  hero.walkto = TPoint{20, 20};
  hero.speaktime = 80;
  g.roomchars[5].instance = "npc";
  g.roomchars[5].speaktime = 40;
  g.offspeechtime = 30;
  g.speechchannels[1] = 901;
  g.speechchannels[20] = 902;
  g.soundchannels[40] = 903;
  g.cutmode.incutscene = true;
  g.waitcut = 50;
  moveto(floorspot);  // no hover block in a cutscene: nothing held back
  ASSERT_EQ(g.hovertarget, "walk");
  press("mbleft", floorspot);
  EXPECT_EQ(hero.speaktime, 0);
  EXPECT_EQ(g.roomchars[5].speaktime, 0);
  EXPECT_EQ(g.offspeechtime, 0);
  EXPECT_EQ(g.waitcut, 0);
  for (audio::handle h : {901u, 902u, 903u}) EXPECT_EQ(engine.audio.count("channelstop", h), 1u) << h;
  EXPECT_EQ(cart.position.x, 300);
  EXPECT_EQ(cart.position.y, 200);
  // No walk, no events.
  EXPECT_EQ(hero.walkto, (TPoint{20, 20}));
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(g.pressedtarget.empty());

  // A wait for a character to finish is left to that character.
  g.waitcut = -1;
  press("mbleft", floorspot);
  EXPECT_EQ(g.waitcut, -1);
}

TEST_F(ButtonsTest, AChosenRowsSpeechIsCutShortOnceItsDelayIsOver) {
  Rtextmode& t = g.textmode;
  t.intextscene = true;
  t.phase = 2;
  t.zwischen.Add("{row(1;Hello;true){setnum(r;1)} row(3;Ask;1){setnum(r;3) speech(self;Why)}");
  g.textchoices[1] = "1Hello";
  g.textchoices[2] = "3Ask";
  t.rowcount = 2;
  g.tsvisible = true;
  // Two 16-pixel rows at the bottom of the screen: the second is the lowest.
  g.fontlist[1].patheight = 16;
  g.fontcount = 1;
  const TPoint row2{100, 470};
  moveto(row2);
  ASSERT_EQ(t.mouseover, 2);
  ASSERT_FALSE(g.hoverqueued);
  press("mbleft", row2);
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(r;3) speech(self;Why)"});
  EXPECT_EQ(g.rowdelay, 25);
  EXPECT_EQ(t.phase, 3);
  EXPECT_FALSE(g.tsvisible);
  g.roomchars[1].instance = "hero";
  g.roomchars[1].speaktime = 100;
  press("mbleft", row2);
  EXPECT_EQ(g.roomchars[1].speaktime, 100) << "within the row's delay";
  g.rowdelay = 0;
  press("mbleft", row2);
  EXPECT_EQ(g.roomchars[1].speaktime, 0);
  EXPECT_EQ(queue().size(), 1u);  // no second row: the rows are not shown now
}

// ---- command slots -------------------------------------------------------------------------------

TEST_F(ButtonsTest, TheRightButtonOfTheCyclingStyleOnlySelectsTheNextSlot) {
  threecursors();
  script(1, 1, {"on(rightclick){setnum(r;1)}", "on(click){setnum(c;1)}", "on(look){setnum(l;1)}"});
  hover(spot(1));
  g.infotext = "xThing";
  std::vector<int> slots;
  std::vector<std::string> commands;
  for (int i = 0; i < 3; ++i) {
    press("mbright");
    slots.push_back(g.mousedata.currentbefehl);
    commands.push_back(g.currentcommand);
  }
  EXPECT_EQ(slots, (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(commands, (std::vector<std::string>{"look", "use", ""}));
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_FALSE(g.rightclickhandled);

  // The intelligent style always selects slot 2.
  g.mousedata.intelligent = true;
  press("mbright");
  press("mbright");
  EXPECT_EQ(g.mousedata.currentbefehl, 2);
  EXPECT_TRUE(queue().empty());
}

TEST_F(ButtonsTest, WithTheCoinTheRightButtonPopsItAndRaisesTheClick) {
  threecursors();
  g.usecoin = g.rightclickcoin = true;
  script(1, 1, {"on(rightclick){setnum(r;1)}", "on(click){setnum(c;1)}"});
  hover(spot(1));
  press("mbright");
  EXPECT_EQ(g.mousedata.currentbefehl, 1);
  EXPECT_EQ(g.cointarget, "obj1");
  EXPECT_EQ(g.pendingaction, "popupcoin()");
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(c;1)"});
  // Already popped: no second popup.
  g.coinpopped = true;
  g.cointarget.clear();
  press("mbright");
  EXPECT_TRUE(g.cointarget.empty());
  EXPECT_TRUE(g.pendingaction.empty());
}

TEST_F(ButtonsTest, TheRightButtonOfTheOtherStylesRaisesRightclickAndLooksUpTheFirstCommand) {
  g.commandtable[1] = Rcommand{"look", "Look at", "Look at"};
  g.mousedata.rightclick = 2;
  script(1, 1, {"on(rightclick){setnum(r;1)}", "on(click){setnum(c;1)}", "on(look){setnum(l;1)}"});
  hover(spot(1));
  g.infotext = "xThing";
  press("mbright");
  EXPECT_EQ(g.currentcommand, "look");
  EXPECT_EQ(queue(), (std::vector<std::string>{"{setnum(r;1)", "{setnum(c;1)"}));
  EXPECT_TRUE(g.pendingaction.empty());  // the step looks it up
  EXPECT_TRUE(g.rightclickhandled);
  EXPECT_EQ(g.dblclicktime, 0);
  gamestep();
  EXPECT_FALSE(g.rightclickhandled);
  EXPECT_EQ(g.eventqueue.IndexOf("{setnum(l;1)"), 0);  // no focus: queued at once
}

TEST_F(ButtonsTest, TheWheelCountsAndCyclesTheSlotsWithCursors) {
  threecursors();
  g.mousedata.usewheel = true;
  std::vector<int> down, up;
  for (int i = 0; i < 3; ++i) {
    handlewheeldown();
    down.push_back(g.mousedata.currentbefehl);
  }
  EXPECT_EQ(g.mousedata.wheelisdown, 10);
  for (int i = 0; i < 3; ++i) {
    handlewheelup();
    up.push_back(g.mousedata.currentbefehl);
  }
  EXPECT_EQ(g.mousedata.wheelisup, 10);
  EXPECT_EQ(down, (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(up, (std::vector<int>{4, 2, 1}));

  // A burst: the counter stays 10, the slots go round.
  for (int i = 0; i < 1000; ++i) handlewheeldown();
  EXPECT_EQ(g.mousedata.wheelisdown, 10);
  EXPECT_EQ(g.mousedata.currentbefehl, 2);  // 1000 = 3 x 333 + 1
  EXPECT_EQ(g.currentcommand, "look");

  // Counted but not cycling: the intelligent style, no wheel use, a cutscene.
  for (void (*spoil)() : {+[] { g.mousedata.intelligent = true; }, +[] { g.mousedata.usewheel = false; },
                          +[] { g.cutmode.incutscene = true; }}) {
    SetUp();
    threecursors();
    g.mousedata.usewheel = true;
    spoil();
    handlewheelup();
    EXPECT_EQ(g.mousedata.wheelisup, 10);
    EXPECT_EQ(g.mousedata.currentbefehl, 1);
  }
  // Not in game: nothing.
  SetUp();
  g.gamestate = Tgamestate::loadingdone;
  handlewheeldown();
  EXPECT_EQ(g.mousedata.wheelisdown, 0);
}

// ---- clicks and double clicks --------------------------------------------------------------------

TEST_F(ButtonsTest, ALeftPressWithACommandStoresItsBlockWithoutOneItOpensTheDoubleClickWindow) {
  script(1, 1, {"on(click){setnum(c;+1)}", "on(look){setnum(l;1)}", "on(doubleclick){setnum(d;1)}"});
  hover(spot(1));
  g.infotext = "xThing";
  g.currentcommand = "look";
  press();
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(c;+1)"});
  EXPECT_EQ(g.pendingaction, "{setnum(l;1)");
  EXPECT_EQ(g.clicktarget, "obj1");
  EXPECT_EQ(g.dblclicktime, 0);

  SetUp();
  script(1, 1, {"on(click){setnum(c;+1)}", "on(look){setnum(l;1)}", "on(doubleclick){setnum(d;1)}"});
  hover(spot(1));
  g.infotext = "xThing";
  press();
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_EQ(g.dblclicktime, 15);
  gamestep();  // on(click) runs, the window counts down
  EXPECT_EQ(g.dblclicktime, 14);
  press();
  EXPECT_EQ(g.pendingaction, "{setnum(d;1)");
  EXPECT_TRUE(queue().empty()) << "a double click raises no second click";
  EXPECT_EQ(g.dblclicktime, 0);
  gamestep();  // no character to wait for: queued at once
  gamestep();
  EXPECT_EQ(num("d"), 1);
  EXPECT_EQ(num("c"), 1);
}

TEST_F(ButtonsTest, ADoubleClickFallsBackToTheControlledCharactersBlockOrIsASecondClick) {
  struct Case {
    const char* name;
    std::vector<std::string> hero;
    bool dbl;
  };
  for (const Case& c : {Case{"cantdoubleclick", {"on(cantdoubleclick){setnum(d;2)}"}, true},
                        Case{"nothing", {"on(cantall){setnum(d;3)}"}, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    script(1, 1, {"on(click){setnum(c;+1)}"});
    Rroomchar& hero = g.roomchars[1];
    hero.instance = g.focuschar = "hero";
    hero.iswhere = "hall";
    hero.charskript.lines() = c.hero;
    hover(spot(1));
    g.infotext = "xThing";
    press();
    press();
    EXPECT_EQ(!g.pendingaction.empty(), c.dbl);
    EXPECT_EQ(queue().size(), c.dbl ? 1u : 2u);
    EXPECT_EQ(g.dblclicktime, c.dbl ? 0 : 15);  // a plain click opens the window again
  }
}

TEST_F(ButtonsTest, TwoPressesAcrossARoomChangeAreTwoClicks) {
  script(1, 1, {"on(click){setnum(c;1)}"});
  script(2, 1, {"on(click){setnum(c;2)}", "on(doubleclick){setnum(d;2)}"});
  hover(spot(1));
  g.infotext = "xThing";
  press();
  // An instant room change before the second press; the new room's object
  // stands under the mouse as the old one did.
  g.activeroom = 2;
  press();
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_EQ(queue(), (std::vector<std::string>{"{setnum(c;1)", "{setnum(c;2)"}));
  EXPECT_EQ(g.pressedroom, 2);
}

// ---- walking ----------------------------------------------------------------------------------------

TEST_F(ButtonsTest, ALeftPressOnTheFloorSendsTheControlledCharacterToTheCellUnderTheMouse) {
  struct Case {
    const char* name;
    bool mirror, flip;
    TPoint cell;
  };
  for (const Case& c : {Case{"plain", false, false, TPoint{8, 3}}, Case{"mirrored", true, false, TPoint{29, 3}},
                        Case{"flipped", false, true, TPoint{8, 22}}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.rooms[1].position = TPoint{40, 0};
    g.effects.mirror = c.mirror;
    g.effects.flip = c.flip;
    const TPoint mouse{105, 47};
    hover(mouse);
    ASSERT_EQ(g.hovertarget, "walk");
    for (int j : {1, 2, 3, 200}) {
      Rroomchar& ch = g.roomchars[j];
      ch.instance = "hero";
      ch.iswhere = "hall";
      ch.moveable = true;
      ch.position = TPoint2{110, 90};
      ch.walkto = TPoint{6, 5};
      ch.walkrest = TPoint2{3, 0};
      ch.isrunning = true;
      ch.lookto = 2;
    }
    g.roomchars[2].islinked = true;
    g.roomchars[3].moveable = false;
    g.focuschar = "hero";
    g.mousedata.rightclick = 2;
    g.currentcommand = "use";
    g.linkitem = "key";
    press("mbleft", mouse);
    for (int j : {1, 200}) {
      const Rroomchar& ch = g.roomchars[j];
      EXPECT_EQ(ch.walkto, c.cell) << j;
      EXPECT_EQ(ch.walkrest, (TPoint2{0, 0}));
      EXPECT_FALSE(ch.isrunning);
      EXPECT_EQ(ch.lookto, 999);
    }
    // Linked and unmoveable ones only stop where they stand.
    EXPECT_EQ(g.roomchars[2].walkto, (TPoint{6, 5}));
    EXPECT_EQ(g.roomchars[3].walkto, (TPoint{6, 5}));
    EXPECT_TRUE(g.currentcommand.empty());
    EXPECT_TRUE(g.linkitem.empty());
    EXPECT_EQ(g.mousedata.currentbefehl, 1);
  }
}

TEST_F(ButtonsTest, APressStopsTheControlledCharacterOnItsCell) {
  hover(floorspot);
  Rroomchar& hero = g.roomchars[1];
  hero.instance = g.focuschar = "hero";
  hero.iswhere = "yard";
  g.rooms[2].doppelwalkmap = true;
  g.finecell = 10;
  hero.position = TPoint2{55, 31};
  hero.walkto = TPoint{30, 30};
  press("mbmiddle", floorspot);
  EXPECT_EQ(hero.walkto, (TPoint{6, 4}));
  // A character in no room of the game stays as it is.
  hero.iswhere = "nowhere";
  hero.walkto = TPoint{30, 30};
  ASSERT_FALSE(g.hoverqueued);
  press("mbleft", floorspot);
  EXPECT_EQ(hero.walkto, (TPoint{30, 30}));
}

// ---- release ----------------------------------------------------------------------------------------

TEST_F(ButtonsTest, TheReleaseGoesToThePressedTargetInTheRoomOfThePress) {
  script(1, 1, {"on(release){setnum(r;1)}"});
  script(1, 2, {"on(release){setnum(r;2)}"});
  script(2, 1, {"on(release){setnum(r;3)}"});
  hover(spot(1));
  press();
  hover(spot(2));               // over another object
  g.activeroom = 2;             // and another room
  release("mbright", spot(2));  // whichever button
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(r;1)"});
  EXPECT_TRUE(g.pressedtarget.empty());
  release("mbleft", spot(2));  // without a press
  EXPECT_EQ(queue().size(), 1u);

  // An item in the one 40 x 40 cell at (30, 5) of an open subroom's grid.
  g.roomcount = 3;
  Rroom& bag = g.rooms[3];
  bag.name = "bag";
  bag.has_itemmap = true;
  bag.itemmap = TRect{0, 0, 1, 1};
  bag.itemwidth = bag.itemheight = 0.8;
  g.subroomindex = 3;
  g.subroomopen = g.subroomvisible = true;
  g.items[4].name = "lamp";
  g.items[4].skript.lines() = {"on(release){setnum(r;4)}"};
  g.itemcount = 4;
  g.globalinventory[1] = {"lamp"};
  g.globalinventorypos[1] = 1;
  const TPoint cell{50, 25};
  hover(cell);
  ASSERT_EQ(g.hovertarget, "ite4");
  EXPECT_EQ(num("r"), 1);  // the step ran the first release's block
  press("mbleft", cell);
  g.clickeditem = 0;
  release("mbleft", cell);
  EXPECT_EQ(g.clickeditem, 4);
  EXPECT_EQ(queue(), std::vector<std::string>{"{setnum(r;4)"});
}

// ---- what a press never does ---------------------------------------------------------------------

TEST_F(ButtonsTest, PressesThatMustNotActOnTheWorld) {
  struct Case {
    const char* name;
    const char* button;
    void (*set)();
  };
  for (const Case& c :
       {Case{"room fading", "mbleft", [] { g.fadestate = Tfadestate::fadein; }},
        Case{"menu open", "mbleft", [] { g.menuopen = true; }},
        Case{"mouse disabled", "mbleft", [] { g.mousedisabled = true; }},
        Case{"text entry", "mbleft", [] { g.textentry.active = true; }}, Case{"middle button", "mbmiddle", [] {}},
        Case{"another button", "mbx1", [] {}}, Case{"no button", "", [] {}}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    script(1, 1, {"on(click){setnum(c;1)}", "on(rightclick){setnum(r;1)}"});
    hover(spot(1));
    c.set();
    press(c.button);
    release(c.button);
    gamestep();
    EXPECT_EQ(num("c"), -999);
    EXPECT_EQ(num("r"), -999);
  }
}

// ---- on built games -------------------------------------------------------------------------------

mkgame::Rgamedesc hallgame() {
  return mkgame::parsedescription(mkgame::Tjson::parse(R"json({
    "title": "Buttons Test",
    "commands": [["look", "Look at"]],
    "cursors": [ {"frames": ["pointer"], "command": 1}, {"frames": ["eye"], "command": 3} ],
    "characters": [ { "name": "hero", "walkspeed": 10 } ],
    "roomchars": [ { "instance": "hero", "room": "hall", "x": 50, "y": 300, "direction": 3 } ],
    "objects": [ { "name": "door", "width": 60, "height": 160 } ],
    "rooms": [ { "name": "hall",
      "objects": [ { "instance": "door", "x": 560, "y": 160, "viewstyle": 0, "script": [
        "on(click){walkto(hero;20;10;dontwait)}",
        "on(look){setnum(looked;1)}" ] } ] } ],
    "scripts": [ { "name": "intro", "lines": ["loadroom(hall)", "setfocus(hero)"] } ],
    "settings": { "startscript": "intro" }
  })json"));
}

class ButtonsGameTest : public Tenginetest {
 protected:
  void startgame() {
    mkgame::writegame(hallgame(), gamefolder());
    ASSERT_EQ(engine.start(gamefolder()), 0);
    for (int i = 0; i < 200 && g.fadestate != Tfadestate::voll; ++i) step();
    ASSERT_EQ(g.fadestate, Tfadestate::voll);
    ASSERT_EQ(g.focuschar, "hero");
  }
};

TEST_F(ButtonsGameTest, TheCommandBlockRunsWhenTheHeroHasArrived) {
  startgame();
  g.mousedata.usewheel = true;
  handlewheeldown();
  ASSERT_EQ(g.currentcommand, "look");
  handlemousemove(0, 580, 200);  // over the door
  step();
  ASSERT_EQ(g.hovertarget, "obj1");
  g.infotext = "xDoor";
  handlemousedown("mbleft", 0, 580, 200);
  ASSERT_EQ(g.pendingaction, "{setnum(looked;1)");
  const int c = roomcharindex("hero");
  int steps = 0;
  while (num("looked") != 1 && steps < 600) {
    ASSERT_EQ(num("looked"), -999);
    step();
    ++steps;
  }
  EXPECT_GT(steps, 100);  // from cell (3, 16) to (20, 10)
  EXPECT_EQ(g.roomchars[c].walkto, (TPoint{20, 10}));
  EXPECT_EQ(positioncell(g.roomchars[c].position.x, 20), 20);
  EXPECT_EQ(positioncell(g.roomchars[c].position.y, 20), 10);
  // The cursor's own command stays (the right button cycles the slots here).
  EXPECT_EQ(g.currentcommand, "look");
  EXPECT_TRUE(g.pendingaction.empty());
}

TEST_F(ButtonsGameTest, TheMenuSavesToASlotAndLoadsItBack) {
  startgame();
  exec("setnum(gold;5)");
  g.menuopen = g.menushown = true;
  g.menubutton = "slot3";
  handlemousedown("mbleft", 0, 0, 0);
  g.savenames[3] = "Rich";
  g.menubutton = "save";
  handlemousedown("mbleft", 0, 0, 0);
  EXPECT_FALSE(g.menuopen);
  ASSERT_TRUE(fs::exists(g.userfolder / "saves" / "save.003"));
  EXPECT_EQ(filelines(g.userfolder / "saves" / "saves.ini")[2], "Rich");
  exec("setnum(gold;9)");

  g.menuopen = true;
  g.menubutton = "load";
  handlemousedown("mbleft", 0, 0, 0);
  for (int i = 0; i < 200 && num("gold") != 5; ++i) step();
  EXPECT_EQ(num("gold"), 5);
  for (int i = 0; i < 200 && g.fadestate != Tfadestate::voll; ++i) step();
  EXPECT_EQ(g.fadestate, Tfadestate::voll);
  EXPECT_EQ(g.rooms[g.activeroom].name, "hall");
}

}  // namespace
}  // namespace vm

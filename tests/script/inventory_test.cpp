// Inventory, item and verb commands on a small cast built in memory: two
// characters, a few items and verbs, three cursors.
#include <string>
#include <vector>

#include "script/script.h"
#include "script/scriptfixture.h"
#include "world/world.h"

namespace vm {
namespace {

// Runs script statements through docommand against inventories, items, verbs and cursors written
// straight into the globals, then reads the globals back. SetUp gives both characters and the
// global inventories a starting state, and the helpers turn the interpreter's lists into plain
// vectors for comparison. A test's statements share that state, so later expectations build on
// what earlier statements left, and moving one changes the results after it.
class InventoryCommands : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    g.roomchars[1].instance = "hero";
    g.roomchars[1].sourcenum = 1;
    g.roomchars[2].instance = "sidekick";
    g.roomchars[2].sourcenum = 2;
    // Scroll positions count from 1, so 1 is the top of a list, even an empty one. The scrolling
    // and removal tests rely on this start.
    for (int j = 1; j <= 2; ++j) {
      for (int k = 1; k <= 5; ++k) g.roomchars[j].inventory_pos[k] = 1;
    }
    for (int k = 1; k <= 5; ++k) g.globalinventorypos[k] = 1;
    const char* names[] = {"key", "rope", "coin", "lamp"};
    g.itemcount = 4;
    // Items are numbered from 1 while the array of names starts at 0: "rope" is item 2 and "lamp"
    // item 4, which is what targets such as "ite2" refer to.
    for (int i = 1; i <= 4; ++i) {
      g.items[i].name = names[i - 1];
      g.items[i].zustand = 1;
    }
    verb(1, "use", "Use");
    verb(2, "look", "Look at");
    verb(3, "give", "Give");
    g.linkword = "with";
    g.giveword = "to";
  }

  // The id is what statements name and currentcommand holds; the text is what the action line
  // shows. They differ for "look" and "Look at", so a mix-up of the two is noticed.
  static void verb(int e, const char* id, const char* text) {
    g.commandtable[e].id = id;
    g.commandtable[e].text = text;
  }
  // The names of an inventory, in order, and their counts.
  static std::vector<std::string> names(const TStringList& l) { return {l.begin(), l.end()}; }
  // Copies by index from 0; the lists inside an inventory start at 0 although the inventories
  // themselves are numbered from 1.
  static std::vector<int> counts(const TIntegerList& l) {
    std::vector<int> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
  }
  // Names and counts are two parallel lists, entry for entry. Adding to both here keeps them the
  // same length, which the commands and the count checks depend on.
  static void fill(TStringList& l, TIntegerList& c, const std::vector<std::string>& items) {
    for (const std::string& i : items) {
      l.Add(i);
      c.Add(1);
    }
  }
  static Rroomchar& hero() { return g.roomchars[1]; }
  using V = std::vector<std::string>;
  using N = std::vector<int>;
};

TEST_F(InventoryCommands, StackedItemsCountUpAndDown) {
  g.stackitems = true;
  // "off", "none" and "self" with nobody controlled all mean the global inventories.
  for (const char* owner : {"none", "off", "self"}) {
    // The capital letter matters: "Key" and "key" must land in one entry, stored in lower case,
    // with a count of 2.
    docommand(std::string("additem(") + owner + ";Key)");
    docommand(std::string("additem(") + owner + ";key)");
    EXPECT_EQ(names(g.globalinventory[1]), V{"key"}) << owner;
    EXPECT_EQ(counts(g.globalinventorycount[1]), N{2}) << owner;
    docommand(std::string("delitem(") + owner + ";key)");
    EXPECT_EQ(counts(g.globalinventorycount[1]), N{1}) << owner;
    // The count is 1 here, so this removal takes the entry out of both lists instead of leaving a
    // count of 0.
    docommand(std::string("delitem(") + owner + ";key)");
    EXPECT_EQ(names(g.globalinventory[1]), V{}) << owner;
    EXPECT_EQ(counts(g.globalinventorycount[1]), N{}) << owner;
  }
  // The third argument picks inventory 2. Two ropes make one entry of count 2, and the key follows
  // with a count of 1.
  docommand("additem(hero;rope;2)");
  docommand("additem(hero;rope;2)");
  docommand("additem(hero;key;2)");
  EXPECT_EQ(names(hero().inventory[2]), (V{"rope", "key"}));
  EXPECT_EQ(counts(hero().inventorycount[2]), (N{2, 1}));

  // Without stacking, equal items are entries of their own and go one by one.
  g.stackitems = false;
  // The switch affects only how new items are added: the stacked entry keeps its count of 2 and a
  // third rope gets its own entry.
  docommand("additem(hero;rope;2)");
  EXPECT_EQ(names(hero().inventory[2]), (V{"rope", "key", "rope"}));
  // The first rope entry goes whole, its count of 2 included, since stacking is off. What stays is
  // the key and the later rope, each with a count of 1.
  docommand("delitem(hero;rope;2)");
  EXPECT_EQ(names(hero().inventory[2]), (V{"key", "rope"}));
  EXPECT_EQ(counts(hero().inventorycount[2]), (N{1, 1}));
}

TEST_F(InventoryCommands, ARemovedItemsPlaceIsTakenForFiftySteps) {
  // Five entries, so "c" stands at index 2, counted from 0. The expected iteminsertpos below is
  // that index.
  fill(hero().inventory[1], hero().inventorycount[1], {"a", "b", "c", "d", "e"});
  docommand("delitem(hero;c)");
  EXPECT_EQ(g.iteminsertpos, 2);
  EXPECT_EQ(g.iteminsertdelay, 50);
  // The key takes index 2 between "b" and "d". The place is used up by this one item, so
  // iteminsertpos returns to -1, which means no place is kept.
  docommand("additem(hero;key)");
  EXPECT_EQ(names(hero().inventory[1]), (V{"a", "b", "key", "d", "e"}));
  EXPECT_EQ(g.iteminsertpos, -1);

  // Once the delay has run out in the step, new items go to the end.
  docommand("delitem(hero;b)");
  g.gamestate = Tgamestate::ingame;
  // The boundary is checked from both sides: after 49 steps the place at index 1 is still kept,
  // and the 50th step gives it up.
  for (int k = 0; k < 49; ++k) gamestep();
  EXPECT_EQ(g.iteminsertpos, 1);
  gamestep();
  EXPECT_EQ(g.iteminsertpos, -1);
  docommand("additem(hero;rope)");
  EXPECT_EQ(names(hero().inventory[1]), (V{"a", "key", "d", "e", "rope"}));

  // A place beyond the end appends; the counts stay beside their names.
  g.stackitems = true;
  // Index 40 lies far past the five entries, so the first lamp becomes the sixth. The second lamp
  // finds that entry and raises its count to 2, hence the last number in the list of counts.
  g.iteminsertpos = 40;
  docommand("additem(hero;lamp)");
  docommand("additem(hero;lamp)");
  EXPECT_EQ(names(hero().inventory[1]).back(), "lamp");
  EXPECT_EQ(counts(hero().inventorycount[1]), (N{1, 1, 1, 1, 1, 2}));
}

TEST_F(InventoryCommands, InventoryNumbersOutsideOneToFiveMeanTheFirst) {
  // The argument is evaluated before its range is checked: "1+2" gives inventory 3, and a quoted 2
  // with blanks around it gives 2. Each case adds and then removes the key, so the next one starts
  // with empty lists.
  struct Case {
    const char* arg;
    int inventory;
  } cases[] = {{"7", 1}, {"10", 1}, {"0", 1}, {"-3", 1}, {"", 1}, {"5", 5}, {"1+2", 3}, {"\" 2 \"", 2}};
  for (const Case& c : cases) {
    docommand(std::string("additem(hero;key;") + c.arg + ")");
    EXPECT_EQ(hero().inventory[c.inventory].Count(), 1) << c.arg;
    docommand(std::string("delitem(hero;key;") + c.arg + ")");
    EXPECT_EQ(hero().inventory[c.inventory].Count(), 0) << c.arg;
  }
  // showinventory takes only 1..5.
  for (const char* arg : {"3", "7", "0", "", "-1"}) docommand(std::string("showinventory(") + arg + ")");
  // Only the "3" was accepted. The four arguments after it leave the choice alone, where additem
  // would have fallen back to inventory 1.
  EXPECT_EQ(g.currentinventory, 3);
  docommand("showinv(2*2)");
  EXPECT_EQ(g.currentinventory, 4);
}

TEST_F(InventoryCommands, RemovingKeepsTheScrollPositionInsideTheList) {
  fill(hero().inventory[1], hero().inventorycount[1], {"a", "b", "c", "d"});
  // At the last of four entries. Removing "b" leaves three, so 4 is past the end and the position
  // goes to 1, not to the new last entry.
  hero().inventory_pos[1] = 4;
  docommand("delitem(hero;b)");
  EXPECT_EQ(hero().inventory_pos[1], 1);
  // A character's position is checked even when the item was not there.
  hero().inventory_pos[1] = 9;
  docommand("delitem(hero;nothing)");
  EXPECT_EQ(hero().inventory_pos[1], 1);
  // Three entries remain and the position is on the last; after the removal two are left, and 3 is
  // out of range again.
  hero().inventory_pos[1] = 3;
  docommand("delitem(hero;a)");
  EXPECT_EQ(hero().inventory_pos[1], 1);

  fill(g.globalinventory[1], g.globalinventorycount[1], {"a", "b"});
  // Position 2 of two entries is still valid when nothing is removed. Once "a" is gone only one
  // entry is left and the position returns to 1.
  g.globalinventorypos[1] = 2;
  docommand("delitem(none;nothing)");
  EXPECT_EQ(g.globalinventorypos[1], 2);
  docommand("delitem(none;a)");
  EXPECT_EQ(g.globalinventorypos[1], 1);
}

TEST_F(InventoryCommands, ScrollingStaysOnTheList) {
  fill(g.globalinventory[1], g.globalinventorycount[1], {"a", "b", "c", "d", "e", "f"});
  fill(hero().inventory[1], hero().inventorycount[1], {"a", "b", "c"});
  // From 2, three rows up would give -1 and stops at 1. Five rows down then reach 6, exactly the
  // last of the six entries.
  g.globalinventorypos[1] = 2;
  docommand("inv_up(3)");
  EXPECT_EQ(g.globalinventorypos[1], 1);
  docommand("inv_down(5)");
  EXPECT_EQ(g.globalinventorypos[1], 6);
  docommand("inv_down(1)");  // needs a seventh entry
  EXPECT_EQ(g.globalinventorypos[1], 6);
  docommand("inv_up(2)");
  EXPECT_EQ(g.globalinventorypos[1], 4);
  // Negative rows never take the position below 1, nor wrap its 16 bits.
  docommand("inv_down(-10)");
  EXPECT_EQ(g.globalinventorypos[1], 1);
  // Going up by a negative number moves down: 1 + 70000 is 70001, which is held at 65535, the
  // largest 16-bit value. A wrap would have given 4465. The end of the list does not limit this
  // direction.
  docommand("inv_up(-70000)");
  EXPECT_EQ(g.globalinventorypos[1], 65535);
  docommand("inv_up(2147483647)");
  EXPECT_EQ(g.globalinventorypos[1], 1);

  // The controlled character's inventory scrolls instead of the global one.
  g.focuschar = "hero";
  docommand("inv_down(2)");
  EXPECT_EQ(hero().inventory_pos[1], 3);
  EXPECT_EQ(g.globalinventorypos[1], 1);
  // The smallest 32-bit number has no positive counterpart in 32 bits, so negating it would
  // overflow. Added to position 3 it is far below 1, and the position stops at 1.
  docommand("inv_down(-2147483648)");
  EXPECT_EQ(hero().inventory_pos[1], 1);
  // The inventory shown is the one scrolled.
  g.currentinventory = 2;
  // The hero's inventory 2 is empty, so there is no second entry to move to and its position stays
  // 1.
  docommand("inv_down(1)");
  EXPECT_EQ(hero().inventory_pos[2], 1);
}

TEST_F(InventoryCommands, ExchangeSwapsContentsAndKeepsPositionsInside) {
  Rroomchar& side = g.roomchars[2];
  fill(hero().inventory[1], hero().inventorycount[1], {"a", "b", "c", "d", "e"});
  // Gives "e", at index 4, a count of 3. It must turn up beside "e" on the other side, which shows
  // that the counts travel with the names.
  hero().inventorycount[1].Put(4, 3);
  fill(side.inventory[1], side.inventorycount[1], {"x"});
  fill(side.inventory[3], side.inventorycount[3], {"y", "z"});
  // Three positions are set apart from 1 to tell the cases apart: the hero's 4 is past the single
  // "x" received, the sidekick's 3 fits the five entries received, and the sidekick's 2 in
  // inventory 3 meets an empty list.
  hero().inventory_pos[1] = 4;
  side.inventory_pos[1] = 3;
  side.inventory_pos[3] = 2;
  docommand("exchange(hero;sidekick)");
  EXPECT_EQ(names(hero().inventory[1]), V{"x"});
  EXPECT_EQ(names(side.inventory[1]), (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(counts(side.inventorycount[1]), (N{1, 1, 1, 1, 3}));
  EXPECT_EQ(names(hero().inventory[3]), (V{"y", "z"}));
  // Positions stay with their owner; one past the new end returns to 1.
  EXPECT_EQ(hero().inventory_pos[1], 1);
  EXPECT_EQ(side.inventory_pos[1], 3);
  EXPECT_EQ(hero().inventory_pos[3], 1);
  EXPECT_EQ(side.inventory_pos[3], 1);

  // Nobody controlled behind "self", or an unknown partner: nothing moves.
  docommand("exchange(self;hero)");
  docommand("exchange(hero;ghost)");
  docommand("exchange(hero;hero)");
  EXPECT_EQ(names(hero().inventory[3]), (V{"y", "z"}));
}

TEST_F(InventoryCommands, ItemStatesAndTheirQueue) {
  RItem& rope = g.items[2];
  // The animation position and a late queue slot are set first, so that the checks can tell a
  // reset from values that were never touched.
  rope.zustand = 4;
  rope.ani_pos[4] = 7;
  rope.zustand_speicher[9] = 2;
  // 0 keeps the state and restarts its animation.
  docommand("setitem(Rope;0)");
  EXPECT_EQ(rope.zustand, 4);
  EXPECT_EQ(rope.ani_pos[4], 1);
  EXPECT_EQ(rope.zustand_speicher[9], 0);
  EXPECT_TRUE(rope.doscriptline);
  // States outside 1..10 are no states: the first is refused, later ones skipped.
  docommand("setitem(rope;11;5)");
  EXPECT_EQ(rope.zustand, 4);
  EXPECT_EQ(rope.zustand_speicher[1], 0);
  // The first argument gives state 3 and the rest go to the queue by their place: 5 in slot 1,
  // then the empty one, 11 and 0 leave slots 2 to 4 at 0, and 7 lands in slot 5 without closing
  // the gap.
  docommand("setitem(rope;2+1;5;;11;0;7)");
  EXPECT_EQ(rope.zustand, 3);
  const int queued[] = {5, 0, 0, 0, 7, 0, 0, 0, 0, 0};
  for (int q = 1; q <= 10; ++q) EXPECT_EQ(rope.zustand_speicher[q], queued[q - 1]) << q;

  // "givelink" names the item being given; a skipped cutscene ends in the last queued state.
  g.givelinkitem = "lamp";
  g.cutmode.incutscene = true;
  g.cutmode.jumpover = true;
  // State 2 and the queued 6 are passed over, since nobody watches a skipped scene; the lamp, item
  // 4, ends in state 8 with an empty queue.
  docommand("setitem(givelink;2;6;8)");
  EXPECT_EQ(g.items[4].zustand, 8);
  EXPECT_EQ(g.items[4].zustand_speicher[1], 0);
}

TEST_F(InventoryCommands, PickupFollowsTheFacing) {
  // Each animation has 30 frames in one flat array from 1, so animation 15 starts at 421 and 16 at
  // 451. One gets its picture in image1 and the other in image2, because either one is enough.
  g.characters[1].frame[(15 - 1) * 30 + 1].image1 = "bend";
  g.characters[1].frame[(16 - 1) * 30 + 1].image2 = "reach";
  struct Case {
    int facing;
    int aktion;
  } cases[] = {{1, 15}, {2, 1}, {3, 16}, {4, 16}, {0, 1}};
  for (const Case& c : cases) {
    hero().aktion = 1;
    hero().aktionbackup = 0;
    hero().startdirection = static_cast<Byte>(c.facing);
    docommand("pickup(hero)");
    EXPECT_EQ(hero().aktion, c.aktion) << c.facing;
    // The action being replaced is kept in aktionbackup: 1 when the pickup starts, still 0 when
    // the facing gives no animation.
    EXPECT_EQ(hero().aktionbackup, c.aktion == 1 ? 0 : 1) << c.facing;
  }
  // Without the animation's picture, or while a cutscene is skipped, nothing.
  g.roomchars[2].startdirection = 1;
  // The sidekick draws on character 2, whose frames were given no pictures, so facing 1 does not
  // start animation 15 here.
  g.roomchars[2].aktion = 2;
  docommand("pickup(sidekick)");
  EXPECT_EQ(g.roomchars[2].aktion, 2);
  hero().aktion = 1;
  hero().startdirection = 1;
  g.cutmode.incutscene = true;
  g.cutmode.jumpover = true;
  docommand("pickup(hero)");
  EXPECT_EQ(hero().aktion, 1);
}

TEST_F(InventoryCommands, LinkAndGiveTextsNameVerbItemAndWord) {
  g.linkcommand = "use";
  g.linkitemname = "#old key";
  // The index comes from the click target, not from the item named: the statement says rope, item
  // 2, yet linkitemindex becomes 3.
  g.clicktarget = "ite3";
  docommand("link(Rope)");
  EXPECT_EQ(g.currentcommand, "link");
  EXPECT_EQ(g.linkitem, "rope");
  EXPECT_EQ(g.linkitemindex, 3);
  // Built from the verb's text, the item's name without its leading "#", and the link word, with a
  // blank at the end for the second item's name.
  EXPECT_EQ(g.linktext, "Use old key with ");

  // The coin's item target wins while the coin is popped; other targets leave the index.
  g.coinpopped = true;
  g.cointarget = "ite2";
  g.linkcommand = "look";
  docommand("givelink()");
  EXPECT_EQ(g.currentcommand, "givelink");
  EXPECT_EQ(g.linkitem, "give");
  EXPECT_EQ(g.linkitemindex, 2);
  EXPECT_EQ(g.linktext, "Look at old key to ");
  g.cointarget = "obj4";
  g.clicktarget = "chr1";
  // Neither target begins with "ite", so the index stays 2 from before. The item given comes from
  // clickeditem instead, and 4 is the lamp.
  g.clickeditem = 4;
  docommand("givelink()");
  EXPECT_EQ(g.linkitemindex, 2);
  EXPECT_EQ(g.givelinkitem, "lamp");

  // No clicked item: nothing is given. An unknown verb keeps the old text.
  for (int item : {0, -1, 5000}) {
    g.clickeditem = item;
    docommand("givelink()");
    EXPECT_EQ(g.givelinkitem, "") << item;
  }
  // The link item still changes to the key; only the text, which needs the verb, is left as the
  // last givelink made it.
  g.linkcommand = "smell";
  docommand("link(key)");
  EXPECT_EQ(g.linkitem, "key");
  EXPECT_EQ(g.linktext, "Look at old key to ");

  // linkchar is a command of its own.
  g.currentcommand.clear();
  docommand("linkchar(hero;lamp)");
  EXPECT_EQ(g.currentcommand, "");
}

TEST_F(InventoryCommands, CommandWithThePoppedCoinClicksItsTarget) {
  g.roomcount = 2;
  g.rooms[1].name = "hall";
  g.rooms[1].objekt[3].instance = "door";
  g.rooms[1].maxobj = 3;
  g.rooms[2].name = "bar";
  g.rooms[2].objekt[1].instance = "button";
  g.rooms[2].maxobj = 1;
  // "obj" targets are looked up in the active room and "bed" targets in the taskbar room, so obj3
  // is the door and bed1 the button.
  g.activeroom = 1;
  g.taskbarroom = 2;
  // The objects were written straight into the rooms, so this has to come before the first command
  // that looks one up by name.
  forgetobjectindex();
  g.coinpopped = true;
  // A target is three letters for the kind and a number. When both lead to something that exists,
  // its click runs between the command and the coin's return; with a missing number, or one too
  // large for an integer, only the click is left out.
  struct Case {
    const char* target;
    std::vector<std::string> run;
  } cases[] = {{"ite2", {"-|command(Use)", "-|itemsimclick (rope)", "-|coinreturn()"}},
               {"chr2", {"-|command(Use)", "-|charsimclick (sidekick)", "-|coinreturn()"}},
               {"obj3", {"-|command(Use)", "-|simclick (door)", "-|coinreturn()"}},
               {"bed1", {"-|command(Use)", "-|simclick (button)", "-|coinreturn()"}},
               {"sub1", {"-|command(Use)", "-|coinreturn()"}},  // no subroom open
               {"obj2", {"-|command(Use)", "-|coinreturn()"}},  // a free slot
               {"coi1", {"-|command(Use)", "-|coinreturn()"}},
               {"ite", {"-|command(Use)", "-|coinreturn()"}},
               {"ite99999999999", {"-|command(Use)", "-|coinreturn()"}}};
  for (const Case& c : cases) {
    trace.clear();
    g.cointarget = c.target;
    g.coinvisible = true;
    docommand("command(Use)");
    EXPECT_EQ(trace, c.run) << c.target;
    EXPECT_EQ(g.currentcommand, "use") << c.target;
    EXPECT_FALSE(g.coinvisible) << c.target;
  }
}

TEST_F(InventoryCommands, CommandPicksTheCursorOfItsVerb) {
  Rmouse& m = g.mousedata;
  // A slot's value is 1 for walking and otherwise the verb's number plus 2: "use" is verb 1 and
  // stored as 3, "look" is verb 2 and stored as 4.
  m.commands[2] = 1;   // walking
  m.commands[3] = 99;  // names no verb
  m.commands[4] = 4;   // "look"
  m.commands[5] = 3;   // "use"
  struct Case {
    int rightclick;
    const char* id;
    int cursor;
  } cases[] = {{1, "look", 4}, {1, "use", 5}, {1, "", 1}, {1, "smell", 7}, {2, "use", 7}};
  for (const Case& c : cases) {
    m.rightclick = c.rightclick;
    // 7 marks a cursor nobody chose. It stays for a verb without a cursor and for rightclick 2,
    // where commands do not move the cursor.
    m.currentbefehl = 7;
    docommand(std::string("command(") + c.id + ")");
    EXPECT_EQ(m.currentbefehl, c.cursor) << c.id;
    EXPECT_EQ(g.currentcommand, c.id) << c.id;  // set whatever the id
  }
}

TEST_F(InventoryCommands, InstmouseSelectsACursorUnlessTheStyleForbids) {
  Rmouse& m = g.mousedata;
  m.commands[4] = 4;  // cursor 3 (slot 4): "look"
  m.commands[6] = 1;  // cursor 5 (slot 6): walking
  // Cursor n sits in slot n + 1, so instmouse(3) gives slot 4. The 9 set before each case means
  // the cursor did not move; commandreset is cleared exactly when it did. With a command already
  // selected, the number is noted in instmouse but cursor and command stay.
  struct Case {
    const char* what;
    bool intelligent, donothing;
    int rightclick;
    const char* command;
    int n;
    int instmouse, befehl;
    const char* after;
  } cases[] = {
      {"intelligent", true, false, 1, "", 3, 3, 4, "look"},
      {"a walking cursor", true, false, 1, "", 5, 5, 6, ""},
      {"nothing", false, true, 2, "", 3, 3, 4, "look"},
      {"a command selected", true, false, 1, "use", 3, 3, 9, "use"},
      {"classic", false, false, 1, "", 3, 0, 9, ""},
      {"no cursors to cycle", true, false, 2, "", 3, 0, 9, ""},
      {"cursor 9", true, false, 1, "", 9, 0, 9, ""},
      {"cursor 0", true, false, 1, "", 0, 0, 9, ""},
      {"a huge negative cursor", true, false, 1, "", -2147483647, 0, 9, ""},
  };
  for (const Case& c : cases) {
    m.intelligent = c.intelligent;
    m.donothing = c.donothing;
    m.rightclick = c.rightclick;
    m.instmouse = 0;
    m.currentbefehl = 9;
    g.currentcommand = c.command;
    g.commandreset = true;
    docommand("instmouse(" + std::to_string(c.n) + ")");
    EXPECT_EQ(m.instmouse, c.instmouse) << c.what;
    EXPECT_EQ(m.currentbefehl, c.befehl) << c.what;
    EXPECT_EQ(g.currentcommand, c.after) << c.what;
    EXPECT_EQ(g.commandreset, c.befehl == 9) << c.what;
  }
}

TEST_F(InventoryCommands, RightClickStyles) {
  Rmouse& m = g.mousedata;
  struct Case {
    const char* style;
    bool cursors, usecoin, rightclickcoin;
    bool intelligent, donothing;
    int rightclick;
  } cases[] = {
      {"classic", false, false, false, false, false, 2},   {"CLAssic", true, false, false, false, false, 1},
      {"intelligent", true, false, false, true, false, 1}, {"intelligent", true, true, true, true, false, 2},
      {"intelligent", true, true, false, true, false, 1},  {"nothing", true, false, false, false, true, 2},
      {"int", false, false, false, true, false, 2},
  };
  for (const Case& c : cases) {
    // Each cursor has 25 frames in a flat array from 1, so this is the first frame of cursor 6, at
    // index 126. A picture there is what makes the cursor count as present.
    m.frame[(6 - 1) * 25 + 1] = c.cursors ? "hand" : "";
    g.usecoin = c.usecoin;
    g.rightclickcoin = c.rightclickcoin;
    docommand(std::string("rightclickstyle(") + c.style + ")");
    EXPECT_EQ(m.intelligent, c.intelligent) << c.style;
    EXPECT_EQ(m.donothing, c.donothing) << c.style;
    // The value is 1 only with a cursor to cycle through, and not for "nothing" nor when the coin
    // is in use and opens by right click; both coin switches are needed for that.
    EXPECT_EQ(m.rightclick, c.rightclick) << c.style << c.cursors << c.usecoin << c.rightclickcoin;
  }
  // An unknown style keeps the flags; cursor 1 and 10 do not count.
  m.frame[(6 - 1) * 25 + 1] = "";
  // Index 1 is the first frame of cursor 1 and index 226 that of cursor 10. With only these two
  // pictures the result is 2, as with no cursors.
  m.frame[1] = "arrow";
  m.frame[9 * 25 + 1] = "wait";
  docommand("rightclickstyle(xyz)");
  EXPECT_TRUE(m.intelligent);
  EXPECT_EQ(m.rightclick, 2);
}

TEST_F(InventoryCommands, UnknownNamesAndBadArgumentsChangeNothing) {
  fill(hero().inventory[1], hero().inventorycount[1], {"a"});
  // An inventory number that cannot be read, such as "abc", refuses the whole statement, unlike an
  // empty or out-of-range one, which means inventory 1. "givelink" names no item here because none
  // is being given.
  const char* statements[] = {"additem(ghost;key)",
                              "delitem(ghost;a)",
                              "additem(hero;)",
                              "additem(;key)",
                              "additem(hero;givelink)",
                              "additem(hero;key;abc)",
                              "delitem(hero;a;x)",
                              "setitem(ghost;2)",
                              "setitem(;2)",
                              "setitem(key;x)",
                              "setitem(key;99999999999)",
                              "setitem(key;-5)",
                              "pickup(ghost)",
                              "pickup()",
                              "exchange()",
                              "exchange(ghost;hero)",
                              "inv_up()",
                              "inv_up(abc)",
                              "inv_down(99999999999)",
                              "inv_down(1.5)",
                              "instmouse()",
                              "instmouse(x)",
                              "showinv(abc)",
                              "additem()",
                              "delitem()",
                              "setitem()",
                              "showinv()",
                              "link()",
                              "givelink()",
                              "command()",
                              "rightclickstyle()",
                              "additem",
                              "delitem(",
                              "command(;;;)"};
  // All statements run before anything is checked, so a failure below does not say which one
  // caused it.
  for (const char* s : statements) docommand(s);
  EXPECT_EQ(names(hero().inventory[1]), V{"a"});
  EXPECT_EQ(counts(hero().inventorycount[1]), N{1});
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(hero().inventory[k].Count(), 0) << k;
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(g.globalinventory[k].Count(), 0) << k;
  EXPECT_EQ(g.items[1].zustand, 1);
  EXPECT_EQ(hero().inventory_pos[1], 1);
  EXPECT_EQ(g.currentinventory, 1);
  // Bad numbers are reported, not fatal.
  EXPECT_TRUE(consolehas("abc"));
}

}  // namespace
}  // namespace vm

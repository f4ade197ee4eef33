// The dump lines of the player's side of the state: inventories, the hover
// target and its name, text lines, speech, the dialogue's rows, text entry,
// the menu and the keys, on a state set by hand.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/dump.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

// Adds nothing to the shared fixture. The tests write fields of the state directly and read them
// back as text through dump().
class DumpTest : public Tenginetest {};

// The whole text is compared, so the order of the lines and the absence of others count too. A
// room character with a name gets a line for each of its five inventories, and slots without a
// name get none.
TEST_F(DumpTest, EveryInventoryIsListedTheEmptyOnesToo) {
  g.roomchars[1].instance = "hero";
  g.roomchars[1].inventory[1].Add("key");
  // Names and counts are parallel lists: the count of an entry stands at the same place in
  // inventorycount, so both lists must grow together.
  g.roomchars[1].inventorycount[1].Add(1);
  g.roomchars[1].inventory[3].Add("coin");
  g.roomchars[1].inventorycount[3].Add(4);
  // The position lies beyond the single entry and is still printed as it is, not clamped.
  g.roomchars[1].inventory_pos[3] = 2;
  g.roomchars[2].instance = "bob";
  g.globalinventory[2].Add("map");
  g.globalinventorycount[2].Add(1);
  g.currentinventory = 2;
  g.itemcount = 2;
  g.items[1].name = "key";
  g.items[1].zustand = 1;
  g.items[2].name = "coin";
  g.items[2].zustand = 3;
  EXPECT_EQ(dump("inventory"),
            "currentinventory 2\n"
            "stackitems 0\n"
            "iteminsert -1 delay 0\n"
            "globalinv 1 entries 0 pos 0\n"
            "globalinv 2 entries 1 pos 0\n"
            "globalinv 2 entry 1 \"map\" 1\n"
            "globalinv 3 entries 0 pos 0\n"
            "globalinv 4 entries 0 pos 0\n"
            "globalinv 5 entries 0 pos 0\n"
            "inv hero 1 entries 1 pos 0\n"
            "inv hero 1 entry 1 \"key\" 1\n"
            "inv hero 2 entries 0 pos 0\n"
            "inv hero 3 entries 1 pos 2\n"
            "inv hero 3 entry 1 \"coin\" 4\n"
            "inv hero 4 entries 0 pos 0\n"
            "inv hero 5 entries 0 pos 0\n"
            "inv bob 1 entries 0 pos 0\n"
            "inv bob 2 entries 0 pos 0\n"
            "inv bob 3 entries 0 pos 0\n"
            "inv bob 4 entries 0 pos 0\n"
            "inv bob 5 entries 0 pos 0\n"
            "item key state 1\n"
            "item coin state 3\n");
}

// Entries that share a name: the first keeps the plain name (the one the
// scripts' lookups find), each later one adds "#" and its index; every key
// of the whole dump is then unique.
TEST_F(DumpTest, EntriesThatShareANameHaveKeysOfTheirOwn) {
  g.roomcount = 3;
  g.rooms[1].name = "hall";
  g.rooms[2].name = "cellar";
  g.rooms[3].name = "hall";
  for (const int r : {1, 3}) {
    // Takes in the highest object set below, the second door in slot 7.
    g.rooms[r].maxobj = 7;
    g.rooms[r].objekt[2].instance = "door";
    g.rooms[r].objekt[5].instance = "lamp";
    g.rooms[r].objekt[7].instance = "door";
    g.rooms[r].objekt[7].zustand = 2;
  }
  g.roomchars[1].instance = "guard";
  // The suffix is the slot, not a running number: the second guard becomes guard#4, and the second
  // score text below becomes score#9.
  g.roomchars[4].instance = "guard";
  g.roomchars[4].speaktime = 10;
  g.roomchars[4].speaktext = "Halt.";
  g.itemcount = 3;
  g.items[1].name = "key";
  g.items[3].name = "key";
  g.textlines[2].name = "score";
  g.textlines[9].name = "score";
  g.commandtable[1].id = "look";
  g.commandtable[3].id = "look";
  g.gameints[1].name = "x";
  g.gameints[6].name = "x";
  g.gamebools[2].name = "open";
  g.gamebools[3].name = "open";
  // The newline in front lets the first line be matched like the others, with a line break on both
  // sides. That way a search finds whole lines only and not the tail of a longer one.
  const std::string all = "\n" + dump("all");
  for (const char* line :
       {"obj hall door state 0", "obj hall door#7 state 2", "obj hall lamp state 0", "obj hall#3 door state 0",
        "obj hall#3 door#7 state 2", "room hall scroll 0 0", "room hall#3 scroll 0 0", "char guard action 0",
        "char guard#4 action 0", "inv guard#4 1 entries 0 pos 0", "speech guard#4 \"Halt.\"",
        "speechtime guard#4 10 font 0", "item key state 0", "item key#3 state 0", "text score#9 bind 0 \"\"",
        "command look \"\"", "command look#3 \"\"", "num x 0 0", "num x#6 0 0", "bool open 0", "bool open#3 0"}) {
    EXPECT_NE(all.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
  std::vector<Rdumpline> lines;
  dumpstate("all", lines);
  std::set<std::string> keys;
  for (const Rdumpline& l : lines) {
    // Console lines share one key, so they are left out of the uniqueness check.
    if (l.key != "console") {
      EXPECT_TRUE(keys.insert(l.key).second) << l.key;
    }
  }
}

// Counts are printed when they are zero: pictures of every prefix the
// engine registers under, of each room character, and the console's lines.
TEST_F(DumpTest, ZeroCountsArePrinted) {
  g.roomchars[3].instance = "hero";
  const std::string rooms = dump("rooms");
  for (const char* prefix : {"any", "cha3", "coi", "ite", "mou", "roo", "sub", "tas", "tbg"}) {
    EXPECT_NE(rooms.find(std::string("\npictures ") + prefix + " 0\n"), std::string::npos) << prefix;
  }
  // Slot 1 has no instance name, so its picture prefix gets no line, not even a zero.
  EXPECT_EQ(rooms.find("pictures cha1 "), std::string::npos);
  EXPECT_NE(dump("console").find("consolelines 0\n"), std::string::npos);
}

TEST_F(DumpTest, TheHoverTargetIsNamedByWhatItPointsAt) {
  g.roomcount = 2;
  g.rooms[1].name = "hall";
  g.rooms[1].maxobj = 3;
  g.rooms[1].objekt[3].instance = "door";
  g.rooms[2].name = "bar";
  g.rooms[2].objekt[1].instance = "button";
  g.activeroom = 1;
  g.taskbarroom = 2;
  g.roomchars[7].instance = "bob";
  g.items[4].name = "key";
  struct Rcase {
    const char* target;
    const char* name;
  };
  // A target is a three-letter kind and an index. "obj" looks in the active room and "bed" in the
  // taskbar room, so bed1 gives the button of room 2, while "ite" and "tsi" both name items.
  // "walk" stands for itself. An index out of range, a missing number or one too large for an int
  // must give an empty name; 99999999999 is far above 2147483647.
  for (const Rcase& c : {Rcase{"obj3", "door"}, Rcase{"bed1", "button"}, Rcase{"chr7", "bob"}, Rcase{"ite4", "key"},
                         Rcase{"tsi4", "key"}, Rcase{"walk", "walk"}, Rcase{"", ""}, Rcase{"obj201", ""},
                         Rcase{"sub1", ""}, Rcase{"chrx", ""}, Rcase{"ite99999999999", ""}}) {
    g.hovertarget = c.target;
    EXPECT_NE(dump("hover").find("hovername \"" + std::string(c.name) + "\"\n"), std::string::npos) << c.target;
  }
}

TEST_F(DumpTest, TextsSpeechDialogueEntryMenuAndKeys) {
  RTextline& t = g.textlines[3];
  t.name = "score";
  t.showntext = "Score: 7";
  t.pos = TPoint2{10, 20.5};
  t.fontnum = 2;
  // Blue is 0xFF, green 0x80 and red 0, and the dump prints red first: 0 128 255.
  t.farbe = 0x00FF8000;  // $00BBGGRR
  t.zeigen = true;
  t.fadebyte = 128;
  EXPECT_EQ(dump("texts"),
            "text score shown \"Score: 7\"\n"
            "text score position 10 20.5\n"
            "text score font 2 colour 0 128 255 align 0\n"
            "text score visible 1 fade 128 goesdown 0\n"
            "text score bind 0 \"\"\n");

  g.roomchars[1].instance = "hero";
  g.roomchars[1].speaktext = "Hello.";
  g.roomchars[1].speaktime = 85;
  g.roomchars[1].speakfont = 1;
  // With no text to speak, bob must appear in neither a speech nor a speechtime line.
  g.roomchars[2].instance = "bob";  // silent
  EXPECT_EQ(dump("speech"),
            "textpace 3\n"
            "speechtexton 1\n"
            "speech hero \"Hello.\"\n"
            "speechtime hero 85 font 1\n"
            "offspeech \"\"\n"
            "offspeechtime 0 voice 0\n"
            "offspeechpos 0 0\n");

  g.scripts[2].name = "chat";
  // A value of -1 marks a row that is not there and is left out of the dump, while 0 is a real
  // value and is printed. Without this fill, the check that "row 1 3" is missing would depend on
  // what the table held before.
  for (auto& level : g.textmode.rows[2]) level.fill(-1);
  g.textmode.rows[2][1][1] = 1;
  g.textmode.rows[2][1][2] = 0;
  g.textmode.rows[2][2][1] = 1;
  // The scene is found by name: "chat" is script 2, which is why the rows above are set under
  // index 2.
  g.textmode.name_of_scene = "chat";
  const std::string scene = dump("textscene");
  EXPECT_NE(scene.find("\nrow 1 1 1\nrow 1 2 0\nrow 2 1 1\n"), std::string::npos) << scene;
  EXPECT_EQ(scene.find("row 1 3"), std::string::npos) << scene;

  g.gameints[5].name = "name";
  g.gameints[5].isstring = true;
  g.gameints[5].text = "Bo";
  g.textentry.active = true;
  // An index into gameints; the entry's variable name and text are both read from that slot.
  g.textentry.giveover = 5;
  g.textentry.cursorpos = 2;
  g.textentry.maxchar = 20;
  const std::string entry = dump("textentry");
  EXPECT_NE(entry.find("textentry 1\ntextentry variable \"name\"\ntextentry text \"Bo\"\ntextentry cursor 2\n"),
            std::string::npos)
      << entry;
  g.textentry.giveover = 0;  // no variable: empty, not a crash
  EXPECT_NE(dump("textentry").find("textentry variable \"\"\n"), std::string::npos);

  g.menuopen = true;
  g.savenames[10] = "Before the door";
  EXPECT_NE(dump("menu").find("menuopen 1\n"), std::string::npos);
  EXPECT_NE(dump("menu").find("savename 10 \"Before the door\"\n"), std::string::npos);

  g.keystates[27] = Rkeystate{1, 1, 10};
  // A released key with nothing counting down gets no line, so the dump below holds key 27 alone.
  g.keystates[65] = Rkeystate{0, 0, -1};
  EXPECT_EQ(dump("keys"), "key 27 down 1 held 1 countdown 10\n");
}

}  // namespace
}  // namespace vm

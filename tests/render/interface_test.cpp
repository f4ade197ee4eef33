// The interface renderer on the recording provider: the order of its
// elements, the dialogue rows stacked from the bottom, the text entry's
// blinking cursor, the action line, the built-in menu and its question, the
// cursor at the mouse position mapped through the viewport, the developer
// overlays' pages and console, and state whose indexes point outside their
// tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "render/render.h"
#include "render/render_local.h"
#include "render/renderfixture.h"
#include "state/globals.h"
#include "support/ingame.h"

namespace vm {
namespace {

// A 640 x 480 game whose font 1 is 10 pixels a character and 20 high,
// drawn from an image named "font1".
class InterfaceTest : public Trecordedrender {
 protected:
  void SetUp() override {
    Trecordedrender::SetUp();
    gamefont(1, "font1", 10, 20);
    g.roomcount = 4;
    g.rooms[1].name = "hall";
    g.activeroom = 1;
    g.cursorvisible = true;
  }

  // The names drawn, each run of one name once.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    for (const std::string& name : order())
      if (out.empty() || out.back() != name) out.push_back(name);
    return out;
  }

  // Room `room` named `name`, its main picture w x h registered as
  // prefix_name.
  void interfaceroom(int room, const std::string& name, const std::string& prefix, int w, int h) {
    g.rooms[room].name = name;
    g.rooms[room].mainimage = name;
    objects->picture(prefix + "_" + name, w, h);
  }

  // Cursor 1 shows picture "mou_arrow"; its click point (5, 7).
  void arrowcursor() {
    g.mousedata.frame[1] = "arrow";
    g.mousedata.ani_pos[1] = 1;
    g.mousedata.currentbefehl = 1;
    g.mousedata.clickpoint[1] = TPoint{5, 7};
    objects->picture("mou_arrow", 32, 32);
  }
};

TEST_F(InterfaceTest, NothingIsDrawnOutsideTheGame) {
  arrowcursor();
  g.console.active = true;
  g.currentactiontext = "old";
  for (Tgamestate s : {Tgamestate::loading, Tgamestate::loadingdone, Tgamestate::none}) {
    g.gamestate = s;
    renderinterface();
  }
  EXPECT_TRUE(canvas->drawn.empty());
  EXPECT_EQ(g.currentactiontext, "old");
}

// Every element at once draws in the layer's order: the interface rooms,
// the screen text, the action line, speech, the menu, the cursor, the console.
TEST_F(InterfaceTest, ElementsAreDrawnInTheirOrder) {
  gamefont(2, "font2", 8, 16);
  gamefont(3, "font3", 8, 16);
  interfaceroom(2, "sub", "sub", 100, 80);
  g.subroomindex = 2;
  g.subroomopen = true;
  g.subroomalpha = 255;
  g.subroomcolor = static_cast<Integer>(0xFFFFFFFFu);
  interfaceroom(3, "bar", "tas", 640, 60);
  g.taskbarroom = 3;
  g.taskbarroomname = "bar";
  g.taskbaron = true;
  g.taskbary = 60;
  interfaceroom(4, "coin", "coi", 90, 90);
  g.coinroom = 4;
  g.coinactive = true;
  g.coinalpha = 255;
  RTextline& l = g.textlines[1];
  l.zeigen = true;
  l.showntext = "hello";
  l.fontnum = 2;
  l.fadebyte = 255;
  g.walkword = "Go to";
  g.actiontextvisible = true;
  g.showactiontext = true;
  g.offspeechtime = 10;
  g.offspeechtext = "far away";
  g.offspeechfont = 3;
  g.menuopen = true;
  arrowcursor();
  g.console.active = true;
  renderinterface();
  // The menu hides the taskbar and the action line but still composes it.
  // The menu: its boxes, the "<" of the empty slot chosen, the lines under
  // the slots, four buttons with their words, the line across and the text
  // speed.
  EXPECT_EQ(runs(), (std::vector<std::string>{"sub_sub", "coi_coin", "font2", "font3", "fill", "font1", "line",
                                              "fill", "font1", "fill", "font1", "fill", "font1", "fill", "font1",
                                              "line", "font1", "mou_arrow", "fill"}));
  EXPECT_EQ(g.currentactiontext, "Go to ");

  canvas->drawn.clear();
  g.menuopen = false;
  renderinterface();
  EXPECT_EQ(runs(), (std::vector<std::string>{"sub_sub", "tas_bar", "coi_coin", "font2", "font1", "font3",
                                              "mou_arrow", "fill"}));
}

// Rows 1, 3 and 5 of five filled: boxes stacked upward from the bottom of the
// game in the order 5, 3, 1; the hovered row in its own colour; each text
// without its flag character at 5 pixels in.
TEST_F(InterfaceTest, DialogueRowsStackUpwardFromTheBottom) {
  Rtextmode& t = g.textmode;
  t.intextscene = true;
  t.phase = 2;
  t.rowcount = 5;
  t.x = 40;
  t.width = 300;
  t.mouseover = 3;
  g.textscenelayout = 1;
  g.textscenemark = 3;
  g.tscolor = static_cast<Integer>(0xFF000000u);
  g.tsalpha = 255;
  g.textscenecolor = 0x112233;
  g.textscenehicolor = 0x445566;
  g.textscenemarkcolor = 0x000001;
  g.textchoices[1] = "1ab";
  g.textchoices[3] = "1cde";
  g.textchoices[5] = "1f";
  renderinterface();
  std::vector<std::string> boxes;
  for (const std::string& d : described())
    if (d.rfind("fill", 0) == 0) boxes.push_back(d);
  // Three rows, then the whole box framed twice (mark style 3).
  EXPECT_EQ(boxes, (std::vector<std::string>{"fill 40,460 300x20 ff112233", "fill 40,440 300x20 ff445566",
                                             "fill 40,420 300x20 ff112233", "fill 40,380 300x100 ff000001",
                                             "fill 41,381 298x98 ff000001"}));
  EXPECT_EQ(rows("font1"), (std::vector<std::pair<int, int>>{{460, 1}, {440, 3}, {420, 2}}));
  EXPECT_EQ(static_cast<int>(canvas->only({"font1"})[0].x), 45);
  // Neither the taskbar nor the action line shows in a dialogue.
  EXPECT_EQ(g.currentactiontext, "");
}

TEST_F(InterfaceTest, TextEntryCursorBlinksTwiceASecond) {
  Entertextstuff& e = g.textentry;
  e.active = true;
  e.font = 1;
  e.pos = TPoint{100, 200};
  e.showntext = "Name: ab";
  e.startpos = 6;
  e.cursorpos = 1;
  std::set<int> shown;
  for (int step = 0; step < 50; ++step) {
    g.stepcounter = step;
    canvas->drawn.clear();
    renderinterface();
    const std::vector<Tdrawn> glyphs = canvas->only({"font1"});
    if (glyphs.size() == 9) {
      // "_" after the typed "a": 7 characters in.
      EXPECT_EQ(static_cast<int>(glyphs.back().x), 170);
      shown.insert(step);
    } else {
      EXPECT_EQ(glyphs.size(), 8u);
    }
  }
  std::set<int> expected;
  for (int s = 0; s <= 13; ++s) expected.insert(s);
  for (int s = 26; s <= 37; ++s) expected.insert(s);
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(g.cursorhidden);
}

// The action line: the command's text or the walk word, a blank and the
// hover text without its flag, centred above the bottom in font 1.
TEST_F(InterfaceTest, ActionLineIsComposedAndCentred) {
  g.commandtable[2] = Rcommand{"look", "Look at", "Look at"};
  g.walkword = "Go to";
  g.infotext = "0Door";
  g.showactiontext = true;
  g.actiontextvisible = true;
  struct Case {
    const char* command;
    const char* text;
  };
  for (const Case& c : {Case{"look", "Look at Door"}, Case{"", "Go to Door"}}) {
    SCOPED_TRACE(c.command);
    canvas->drawn.clear();
    g.currentcommand = c.command;
    renderinterface();
    EXPECT_EQ(g.currentactiontext, c.text);
    const std::vector<Tdrawn> glyphs = canvas->only({"font1"});
    const int width = 10 * static_cast<int>(std::string(c.text).size());
    ASSERT_EQ(static_cast<int>(glyphs.size()), static_cast<int>(std::string(c.text).size()));
    EXPECT_EQ(static_cast<int>(glyphs[0].x), 320 - width / 2);
    EXPECT_EQ(static_cast<int>(glyphs[0].y), 460);
  }
  // Flag "0": no info text at the mouse; flag "1": above the mouse.
  EXPECT_EQ(rows("font1").size(), 1u);
  canvas->drawn.clear();
  g.infotext = "1Door";
  g.mousexy = TPoint{300, 300};
  renderinterface();
  EXPECT_EQ(rows("font1"), (std::vector<std::pair<int, int>>{{460, 10}, {280, 4}}));
}

TEST_F(InterfaceTest, MenuListsTheSlotsAndTheQuestionReplacesIt) {
  g.menuopen = true;
  g.menualpha = 255;
  menulayout();
  g.menutextcolor = 0xFFFFFF;
  g.menuslot = 2;
  g.menubutton = "save";
  for (int i = 1; i <= 10; ++i) g.savenames[i] = "slot" + std::to_string(i);
  renderinterface();
  // Ten slots 21 pixels apart, the selected one with "<", then the buttons'
  // words and the text speed.
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= 10; ++i) expected.emplace_back(53 + (i - 1) * 21, i == 10 ? 6 : i == 2 ? 6 : 5);
  for (const auto& word : std::vector<std::pair<int, int>>{{75, 4}, {115, 4}, {175, 3}, {215, 4}, {337, 18}})
    expected.push_back(word);
  EXPECT_EQ(rows("font1"), expected);
  // The selected slot and the button pressed in half the text colour.
  for (const Tdrawn& d : canvas->only({"font1"})) {
    const bool half = static_cast<int>(d.y) == 74 || static_cast<int>(d.y) == 115;
    EXPECT_EQ(d.colour, half ? 0xFFFFFF7Fu : 0xFFFFFFFFu) << d.y;
  }
  // Nine lines under the slots and the one across the box.
  EXPECT_EQ(canvas->only({"line"}).size(), 10u);

  canvas->drawn.clear();
  g.menuconfirm = true;
  renderinterface();
  // "Really?" and "(y/n)" centred round the middle.
  EXPECT_EQ(rows("font1"), (std::vector<std::pair<int, int>>{{220, 7}, {237, 5}}));
  EXPECT_EQ(static_cast<int>(canvas->only({"font1"})[0].x), 320 - 35);
  EXPECT_TRUE(canvas->only({"line"}).empty());
}

// The cursor is drawn where the host's cursor is, mapped from the viewport
// (here the game at twice its size from (100, 50)) to game pixels, its click
// point on that spot; the held item below right of it.
TEST_F(InterfaceTest, CursorIsDrawnAtTheMappedMousePosition) {
  arrowcursor();
  g.viewport = TRect{100, 50, 1380, 1010};
  engine.host.cursor = TPoint{740, 531};
  g.items[7].name = "key";
  g.items[7].zustand = 1;
  g.items[7].ani_pos[1] = 1;
  g.items[7].frame[1] = "key";
  objects->picture("ite_key", 40, 40);
  g.linkitemindex = 7;
  g.showlinkitem = true;
  renderinterface();
  EXPECT_EQ(described(), (std::vector<std::string>{"mou_arrow 315,233 32x32 ffffffff", "ite_key 331,249 50x50 ffffffff"}));
  EXPECT_FALSE(g.cursorhidden);

  // Without a cursor from the host, or with a viewport of no size to map
  // through: the handlers' last position.
  g.mousexy = TPoint{20, 30};
  g.showlinkitem = false;
  for (const TRect viewport : {TRect{100, 50, 1380, 1010}, TRect{100, 50, 100, 1010}, TRect{}}) {
    canvas->drawn.clear();
    g.viewport = viewport;
    if (viewport.right == 1380) engine.host.cursor.reset();
    renderinterface();
    EXPECT_EQ(described(), (std::vector<std::string>{"mou_arrow 15,23 32x32 ffffffff"}));
    engine.host.cursor = TPoint{740, 531};
  }

  // A cutscene hides it until it ends.
  canvas->drawn.clear();
  g.cutmode.incutscene = true;
  renderinterface();
  EXPECT_TRUE(canvas->drawn.empty());
  EXPECT_TRUE(g.cursorhidden);
  g.cutmode.incutscene = false;
  renderinterface();
  EXPECT_FALSE(g.cursorhidden);
}

TEST_F(InterfaceTest, GameInfoPagesHoldWhatFitsTheGameHeight) {
  g.gameheight = 545;
  EXPECT_EQ(gameinfopagesize(), 32);
  for (int i = 1; i <= 40; ++i) g.gameints[i * 2].name = "n" + std::to_string(i);
  g.gameints[3].name = "s";
  g.gameints[3].isstring = true;
  g.gameints[3].text = "text";
  g.gameints[4].wert = -5;
  g.gameinfokind = 1;
  g.gameinfopage = 1;
  std::vector<Roverlayline> lines = gameinfolines();
  ASSERT_EQ(lines.size(), 2u + 32u);
  EXPECT_EQ(lines[1].text, "Showing Numbers Page 1");
  EXPECT_EQ(lines[2], (Roverlayline{"n1 = 0", 20, 60, 0xFFFFFFFFu}));
  EXPECT_EQ(lines[3].text, "n2 = -5");
  EXPECT_EQ(lines.back().y, 60 + 15 * 31);
  EXPECT_TRUE(g.gameinfomore);
  g.gameinfopage = 2;
  lines = gameinfolines();
  ASSERT_EQ(lines.size(), 2u + 8u);
  EXPECT_EQ(lines[2].text, "n33 = 0");
  EXPECT_FALSE(g.gameinfomore);
  g.gameinfokind = 3;
  g.gameinfopage = 1;
  lines = gameinfolines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "s = text");
}

// The newest 15 log lines from the scroll position up, engine notices
// without their mark in the paler colour.
TEST_F(InterfaceTest, ConsoleShowsFifteenLinesAndPalerNotices) {
  g.gameheight = 480;
  g.devicetech = "OpenGL";
  for (int i = 1; i <= 20; ++i) g.console.liste.Add((i % 5 == 0 ? "\xA6" : "") + std::string("line") + std::to_string(i));
  g.console.zeile = "look";
  std::vector<Roverlayline> lines = consolelines();
  ASSERT_EQ(lines.size(), 1u + 15u + 1u);
  const std::string banner = "Vellumark Gameengine Version 3.0 RC1 (OpenGL)";
  EXPECT_EQ(lines[0], (Roverlayline{banner, 640 - (8 * static_cast<int>(banner.size()) + 5), 141, 0x88006478u}));
  EXPECT_EQ(lines[1], (Roverlayline{"line20", 4, 160 - 14 - 27, 0xFFBBCCDDu}));
  EXPECT_EQ(lines[2], (Roverlayline{"line19", 4, 160 - 28 - 27, 0xFFAAEEFFu}));
  EXPECT_EQ(lines[15].text, "line6");
  EXPECT_EQ(lines[16], (Roverlayline{"look", 4, 139, 0xFFAAEEFFu}));
  // Scrolled back by 10: the five oldest are left, at the same places.
  g.console.scrollpos = 10;
  lines = consolelines();
  ASSERT_EQ(lines.size(), 1u + 10u + 1u);
  EXPECT_EQ(lines[1], (Roverlayline{"line10", 4, 160 - 14 - 27, 0xFFBBCCDDu}));
  EXPECT_EQ(lines[10].text, "line1");
}

// State that points outside its tables draws what it can and nothing else.
TEST_F(InterfaceTest, IndexesOutsideTheirTablesAreSkipped) {
  arrowcursor();
  struct Case {
    const char* name;
    void (*set)();
  };
  const Case cases[] = {
      {"cursor slot 11", [] { g.mousedata.currentbefehl = 11; }},
      {"cursor slot 0", [] { g.mousedata.currentbefehl = 0; }},
      {"cursor frame 26", [] { g.mousedata.ani_pos[1] = 26; }},
      {"held item 5000", [] { g.linkitemindex = 5000, g.showlinkitem = true; }},
      {"12 dialogue rows", [] { g.textmode.intextscene = true, g.textmode.phase = 2, g.textmode.rowcount = 12; }},
      {"item rows beyond 9", [] {
         g.textmode.intextscene = true, g.textmode.phase = 2, g.textsceneitems = true, g.textmode.rowcount = 40;
       }},
      {"hover on character 400", [] { g.developermode = true, g.hovertarget = "chr400"; }},
      {"hover on a huge object number", [] { g.developermode = true, g.hovertarget = "obj99999999999"; }},
      {"subroom 5000", [] { g.subroomopen = true, g.subroomalpha = 255, g.subroomindex = 5000; }},
      {"game-info page -3", [] { g.showgameinfo = true, g.gameinfopage = -3; }},
      {"console scrolled before its start", [] { g.console.active = true, g.console.scrollpos = -7; }},
      {"console scrolled past its end", [] { g.console.active = true, g.console.scrollpos = 500; }},
      {"graph on a game 2000 wide", [] { g.showfpsgraph = true, g.gamewidth = 2000, g.fpsindex = 1900; }},
      {"speech in state 40", [] {
         g.roomchars[1].instance = "a", g.roomchars[1].iswhere = "hall", g.roomchars[1].speaktime = 5;
         g.roomchars[1].sourcenum = 1, g.roomchars[1].aktion = 40, g.roomchars[1].speaktext = "hi";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_NO_THROW(renderinterface());
  }
  // The graph's table holds every column of the widest game: all 2000 are drawn.
  EXPECT_EQ(canvas->only({"line"}).size(), 2000u * 2);
}

}  // namespace
}  // namespace vm

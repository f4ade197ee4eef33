// The renderers on a game the builder made, through the real road: the
// loader registers the pictures (taken from gfx.dat) in the framework's
// image list, the start script enters the room, and the frame draws it; the
// system font of the game folder draws the loading status and the stacked
// counts of an inventory grid.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "gfx/imaging/imaging.h"
#include "render/render.h"
#include "render/render_local.h"
#include "render/renderfixture.h"
#include "state/globals.h"

namespace vm {
namespace {

class BuilderGameTest : public Trecordedrender {
 protected:
  void SetUp() override {
    Trecordedrender::SetUp();
    RegisterImagingBitmap();
    list = std::make_unique<Tframeworkimagelist>(objects->images);
    setimagelist(list.get());
  }
  void TearDown() override {
    setimagelist(nullptr);
    fonts.reset();
    Trecordedrender::TearDown();
    UnregisterImagingBitmap();
  }

  static mkgame::Rgamedesc game() {
    mkgame::Rgamedesc d;
    d.title = "Render Test";
    d.settings.startscript = "intro";
    mkgame::Robjectdesc box;
    box.name = "box";
    box.width = box.height = 30;
    box.states[0].frames = {mkgame::Rframedesc{"box", "", "", 0, 0, 0, 0}};
    d.objects = {box};
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    hall.mainimage = "hall";
    mkgame::Rroomobjdesc o;
    o.instance = "box";
    o.source = "box";
    o.x = 100;
    o.y = 50;
    o.viewstyle = 0;
    hall.objects = {o};
    d.rooms = {hall};
    d.scripts = {mkgame::Rscriptdesc{{}, "intro"}};
    d.scripts[0].script = mkgame::Tlines{"loadroom(hall)"};
    d.pictures["hall"] = mkgame::Rpicturedesc{640, 480, 0xFF806040u, 0, {}};
    d.pictures["box"] = mkgame::Rpicturedesc{30, 30, 0xFF2020E0u, 0, {}};
    mkgame::completegame(d);
    return d;
  }

  // The system font of the game folder, as the frame's device start makes it.
  void systemfont() {
    fonts = std::make_unique<TGfxFonts>();
    fonts->Images = &objects->images;
    fonts->Canvas = canvas.get();
    ASSERT_NE(objects->images.AddFromFile(gamefolder() / "data" / "font.png", "systemfont", true), -1);
    // An alias names the game folder's file (the program resolves links
    // against its own folder).
    FileNameAliases().Define("rendertestfont", (gamefolder() / "data" / "font.xml").string());
    g.systemfontindex = fonts->Insert("rendertestfont", "systemfont");
    FileNameAliases().Undefine("rendertestfont");
    ASSERT_NE(g.systemfontindex, -1);
    g.fontobjects = fonts.get();
  }

  std::unique_ptr<Tframeworkimagelist> list;
  std::unique_ptr<TGfxFonts> fonts;
};

TEST_F(BuilderGameTest, TheFirstRoomIsDrawnFromTheGamesPictures) {
  ASSERT_TRUE(loadgame(game()));
  g.gamestate = Tgamestate::ingame;
  for (int k = 0; k < 200 && g.fadestate != Tfadestate::voll; ++k) step();
  ASSERT_EQ(g.fadestate, Tfadestate::voll);
  canvas->drawn.clear();
  renderworld();
  EXPECT_EQ(described(), (std::vector<std::string>{"roo_hall 0,0 640x480 ffffffff", "roo_box 100,50 30x30 ffffffff"}));
}

TEST_F(BuilderGameTest, TheLoadingStatusIsCentredBelowThePictureOutsidePreloading) {
  ASSERT_TRUE(loadgame(game()));
  systemfont();
  g.loadingstatus = "Loading";
  for (const Tgamestate state : {Tgamestate::preloading, Tgamestate::loading}) {
    canvas->drawn.clear();
    g.gamestate = state;
    g.loadingalpha = 100;
    renderworld();
    if (state == Tgamestate::preloading) {
      EXPECT_TRUE(canvas->drawn.empty());
      continue;
    }
    ASSERT_FALSE(canvas->drawn.empty());
    const int width = roundint(fonts->Items(g.systemfontindex)->TextWidth("Loading"));
    float left = 1e9f;
    for (const Tdrawn& d : canvas->drawn) {
      left = std::min(left, d.x);
      EXPECT_EQ(d.colour, 0x64FFFFFFu);
      EXPECT_GE(d.y, 460.0f);
    }
    EXPECT_GE(left, 320 - width / 2);
    EXPECT_LT(left, 320 - width / 2 + 4);
  }
}

TEST_F(BuilderGameTest, TheSystemFontIgnoresTheAlignment) {
  ASSERT_TRUE(loadgame(game()));
  systemfont();
  printtext("Text", 0xFFFFFF, 100, 200, 100, 255, 0);
  const std::vector<Tdrawn> left = canvas->drawn;
  canvas->drawn.clear();
  printtext("Text", 0xFFFFFF, 100, 200, 100, 255, 2);
  ASSERT_FALSE(left.empty());
  ASSERT_EQ(canvas->drawn.size(), left.size());
  EXPECT_EQ(canvas->drawn[0].x, left[0].x);
}

// An inventory grid of 2 x 1 cells scrolled to its third entry, with the
// counts stacked: the first cell shows the third entry; a count of 2 is
// printed, a count of 1 is not.
TEST_F(BuilderGameTest, InventoryGridsStartAtTheScrollPositionAndPrintCountsFromTwo) {
  ASSERT_TRUE(loadgame(game()));
  systemfont();
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 1; i <= 4; ++i) {
    RItem& item = g.items[i];
    item.name = names[i - 1];
    item.zustand = 1;
    item.ani_pos[1] = 1;
    item.frame[1] = std::string("pic") + names[i - 1];
    objects->picture(std::string("ite_pic") + names[i - 1], 10, 10);
  }
  g.itemcount = 4;
  g.stackitems = true;
  g.currentinventory = 1;
  for (int i = 0; i < 4; ++i) {
    g.globalinventory[1].Add(names[i]);
    g.globalinventorycount[1].Add(i == 2 ? 2 : 1);
  }
  g.globalinventorypos[1] = 3;
  Rroom& bar = g.rooms[1];
  bar.itemmap = TRect{10, 20, 2, 1};
  bar.itemwidth = bar.itemheight = 0.8;  // 40 x 40 cells
  bar.itemspacing = 5;
  canvas->drawn.clear();
  drawinventory("\"none\"", 1, 0, 0, 0xFFFFFFFFu, 255, 0, 0);
  ASSERT_GE(canvas->drawn.size(), 3u);
  // Cell 1 at x 10 + 30, y 20 + 5 + 480; cell 2 45 pixels to the right.
  std::vector<std::string> pictures;
  int glyphs = 0;
  for (const Tdrawn& d : canvas->drawn) {
    if (d.what.starts_with("ite_")) pictures.push_back(d.what + " " + box(d));
    if (d.what == "systemfont") ++glyphs;
  }
  EXPECT_EQ(pictures, (std::vector<std::string>{"ite_picc 40,505 40x40", "ite_picd 85,505 40x40"}));
  EXPECT_EQ(glyphs, 1);  // the "2" of the third entry
}

}  // namespace
}  // namespace vm

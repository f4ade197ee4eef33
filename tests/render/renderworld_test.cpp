// The world renderer and its drawing helpers on the recording provider: the
// draw order and geometry of a room (layers, depth lines, characters scaled
// between their depth lines), the loading screen's fade, the transition
// overlays, and elements whose data points outside their tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/render.h"
#include "render/render_local.h"
#include "render/renderfixture.h"
#include "state/globals.h"

namespace vm {
namespace {

class RenderWorldTest : public Trecordedrender {
 protected:
  void SetUp() override {
    Trecordedrender::SetUp();
    g.coarsecell = 10;
    g.finecell = 10;
    hallroom().zoomfactor = 3;
  }

  // A room object of the hall (roomobject) in view `viewstyle`.
  Rroomobj& object(int slot, float x, float y, int viewstyle, int middleplus = 0, int w = 30, int h = 30) {
    Rroomobj& o = roomobject(*objects, slot, x, y, w, h);
    o.viewstyle = viewstyle;
    o.middleplus = middleplus;
    return o;
  }
};

TEST_F(RenderWorldTest, RoomLayersInTheirOrderAndPlaces) {
  Rroom& r = g.rooms[1];
  r.position = TPoint{100, 40};
  r.wx = 20;
  r.paraimage = "sky";
  r.mainimage = "hall";
  g.widescreen = true;
  objects->picture("roo_sky", 800, 300);
  objects->picture("roo_hall", 1000, 600);
  object(1, 200, 100, 2);
  object(2, 200, 100, 0);
  object(3, 200, 100, 1, 30);
  roomcharacter(*objects, 1, 300, 200);
  renderworld();
  EXPECT_EQ(order(), (std::vector<std::string>{"roo_sky", "roo_hall", "roo_o2", "cha1_c1", "roo_o3", "roo_o1", "fill",
                                               "fill"}));
  const auto& d = canvas->drawn;
  ASSERT_EQ(d.size(), 8u);
  // The parallax picture scrolls by half the room's scroll.
  EXPECT_EQ(box(d[0]), "-30,-20 800x300");
  EXPECT_EQ(box(d[1]), "-80,-40 1000x600");
  EXPECT_EQ(box(d[2]), "120,60 30x30");
  EXPECT_EQ(box(d[3]), "210,120 20x40");
  EXPECT_EQ(box(d[6]), "0,0 20x480");
  EXPECT_EQ(box(d[7]), "620,0 20x480");
  EXPECT_EQ(d[1].colour, 0xFFFFFFFFu);
}

TEST_F(RenderWorldTest, DepthLinesDrawObjectsThenCharactersByDepthWithTiesBySlot) {
  object(1, 0, 0, 1, 3);
  object(2, 0, 0, 1, 4);
  roomcharacter(*objects, 1, 0, 35.1f);  // 3.51: line 4
  roomcharacter(*objects, 2, 0, 2);      // 0.2: line 1
  roomcharacter(*objects, 3, 0, 35);     // 3.5: line 3, the nearest of its line
  roomcharacter(*objects, 5, 0, 33);
  roomcharacter(*objects, 6, 0, 33);                   // the same depth as slot 5: after it
  roomcharacter(*objects, 7, 0, 44).walkpixel.y = 10;  // 3.4
  roomcharacter(*objects, 8, 0, 20).iswhere = "yard";
  roomcharacter(*objects, 9, 0, 975);  // line 98: beyond the last line
  renderworld();
  EXPECT_EQ(order(), (std::vector<std::string>{"cha2_c2", "roo_o1", "cha5_c5", "cha6_c6", "cha7_c7", "cha3_c3",
                                               "roo_o2", "cha1_c1"}));
}

// The scale between the depth lines 30 and 40 (room zoom factor 5), of a
// picture 100 x 200 whose middle is at its feet: the feet stay at the
// character's position whatever the scale.
TEST_F(RenderWorldTest, CharactersScaleBetweenTheirDepthLines) {
  Rroom& r = g.rooms[1];
  r.deepline1 = 30;
  r.deepline2 = 40;
  r.zoomfactor = 5;
  struct Case {
    const char* name;
    float y;
    int charzoom;
    bool dontzoom, stopzoom;
    const char* box;
  };
  const Case cases[] = {
      {"at the lower line", 400, 100, false, false, "250,200 100x200"},
      {"below the lower line", 450, 100, false, false, "250,250 100x200"},
      {"at the upper line", 300, 100, false, false, "275,200 50x100"},
      {"above the upper line keeps its scale", 250, 100, false, false, "275,150 50x100"},
      {"between the lines", 350, 100, false, false, "262,200 75x150"},
      {"the character's own zoom", 400, 50, false, false, "275,300 50x100"},
      {"the smallest scale", 400, 1, false, false, "297,390 5x10"},
      {"a definition that never zooms", 300, 100, true, false, "250,100 100x200"},
      {"a held zoom", 400, 100, false, true, "262,250 75x150"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    Rroomchar& ch = roomcharacter(*objects, 1, 300, c.y, 100, 200);
    ch.charzoom_ist = c.charzoom;
    ch.stopzoom = c.stopzoom;
    ch.zoom = 0.75;
    g.characters[1].dontzoom = c.dontzoom;
    renderworld();
    ASSERT_EQ(canvas->drawn.size(), 1u);
    EXPECT_EQ(box(canvas->drawn[0]), c.box);
    // Unless held, the scale drawn is stored.
    if (c.stopzoom) {
      EXPECT_EQ(g.roomchars[1].zoom, 0.75);
    } else {
      EXPECT_NEAR(g.roomchars[1].zoom * 100, canvas->drawn[0].w, 1e-6);
    }
  }
}

TEST_F(RenderWorldTest, MagnifiedCharactersShrinkTheirTextureMapping) {
  roomcharacter(*objects, 1, 300, 400, 100, 200).charzoom_ist = 200;
  renderworld();
  ASSERT_EQ(canvas->drawn.size(), 1u);
  EXPECT_EQ(box(canvas->drawn[0]), "200,0 200x400");
  // One texel less on each side: (100 - 1) / 100 and (200 - 1) / 200.
  EXPECT_FLOAT_EQ(canvas->mapping[2].x, 0.99f);
  EXPECT_FLOAT_EQ(canvas->mapping[2].y, 0.995f);
}

TEST_F(RenderWorldTest, CharactersFacingLeftAreDrawnMirrored) {
  Rroomchar& c = roomcharacter(*objects, 1, 300, 400, 40, 80);
  g.characters[1].width[1] = 100;
  g.characters[1].middle[1] = TPoint{30, 80};
  g.characters[1].frame[1].x1 = 10;
  c.startdirection = 4;
  renderworld();
  ASSERT_EQ(canvas->drawn.size(), 1u);
  // Offset 100 - 10 - 40 = 50 and middle 100 - 30 = 70: x = 300 + 50 - 70.
  EXPECT_EQ(box(canvas->drawn[0]), "280,320 40x80");
  EXPECT_GT(canvas->drawn[0].quad[0].x, canvas->drawn[0].quad[1].x);
  canvas->drawn.clear();
  g.characters[1].useleft = true;
  renderworld();
  ASSERT_EQ(canvas->drawn.size(), 1u);
  EXPECT_EQ(box(canvas->drawn[0]), "280,320 40x80");
  EXPECT_LT(canvas->drawn[0].quad[0].x, canvas->drawn[0].quad[1].x);
}

TEST_F(RenderWorldTest, LoadingPictureFadesInAndOutAndMovesTheEngineState) {
  g.gamestate = Tgamestate::preloading;
  g.loadingalpha = 0;
  g.loadingimage.id = objects->image("sys_loading", 200, 100);
  g.loadingimage.width = 200;
  g.loadingimage.height = 100;
  std::vector<int> alphas;
  for (int frame = 1; frame <= 25; ++frame) {
    canvas->drawn.clear();
    renderworld();
    ASSERT_EQ(canvas->drawn.size(), 1u);
    alphas.push_back(static_cast<int>(canvas->drawn[0].colour >> 24));
    if (frame < 25) {
      EXPECT_EQ(g.gamestate, Tgamestate::preloading);
    }
  }
  EXPECT_EQ(alphas.front(), 10);
  EXPECT_EQ(alphas[4], 50);
  EXPECT_EQ(alphas.back(), 250);
  EXPECT_EQ(g.gamestate, Tgamestate::loading);
  EXPECT_TRUE(g.loadingshown);
  EXPECT_EQ(box(canvas->drawn[0]), "220,190 200x100");
  EXPECT_EQ(canvas->drawn[0].colour & 0xFFFFFFu, 0xFFFFFFu);

  g.gamestate = Tgamestate::loadingdone;
  int frames = 0;
  while (g.gamestate == Tgamestate::loadingdone && frames < 100) {
    renderworld();
    ++frames;
  }
  EXPECT_EQ(frames, 25);
  EXPECT_EQ(g.gamestate, Tgamestate::ingame);
  EXPECT_EQ(g.loadingalpha, 0);
}

// Overlays of the room transitions at chosen progress values in a 640 x 480
// game, as filled boxes (x,y wxh) and the hole picture.
TEST_F(RenderWorldTest, TransitionOverlays) {
  g.holeimage.id = objects->image("hole", 512, 512);
  g.holeimage.width = g.holeimage.height = 512;
  struct Case {
    const char* name;
    int style, progress;
    Tfadestate fade;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {"direct", 0, 100, Tfadestate::fadein, {}},
      {"fade to black", 1, 100, Tfadestate::fadein, {"fill 0,0 640x480 9b000000"}},
      {"rectangle", 2, 128, Tfadestate::fadein,
       {"fill 0,0 640x120 ff000000", "fill 0,360 640x120 ff000000", "fill 0,120 159x360 ff000000",
        "fill 481,120 159x360 ff000000"}},
      {"circle closed", 3, 0, Tfadestate::fadein,
       {"hole 320,240 0x0 ffffffff", "fill -1,-1 642x241 ff000000", "fill -1,240 642x482 ff000000",
        "fill -1,-1 321x482 ff000000", "fill 320,-1 642x482 ff000000"}},
      {"circle open: the hole twice the game", 3, 255, Tfadestate::fadein, {"hole -320,-240 1280x960 ffffffff"}},
      {"shutters nearly open", 4, 255, Tfadestate::fadein, {"fill 0,0 640x1 ff000000"}},
      {"shutters", 4, 200, Tfadestate::fadein,
       {"fill 0,0 640x48 ff000000", "fill 0,48 640x46 ff000000", "fill 0,96 640x36 ff000000",
        "fill 0,144 640x26 ff000000", "fill 0,192 640x16 ff000000", "fill 0,240 640x6 ff000000"}},
      {"clock", 5, 155, Tfadestate::fadein,
       {"fill 320,-240 640x480 ff000000", "fill 320,240 640x270 ff000000"}},
      {"blend fading in", 6, 100, Tfadestate::fadein, {"transition 0,0 640x480 9bffffff"}},
      {"blend fading out: the snapshot opaque", 7, 100, Tfadestate::fadeout, {"transition 0,0 640x480 ffffffff"}},
      {"no room shown", 0, 0, Tfadestate::leer, {"fill -1,-1 642x482 ff000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    g.screenchange = c.style;
    g.fadeprogress = c.progress;
    g.fadestate = c.fade;
    renderworld();
    EXPECT_EQ(described(), c.drawn);
  }
}

// Game data whose state, frame or definition lies outside the tables draws
// nothing (and raises nothing).
TEST_F(RenderWorldTest, ElementsWithIndexesOutsideTheirTablesAreNotDrawn) {
  struct Case {
    const char* name;
    void (*spoil)();
  };
  const Case cases[] = {
      {"character state 0", [] { g.roomchars[1].aktion = 0; }},
      {"character state 37", [] { g.roomchars[1].aktion = 37; }},
      {"character frame 31", [] { g.roomchars[1].anipos[1] = 31; }},
      {"character definition -1", [] { g.roomchars[1].sourcenum = -1; }},
      {"object state 11", [] { g.rooms[1].objekt[1].zustand = 11; }},
      {"object frame 0", [] { g.rooms[1].objekt[1].ani_pos[1] = 0; }},
      {"object definition 3001", [] { g.rooms[1].objekt[1].sourcenum = 3001; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    object(1, 10, 10, 0);
    roomcharacter(*objects, 1, 100, 100);
    c.spoil();
    EXPECT_NO_THROW(renderworld());
    EXPECT_EQ(canvas->drawn.size(), 1u);
  }
}

TEST_F(RenderWorldTest, AMissingPictureIsReportedOnce) {
  EXPECT_EQ(findimage("roo", "", true), -1);
  EXPECT_TRUE(engine.host.messages.empty());
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(findimage("roo", "nowhere", true), -1);
  ASSERT_EQ(engine.host.messages.size(), 1u);
  // The picture pool does not know the name: the file name is empty.
  EXPECT_EQ(engine.host.messages[0], "Image " + g.tempfolder.string() + "\\ not found.");
}

// Speech in a 300-pixel game of a font 10 pixels a character and 20 high
// (lines 16 apart): every word with its blank is wider than 100 pixels, so
// each ends a line with the blank kept at its end.
TEST_F(RenderWorldTest, SpeechWrapsAfterBlanksAndKeepsEveryLine) {
  g.gamewidth = 300;
  g.gameheight = 600;
  Rfont& f = g.fontlist[1];
  f.patwidth = 12;
  f.patheight = 20;
  f.rowcount = 16;
  f.colcount = 14;
  for (int b = 32; b <= 255; ++b) f.charwidths[b] = f.charwidths2[b] = 10;
  f.images[1] = objects->image("font", 192, 280);
  std::string text;
  for (int k = 0; k < 25; ++k) text += "abcdefghijk ";
  text += "end";
  drawspeech(text, 150, 600, 0xFFFFFF, 1, 0, "left");
  // 26 lines of 12 and 3 characters; the last line ends at y 600.
  std::vector<int> rows;
  for (const Tdrawn& d : canvas->drawn)
    if (rows.empty() || rows.back() != static_cast<int>(d.y)) rows.push_back(static_cast<int>(d.y));
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows.front(), 600 - 26 * 16);
  EXPECT_EQ(rows.back(), 600 - 16);
  EXPECT_EQ(canvas->drawn.size(), 25u * 12u + 3u);
  // "left" keeps a line inside the game: 150 + 120 fits, so lines start at x 150.
  EXPECT_EQ(static_cast<int>(canvas->drawn[0].x), 150);
}

// A line of a bitmap font: each glyph cut from its sheet cell and advanced;
// fonts whose cells cannot hold a character draw it not at all.
TEST_F(RenderWorldTest, BitmapFontGlyphsComeFromTheirCellsAndBadCellsAreSkipped) {
  Rfont& f = g.fontlist[2];
  f.patwidth = 12;
  f.patheight = 20;
  f.rowcount = 16;
  f.colcount = 14;
  f.spacing = 1;
  f.charsetname = "westerneurope";
  for (int b = 32; b <= 255; ++b) f.charwidths[b] = f.charwidths2[b] = 8;
  f.images[1] = objects->image("sheet", 192, 280);
  printtext("AB", 0x0000FF, 2, 100, 50, 128, 2);
  ASSERT_EQ(canvas->drawn.size(), 2u);
  // Right-aligned: 2 x (8 + 1) to the left of x; red and blue exchanged.
  EXPECT_EQ(described(), (std::vector<std::string>{"sheet 82,50 8x20 80ff0000", "sheet 91,50 8x20 80ff0000"}));
  // "B" is cell 66 - 32 = 34: column 2, row 2 of the sheet.
  EXPECT_FLOAT_EQ(canvas->mapping[0].x * 192, 2 * 12 + 1);
  EXPECT_FLOAT_EQ(canvas->mapping[0].y * 280, 2 * 20);

  struct Case {
    const char* name;
    const char* text;
    int rowcount, colcount;
  };
  const Case cases[] = {{"a control character", "\x01\x1F", 16, 14},
                        {"no cells in a row", "~~", 0, 14},
                        {"no rows", "~~", 16, 0},
                        {"cells beyond 30 sheets", "~~", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas->drawn.clear();
    f.rowcount = c.rowcount;
    f.colcount = c.colcount;
    EXPECT_NO_THROW(printtext(c.text, 0xFFFFFF, 2, 0, 0, 255, 0));
    EXPECT_TRUE(canvas->drawn.empty());
  }
}

}  // namespace
}  // namespace vm

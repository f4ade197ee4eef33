// Mouse input in a busy world: the hover search over a room of 200 objects
// and 127 characters with a full inventory bar, with the target the same on
// every move and changing on every move, in a world of 1,000 rooms of 200
// objects each (whose temporary states a change restores).
#include <benchmark/benchmark.h>

#include <string>

#include "script/script.h"
#include "state/globals.h"
#include "support/ingame.h"
#include "world/world.h"

namespace vm {
namespace {

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// Room 1 is shown: 200 objects over the screen, in all three view styles
// and on all layers, 127 characters standing among them; rooms 2..1000
// hold 200 objects each; a taskbar room with a grid of 20 cells, all
// filled, at the bottom.
void busyworld() {
  freshingame();
  forgetobjectindex();
  g.coarsecell = 20;
  g.roomcount = 1000;
  g.activeroom = 1;
  g.objects[1].name = "thing";
  g.objects[1].width = 48;
  g.objects[1].height = 36;
  for (int r = 1; r <= 1000; ++r) {
    Rroom& room = g.rooms[r];
    room.name = numbered("r", r);
    room.maxobj = 200;
    for (int o = 1; o <= 200; ++o) {
      Rroomobj& ob = room.objekt[o];
      ob.instance = "o" + std::to_string(r) + "_" + std::to_string(o);
      ob.sourcenum = 1;
      ob.zustand = 1;
      ob.inst_zustand = -1;
      ob.viewstyle = o % 3;
      ob.middleplus = 1 + o % 48;
      ob.position = TPoint2{static_cast<Single>(o * 37 % 600), static_cast<Single>(o * 53 % 360)};
      ob.skript = {"on(look){speech(self;A thing.)}", "on(mouse){showinfo(" + ob.instance + ")}",
                   "on(mouseout){showinfo()}"};
    }
  }
  Rcharacter& def = g.characters[1];
  def.name = "walker";
  def.width[1] = 30;
  def.height[1] = 80;
  def.middle[1] = TPoint{15, 75};
  for (int j = 1; j <= 127; ++j) {
    Rroomchar& c = g.roomchars[j];
    c.instance = numbered("c", j);
    c.sourcenum = 1;
    c.iswhere = "r1";
    c.aktion = 1;
    c.zoom = 1;
    c.startdirection = static_cast<Byte>(1 + j % 4);
    c.position = TPoint2{static_cast<Single>(j * 41 % 620), static_cast<Single>(60 + j * 29 % 320)};
    c.charskript = {"on(mouse){showinfo(" + c.instance + ")}"};
  }
  g.focuschar = "c1";
  g.itemcount = 1000;
  for (int i = 1; i <= 1000; ++i) g.items[i].name = numbered("item", i);
  for (int k = 0; k < 20; ++k) g.roomchars[1].inventory[1].Add(numbered("item", 980 + k));
  g.roomchars[1].inventory_pos[1] = 1;
  g.taskbaron = true;
  g.taskbarroom = 2;
  g.taskbary = 90;
  Rroom& bar = g.rooms[2];
  bar.mainimage = "bar";
  bar.has_itemmap = true;
  bar.itemmap = TRect{0, 0, 10, 2};
  bar.itemwidth = bar.itemheight = 0.7;
  bar.itemspacing = 5;
}

// Two points one pixel apart with the same target: argument 0 over the
// world (a character among the objects), 1 over an inventory cell whose
// item is among the last of 1,000.
void BM_HoverMove(benchmark::State& state) {
  busyworld();
  const int x = state.range(0) == 0 ? 120 : 40;
  const int y = state.range(0) == 0 ? 170 : 400;
  handlemousemove(0, x, y);
  const std::string target = g.hovertarget;
  int k = 0;
  for (auto _ : state) {
    handlemousemove(0, x + (k & 1), y);
    ++k;
  }
  state.SetLabel(target);
  resetglobals();
  forgetobjectindex();
}
BENCHMARK(BM_HoverMove)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Between two objects on every move: a mouseout and a mouse block queued
// and the temporary states restored each time. Argument 1: the world is
// replaced before each move, so the restore walks all 200,000 objects as it
// would without the list of objects that hold a temporary state.
void BM_HoverChange(benchmark::State& state) {
  const bool wholeworld = state.range(0) == 1;
  busyworld();
  const int points[2][2] = {{120, 170}, {500, 20}};
  handlemousemove(0, points[0][0], points[0][1]);
  const std::string first = g.hovertarget;
  handlemousemove(0, points[1][0], points[1][1]);
  const std::string second = g.hovertarget;
  int k = 0;
  for (auto _ : state) {
    if (wholeworld) forgetobjectindex();
    handlemousemove(0, points[k & 1][0], points[k & 1][1]);
    g.eventqueue.Clear();
    ++k;
  }
  state.SetLabel(first + " <-> " + second + (wholeworld ? ", whole world scanned" : ", listed objects"));
  resetglobals();
  forgetobjectindex();
}
BENCHMARK(BM_HoverChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();

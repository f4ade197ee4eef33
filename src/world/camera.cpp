// Scrolling and the camera in the step: the shown room and the overlay
// rooms move toward their scroll targets; the camera keeps the controlled
// character in view.
#include <algorithm>

#include "core/convert.h"
#include "state/lookups.h"
#include "world/world_local.h"

namespace vm {

namespace {

void scrollroom(int r) {
  if (!g.rooms.inrange(r)) return;
  Rroom& room = g.rooms[r];
  // A negative x is the signal to jump: the whole position, y included, takes the target at once.
  // scrollcamera writes -1 for this while a cutscene is skipped.
  if (room.position.x < 0) room.position = room.sollpos;
  auto approach = [](Integer& pos, Integer target) {
    // The clamp prevents overshoot: with a scroll step of 8, 10 moving toward 15 ends at 15, not
    // 18, so the second test then fails.
    if (pos < target) pos = std::min(pos + g.scrollstep, target);
    if (pos > target) pos = std::max(pos - g.scrollstep, target);
  };
  approach(room.position.x, room.sollpos.x);
  approach(room.position.y, room.sollpos.y);
}

}  // namespace

void scrollcamera() {
  if (g.fadestate == Tfadestate::leer || g.fadestate == Tfadestate::fadeout) return;
  const bool shown = g.rooms.inrange(g.activeroom);
  if (shown && g.cutmode.incutscene && g.cutmode.jumpover) g.rooms[g.activeroom].position.x = -1;
  // Scrolling comes before the follow target is worked out below, so a new target takes effect in
  // the next step.
  scrollroom(g.activeroom);
  if (g.subroomopen) scrollroom(g.subroomindex);
  if (g.taskbaron) scrollroom(g.taskbarroom);
  if (!g.anyroomname.empty()) scrollroom(g.anyroom);
  if (!shown || g.cutmode.incutscene || g.focuschar == "\"none\"") return;
  Rroom& room = g.rooms[g.activeroom];
  if (g.camerafollow) {
    const int j = roomcharindex(g.focuschar);
    if (j != -1) {
      const Rroomchar& c = g.roomchars[j];
      int tx = roundint(c.position.x - c.walkpixel.x) - g.gamewidth / 2;
      int ty = roundint(c.position.y - c.walkpixel.y) - g.gameheight / 2 - 4 * g.coarsecell;
      // Keeps the view inside the room: width 1000, view 640 and tx 500 give 360. A room narrower
      // than the view gives a negative value, which becomes 0 below.
      if (room.width < g.gamewidth + tx) tx = room.width - g.gamewidth;
      if (room.height < g.gameheight + ty) ty = room.height - g.gameheight;
      room.sollpos = TPoint{std::max(tx, 0), std::max(ty, 0)};
    }
  }
  if (g.fadestate == Tfadestate::fadein) room.position = room.sollpos;
}

}  // namespace vm

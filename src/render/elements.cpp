// The single elements of a frame: room objects, room characters (upright and
// flipped), particles and inventory grids. Frame and state indexes that lie
// outside the definitions' tables leave the element undrawn.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/convert.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "world/world.h"

namespace vm {

namespace {

// Index 0 is refused here even where the table's own range check would accept it, so 0 can serve
// as "no room".
bool roomexists(int room) { return room >= 1 && decltype(g.rooms)::inrange(room); }

// Null when the active room index names no room. Callers each have their own answer to that: the
// zoom factor falls back to 3, particles are drawn in white, characters are not drawn.
const Rroom* activeroomrecord() {
  return roomexists(g.activeroom) ? &std::as_const(g.rooms)[g.activeroom] : nullptr;
}

// Clamping comes before the packing in rgb: an unclamped 300 in green would carry into red, and a
// negative value would wrap to a huge unsigned one.
Cardinal channel(int v) { return static_cast<Cardinal>(std::clamp(v, 0, 255)); }

// The top byte stays zero so that an alpha can be or-ed in afterwards. For example (255, 128, 0)
// gives 0xFF8000.
Cardinal rgb(int r, int gr, int b) { return channel(r) * 65536u + channel(gr) * 256u + channel(b); }

// The slot of a frame picture: the cached slot while it still holds the
// picture's key, else looked up (never extracted) and cached. The cache is
// written only for a named picture, whose frame storage exists already.
int framepicture(Integer& cache, const std::string& picture, std::string_view prefix, int number) {
  if (picture.empty()) return -1;
  // A cached number alone proves nothing, since the slot may hold another picture by now; the key
  // is compared again on each use. Zero counts as not cached.
  if (cache > 0 && slotholds(cache, prefix, number, picture)) return cache;
  // A number of 0 or more becomes part of the prefix, so "cha" with 7 looks under "cha7". Room
  // characters sharing a definition thus have separate keys but share one cache field, which the
  // last successful lookup overwrites.
  const int slot = number < 0 ? pictureslot(prefix, picture)
                              : pictureslot(std::string(prefix) + std::to_string(number), picture);
  // A failed lookup is not cached, so the picture is looked up again at the next draw and appears
  // once it has a slot.
  if (slot != -1) cache = slot;
  return slot;
}

struct Rpicture {
  int slot = -1;
  int width = 0, height = 0;
  const TGfxImage* image = nullptr;
};

// Slots below 1, including the -1 of a failed lookup, give a null image and zero size. Callers
// test the image before drawing, but may use the width without testing.
Rpicture picture(int slot) {
  Rpicture p;
  if (slot < 1) return p;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  p.slot = slot;
  p.width = img.width;
  p.height = img.height;
  p.image = pictureimage(img);
  return p;
}

enum class Troomkind { ordinary, taskbar, subroom, anyroom, coinroom };

// The order of the tests decides when one room index fills several roles: taskbar first, coin room
// last. The room > 0 tests keep a role index of 0 from matching room 0.
Troomkind roomkind(int room) {
  if (room == g.taskbarroom && room > 0) return Troomkind::taskbar;
  if (room == g.subroomindex && room > 0) return Troomkind::subroom;
  if (room == g.anyroom && room > 0) return Troomkind::anyroom;
  if (room == g.coinroom && room > 0) return Troomkind::coinroom;
  return Troomkind::ordinary;
}

}  // namespace

// The prefix is part of the key under which drawroomobj looks pictures up, so one picture name can
// have separate slots for different kinds of room.
std::string_view roomprefix(int room) {
  switch (roomkind(room)) {
    case Troomkind::taskbar: return "tas";
    case Troomkind::subroom: return "sub";
    case Troomkind::anyroom: return "any";
    case Troomkind::coinroom: return "coi";
    case Troomkind::ordinary: break;
  }
  return "roo";
}

// The scale lost per coarse line of depth: factors 1 to 9 give 0.01 to 0.09, and a value outside
// that range counts as 3.
double roomzoomfactor() {
  const Rroom* room = activeroomrecord();
  const int f = room == nullptr ? 3 : room->zoomfactor;
  return (f >= 1 && f <= 9 && f != 3) ? 0.01 * f : 0.03;
}

// A definition with useleft is turned whatever its direction; otherwise direction 3 alone stays
// unturned. The state has no influence.
bool mirrorframeflip(int /*state*/, int definition, int direction) {
  const bool useleft =
      definition >= 1 && decltype(g.characters)::inrange(definition) && std::as_const(g.characters)[definition].useleft;
  return useleft || direction != 3;
}

double charscale(int slot, double d) {
  const Rroom* room = activeroomrecord();
  const Rroomchar& rc = std::as_const(g.roomchars)[slot];
  double z = 1;
  if (room != nullptr) {
    const double dl1 = room->deepline1, dl2 = room->deepline2;
    if (dl1 >= d) {
      z = dl2 - dl1;
    } else if (d < dl2) {
      z = dl2 - d;
    }
    if (dl2 > d) z = 1 - roomzoomfactor() * z;
  }
  z = z * rc.charzoom_ist / 100.0;
  // Tested last, so dontzoom cancels the character's own percentage as well as the depth.
  if (rc.sourcenum >= 1 && decltype(g.characters)::inrange(rc.sourcenum) &&
      std::as_const(g.characters)[rc.sourcenum].dontzoom)
    z = 1;
  // A steep factor over a long distance can take the scale below zero, as 1 - 0.03 * 40 = -0.2.
  // The floor prevents that, and drawcharacter relies on it when it divides by a scale.
  return std::max(z, 0.05);
}

// ---- room objects -------------------------------------------------------------------------

void drawroomobj(int slot, int room) {
  if (!roomexists(room) || !Rroomobjects::inrange(slot)) return;
  const Rroom& r = std::as_const(g.rooms)[room];
  const Rroomobj& o = r.objekt[slot];
  const int def = o.sourcenum;
  if (def < 1 || !decltype(g.objects)::inrange(def)) return;
  if (o.zustand < 1 || o.zustand > 10) return;
  const int pos = o.ani_pos[o.zustand];
  if (pos < 1 || pos > 30) return;
  // Each state owns 30 consecutive frames, counted from 1: state 2 at position 5 is frame 35. The
  // two range checks above keep the index within 1 to 300.
  const int frameindex = (o.zustand - 1) * 30 + pos;
  const Robj& definition = std::as_const(g.objects)[def];
  const Rframe& frame = definition.frame[frameindex];

  const Troomkind kind = roomkind(room);
  const Cardinal own = rgb(o.lightist[1], o.lightist[2], o.lightist[3]);
  Cardinal colour = 0;
  TBlendingEffect effect = definition.drawadd ? beAdd : beNormal;
  // Objects in the special rooms take their own light without the room's, and their alpha is
  // scaled by that of the room: 128 with an object alpha of 200 gives 100. This branch comes
  // before classicdark, which therefore leaves these rooms unchanged.
  if (kind != Troomkind::ordinary) {
    const int roomalpha = kind == Troomkind::subroom ? g.subroomalpha
                          : kind == Troomkind::coinroom ? g.coinalpha
                                                        : g.taskbaralpha;
    colour = alphabits(roundint(roomalpha * o.alphaist / 255.0)) | own;
  } else if (g.effects.classicdark) {
    // The colour bits stay zero here; the shadow effect gets the object's alpha alone, even for an
    // additive object.
    colour = alphabits(o.alphaist);
    effect = beShadow;
  } else if (definition.drawadd) {
    colour = alphabits(o.alphaist) | own;
  } else {
    colour = alphabits(o.alphaist) | rgb(lightchannel(channel(o.lightist[1]), channel(r.lightist[1])),
                                         lightchannel(channel(o.lightist[2]), channel(r.lightist[2])),
                                         lightchannel(channel(o.lightist[3]), channel(r.lightist[3])));
  }

  const std::string_view prefix = roomprefix(room);
  const bool jiggles = kind != Troomkind::taskbar && kind != Troomkind::anyroom;
  double x = o.position.x - r.position.x + r.wx + (jiggles ? g.jigglex : 0);
  double y = o.position.y - r.position.y + (jiggles ? g.jiggley : 0);
  if (kind == Troomkind::ordinary) {
    x += g.slideoffset.x;
    y += g.slideoffset.y;
  }
  if (kind == Troomkind::taskbar) y += g.gameheight - g.taskbary + g.taskbaroffset;
  // Takes back the r.wx added above, so that the coin position alone shifts this room.
  if (kind == Troomkind::coinroom) {
    x += g.coinpos.x - r.wx;
    y += g.coinpos.y;
  }
  // Leaves before the writable access below, so a frame without pictures is read through the const
  // table alone.
  if (frame.image1.empty() && frame.image2.empty()) return;
  Rframe& cache = g.objects[def].frame[frameindex];
  const Rpicture p1 = picture(framepicture(cache.image1num, frame.image1, prefix, -1));
  const Rpicture p2 = picture(framepicture(cache.image2num, frame.image2, prefix, -1));
  if (p1.image != nullptr)
    imagequad(p1.image, quadfrombounds(x + frame.x1, y + frame.y1, p1.width, p1.height), p1.width, p1.height, colour,
              effect);
  if (p2.image != nullptr)
    imagequad(p2.image, quadfrombounds(x + frame.x2, y + frame.y2, p2.width, p2.height), p2.width, p2.height, colour,
              effect);
}

// ---- characters ---------------------------------------------------------------------------

namespace {

// How a mirror shows a character: the shape's middle line (coarse lines),
// its view offset and whether the room's middle places the picture.
struct Tmirrorview {
  double x = 0, y = 0;
  int middle = 0;
  bool useroompos = false;
};

// Shared by the upright, flipped and mirror views. A null view means the character itself, whose
// scale is stored; a mirror view computes a scale of its own and replaces the mirrored argument.
void drawcharacter(int slot, bool mirrored, bool flipped, const Tmirrorview* view = nullptr) {
  const Rroom* room = activeroomrecord();
  if (room == nullptr || slot < 1 || slot > 127) return;
  const Rroomchar& rc = std::as_const(g.roomchars)[slot];
  const int def = rc.sourcenum;
  if (def < 1 || !decltype(g.characters)::inrange(def)) return;
  // A mirror shows the state facing the other way, turned as that state's
  // pictures need, and never stores its scale.
  const int state = view != nullptr ? oppositestate(rc.aktion, def, rc.speaktime) : rc.aktion;
  if (view != nullptr) mirrored = mirrorframeflip(state, def, rc.startdirection);
  if (state < 1 || state > 36) return;
  const int pos = rc.anipos[state];
  if (pos < 1 || pos > 30) return;
  const Rcharacter& definition = std::as_const(g.characters)[def];

  // A cell size of zero or less would break the division below, so it counts as 1.
  const double cell = g.coarsecell > 0 ? g.coarsecell : 1;
  const double d = (rc.position.y - rc.walkpixel.y) / cell;
  double z = 0, shiftx = 0, shifty = 0;
  if (view == nullptr) {
    // With stopzoom set, the scale stored earlier stays in force. The next line reads back the
    // slot just written, so the order matters.
    if (!rc.stopzoom) g.roomchars[slot].zoom = charscale(slot, d);
    z = rc.zoom;
  } else {
    const double b = view->middle;
    const double zb = charscale(slot, b);
    z = charscale(slot, 2 * b - d);
    const double dist = (d - b) * cell;
    // Moves the picture up to the mirror line and then by the same distance again, scaled. With a
    // distance of 50, z = 0.6, zb = 0.8 and no view offset, that is -37.5 - 50, cut to -87.
    shifty = truncint(view->y - z / zb * dist - dist);
    if (view->useroompos) {
      // Draws the image towards the room's middle as it shrinks: 100 pixels from the middle at a
      // ratio of 0.75 becomes 75, a shift of 25.
      const int across = room->width / 2 - roundint(rc.position.x - rc.walkpixel.x);
      shiftx = across - roundint(z / zb * across);
    } else {
      shiftx = view->x;
    }
  }
  const double s = std::max(z - 1, 0.0);

  const int frameindex = (state - 1) * 30 + pos;
  const Rframe& frame = definition.frame[frameindex];
  if (frame.image1.empty() && frame.image2.empty()) return;
  Rframe& cache = g.characters[def].frame[frameindex];
  const Rpicture p1 = picture(framepicture(cache.image1num, frame.image1, "cha", slot));
  const Rpicture p2 = picture(framepicture(cache.image2num, frame.image2, "cha", slot));

  double x1 = frame.x1, y1 = frame.y1, x2 = frame.x2, y2 = frame.y2;
  double mx = definition.middle[state].x;
  const double my = definition.middle[state].y;
  // Offsets and middle are turned within the state's width before scaling. In a width of 100, a
  // picture 30 wide at 10 moves to 60.
  if (mirrored) {
    const int w = definition.width[state];
    x1 = w - x1 - p1.width;
    x2 = w - x2 - p2.width;
    mx = w - mx;
  }
  // Scales about the middle point, which itself stays fixed: with z = 0.5, a middle of 60 and an
  // offset of 20, the result is 40.
  x1 = truncint((1 - z) * mx + z * x1);
  y1 = truncint((1 - z) * my + z * y1);
  x2 = truncint((1 - z) * mx + z * x2);
  y2 = truncint((1 - z) * my + z * y2);

  Cardinal colour = 0xFFFFFFFFu;
  TBlendingEffect effect = beEraser;
  if (!g.effects.classicdark) {
    colour = alphabits(rc.alphaist) | rgb(lightchannel(rc.lightist[1], channel(room->lightist[1])),
                                          lightchannel(rc.lightist[2], channel(room->lightist[2])),
                                          lightchannel(rc.lightist[3], channel(room->lightist[3])));
    effect = beNormal;
  }
  const int px = roundint(rc.position.x), py = roundint(rc.position.y);
  const int wx = roundint(rc.walkpixel.x), wy = roundint(rc.walkpixel.y);
  const double feet = py - wy - room->position.y;
  const auto draw = [&](const Rpicture& p, double ox, double oy) {
    if (p.image == nullptr) return;
    const double x = px - room->position.x + ox - mx - wx + g.jigglex + g.slideoffset.x + room->wx + shiftx;
    double y = py - room->position.y + oy - my - wy + g.jiggley + g.slideoffset.y + shifty;
    const double w = truncint(p.width * z);
    double h = truncint(p.height * z);
    if (flipped) {
      // Reflects the top edge about the feet line, and the negative height then makes the quad
      // grow upwards from there. With feet at 400, y = 300 and a game height of 600, the new y is
      // 490.
      y = 2 * feet - y - g.gameheight / 60;
      h = -h;
    }
    const TPoint4 quad = mirrored ? quadfromboundsmirrored(x, y, w, h) : quadfrombounds(x, y, w, h);
    imagequad(p.image, quad, p.width - s, p.height - s, colour, effect);
  };
  draw(p1, x1, y1);
  draw(p2, x2, y2);
}

}  // namespace

void drawchar(int slot, bool mirrored) { drawcharacter(slot, mirrored, false); }

void drawcharflipped(int slot, bool mirrored) { drawcharacter(slot, mirrored, true); }

void drawcharmirrored(int slot, double viewx, double viewy, int middle, bool useroompos) {
  const Tmirrorview view{viewx, viewy, middle, useroompos};
  // The false for mirrored is a placeholder: with a view given, drawcharacter works out the turn
  // itself.
  drawcharacter(slot, false, false, &view);
}

// ---- particles ----------------------------------------------------------------------------

void drawparticle(int n) {
  if (n < 1 || !decltype(g.particles)::inrange(n)) return;
  const Rparticle& p = std::as_const(g.particles)[n];
  const int def = p.source;
  if (!p.active || def < 1 || !decltype(g.objects)::inrange(def)) return;
  if (p.zustand < 1 || p.zustand > 10) return;
  const int pos = p.ani_pos[p.zustand];
  if (pos < 1 || pos > 30) return;
  const int frameindex = (p.zustand - 1) * 30 + pos;
  const Robj& definition = std::as_const(g.objects)[def];
  const Rframe& frame = definition.frame[frameindex];
  if (frame.image1.empty() && frame.image2.empty()) return;
  const Rroom* room = activeroomrecord();
  // Additive particles keep their full colour; others take the active room's light, or white when
  // there is no active room.
  const Cardinal colour = definition.drawadd || room == nullptr ? 0xFFFFFFFFu : roomlight(*room);
  const TBlendingEffect effect = definition.drawadd ? beAdd : beNormal;
  Rframe& cache = g.objects[def].frame[frameindex];
  const Rpicture p1 = picture(framepicture(cache.image1num, frame.image1, "par", -1));
  const Rpicture p2 = picture(framepicture(cache.image2num, frame.image2, "par", -1));
  const auto draw = [&](const Rpicture& pic, int ox, int oy) {
    if (pic.image == nullptr) return;
    // No room position, slide or jiggle is added, so the particle's coordinates must already be
    // those of the frame.
    const TPoint2 origin{static_cast<Single>(roundint(p.x) + ox), static_cast<Single>(roundint(p.y) + oy)};
    const TPoint2 size{static_cast<Single>(pic.width), static_cast<Single>(pic.height)};
    const TPoint2 middle{static_cast<Single>(pic.width / 2), static_cast<Single>(pic.height / 2)};
    imagequad(pic.image, RotatedQuad(origin, size, middle, static_cast<float>(p.angle), 1.0f), pic.width, pic.height,
              colour, effect);
  };
  draw(p1, frame.x1, frame.y1);
  draw(p2, frame.x2, frame.y2);
}

// ---- inventory grids ------------------------------------------------------------------------

namespace {

// The last slot found per item, checked against the key before use.
std::array<int, 1001>& itemslots() {
  // Indexed directly by item number without a check, so callers must stay within 0 to 1000;
  // drawinventory caps its search at 1000 for this. Zero means nothing found yet.
  static std::array<int, 1001> slots{};
  return slots;
}

int itempicture(int item, const std::string& name) {
  if (name.empty()) return -1;
  int& cached = itemslots()[static_cast<std::size_t>(item)];
  if (cached > 0 && slotholds(cached, "ite", -1, name)) return cached;
  const int slot = pictureslot("ite", name);
  if (slot != -1) cached = slot;
  return slot;
}

}  // namespace

void drawinventory(std::string_view name, int room, int ys, int ya, Cardinal colour, int countalpha, int xo, int yo) {
  if (!roomexists(room)) return;
  const int inv = g.currentinventory;
  if (inv < 1 || inv > 5) return;
  const TStringList* entries = nullptr;
  const TIntegerList* counts = nullptr;
  int position = 1;
  // The quotes are part of the name that selects the global inventory; any other name must belong
  // to a room character, or nothing is drawn.
  if (name == "\"none\"") {
    entries = &std::as_const(g.globalinventory)[inv];
    counts = &std::as_const(g.globalinventorycount)[inv];
    position = g.globalinventorypos[inv];
  } else {
    const int slot = roomcharindex(name);
    if (slot == -1) return;
    const Rroomchar& rc = std::as_const(g.roomchars)[slot];
    entries = &rc.inventory[inv];
    counts = &rc.inventorycount[inv];
    position = rc.inventory_pos[inv];
  }
  const Rroom& r = std::as_const(g.rooms)[room];
  // In this rectangle, right and bottom hold the number of columns and rows, not edges; left and
  // top are the grid's origin.
  const int columns = r.itemmap.right, rows = r.itemmap.bottom;
  // Dividing by 0.02 multiplies by 50, so an item width of 1.2 makes a cell 60 pixels wide.
  const int cw = roundint(r.itemwidth / 0.02), ch = roundint(r.itemheight / 0.02);
  const int sp = r.itemspacing;
  const int below = roomkind(room) == Troomkind::subroom ? 0 : g.gameheight;
  for (int c = 1; c <= columns; ++c) {
    for (int row = 1; row <= rows; ++row) {
      // Entries run along the rows, counted from 1 and starting at the scroll position: position 5
      // with 4 columns puts entry 11 at row 2, column 3.
      const int k = position + columns * (row - 1) + c - 1;
      if (k < 1 || entries->Count() < k) continue;
      const std::string& entry = (*entries)[k - 1];
      const int item = findfirst(std::as_const(g.items), &RItem::name, entry, 1, std::min(g.itemcount, 1000));
      // An unknown item leaves its cell empty; the entries after it keep their places.
      if (item == -1) continue;
      const RItem& it = std::as_const(g.items)[item];
      const int x = r.itemmap.left + xo + 30 + (c - 1) * (sp + cw) - r.position.x + r.wx;
      const int y = r.itemmap.top + yo + 5 + (row - 1) * (sp + ch) - r.position.y - ys + ya + below;
      if (it.zustand >= 1 && it.zustand <= 10) {
        const int frame = it.ani_pos[it.zustand];
        if (frame >= 1 && frame <= 25) {
          // Each state spans 50 table entries, and the pictures read here sit at the odd ones:
          // state 2, frame 3 is entry 55.
          const Rpicture p = picture(itempicture(item, it.frame[(it.zustand - 1) * 50 + 2 * frame - 1]));
          if (p.image != nullptr) imagequad(p.image, quadfrombounds(x, y, cw, ch), p.width, p.height, colour, beNormal);
        }
      }
      // The count list may be shorter than the entry list; a missing count reads as 0 and prints
      // no number.
      const int count = k <= counts->Count() ? (*counts)[k - 1] : 0;
      if (g.stackitems && count >= 2) {
        const std::string text = std::to_string(count);
        const int tx = r.itemmap.left + xo + 30 + (c - 1) * (sp + cw) + cw - r.position.x - textwidth(text, 100);
        printtext(text, static_cast<Cardinal>(g.infocolor), 100, tx, y - 2, countalpha, 0);
      }
    }
  }
}

}  // namespace vm

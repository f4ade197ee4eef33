// Generated games for benchmarks: "large" (a big real game) and "max" (every
// table of the engine filled to capacity), with realistic content: a few
// frames per state, short scripts, walk maps with obstacles.
#include <cstdio>

#include "core/convert.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// Builds a complete game description in memory, without random input, so a mode gives the same
// model on every run. One row of table sizes is chosen first, and its numbers bound the loops that
// fill fonts, items, objects, characters, rooms, scripts and languages. Entries refer to each
// other by numbered names, often before the named entry exists, and modulo arithmetic wraps those
// numbers back into the tables. Completing the model comes near the end, because it collects the
// pictures named until then; numbered fillers then top up the image pool.
struct Rscale {
  int rooms, objectsperroom, objectdefs, characters, roomchars, items, scripts, scriptlines;
  int booleans, fonts, poolnames, commands, languages, langentries, backgrounds;
};

// Positional values in the order of the fields above: a field inserted in the middle shifts every
// later number without a compile error. Here 150 rooms of 20 objects place 3000 objects drawn from
// 600 definitions.
constexpr Rscale largescale{150, 20, 600, 40, 40, 150, 1500, 40, 200, 4, 2000, 10, 2, 40, 30};
constexpr Rscale maxscale{1000, 200, 3000, 300, 300, 1000, 5000, 5, 1000, 100, 15000, 20, 10, 50, 50};

// Pads with zeros to at least the given digits and never cuts a longer number: 7 with 3 digits
// gives 007, 1000 gives 1000. References match only if both sides use the same prefix and digit
// count.
std::string numbered(const char* prefix, int n, int digits = 4) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, digits, n);
  return buf;
}

Tlines eventscript(const std::string& self, int n) {
  return {"on(click) {", "  walkto(self;" + inttostr(10 + n % 80) + ";" + inttostr(20 + n % 20) + ")",
          "  say(self;This is " + self + ")", "}"};
}

Tlines cutscene(int index, int count) {
  Tlines l;
  l.push_back("(* cutscene " + inttostr(index) + " *)");
  while (static_cast<int>(l.size()) < count) {
    const int k = static_cast<int>(l.size());
    switch (k % 5) {
      case 0:
        l.push_back("setnum(counter;+" + inttostr(k) + ")");
        break;
      case 1:
        l.push_back("if_num(counter;>" + inttostr(k * 3) + ") wait(0.1)");
        break;
      case 2:
        // The wrap at 200 keeps the name inside the smaller of the two boolean tables, which holds
        // exactly 200 flags.
        l.push_back("setbool(flag" + numbered("", 1 + k % 200) + ";true)");
        break;
      case 3:
        l.push_back("showinfo(Line " + inttostr(k) + " of cutscene " + inttostr(index) + ")");
        break;
      default:
        l.push_back("wait(0.02)");
        break;
    }
  }
  return l;
}

}  // namespace

Rgamedesc generatedgame(const std::string& mode) {
  if (mode != "large" && mode != "max") fail("mode must be \"normal\", \"large\" or \"max\"");
  // Rooms, characters, objectdefs, backgrounds and poolnames are divisors further down, so a new
  // scale must keep them above zero.
  const Rscale& s = mode == "max" ? maxscale : largescale;
  Rgamedesc g;
  g.title = mode == "max" ? "Vellumark Max" : "Vellumark Large";
  // 20 ms at 8000 Hz is 160 samples, which keeps thousands of generated sound files small.
  g.tone.ms = 20;
  g.tone.rate = 8000;

  for (int n = 1; n <= s.fonts; ++n) {
    Rfontdesc f;
    f.name = numbered("Font", n, 3);
    f.charset = n % 10;
    f.fade = 100 + n;
    f.spacing = n % 3;
    for (int b = 0; b < 224; ++b) f.widths[b] = 6 + (b + n) % 7;
    f.widths2.fill(-1);
    // Every third glyph gets a second width one below its advance and the others keep -1, so each
    // font has lines with one field and lines with two.
    for (int b = 0; b < 224; b += 3) f.widths2[b] = f.widths[b] - 1;
    g.fonts.push_back(f);
  }
  g.settings.startscript = "script0001";
  for (int i = 0; i < 25; ++i) {
    g.presets[i].name = numbered("preset", i + 1, 2);
    g.presets[i].typ = 1 + i % 5;
    for (int r = 0; r < 6; ++r) {
      // Values differ within a preset: i = 2, r = 1, c = 3 gives 200 + 30 + 2 = 232.
      for (int c = 0; c < 6; ++c) g.presets[i].values[r][c] = 100 * (r + 1) + 10 * c + i;
    }
  }
  for (int n = 1; n <= s.booleans; ++n) g.booleans.emplace_back(numbered("flag", n), n % 3 == 0);
  for (int n = 1; n <= s.commands; ++n) g.commands.emplace_back(numbered("cmd", n, 2), "Command " + inttostr(n));

  for (int k = 0; k < 10; ++k) {
    g.cursors[k].frames = {numbered("cur", k + 1, 2), numbered("cur", k + 1, 2)};
    g.cursors[k].command = k + 1;
    g.cursors[k].clickx = k;
  }
  // Yields numbers 1 to poolnames, the range the sound pool is filled with at the end; n = 1 gives
  // snd00002, and n = poolnames wraps to snd00001.
  auto sound = [&](int n) { return numbered("snd", 1 + n % s.poolnames, 5); };
  for (int n = 1; n <= s.items; ++n) {
    Ritemdesc it;
    it.name = numbered("item", n);
    const std::string pic = numbered("itm", n);
    it.states[0].frames = {{pic, ""}, {pic, n % 4 == 0 ? "playsound(" + sound(n) + ";100)" : ""}};
    it.states[1].frames = {{pic, ""}};
    it.script = eventscript(it.name, n);
    it.sounds = Tlines{sound(n)};
    g.items.push_back(std::move(it));
  }
  for (int n = 1; n <= s.objectdefs; ++n) {
    Robjectdesc o;
    o.name = numbered("obj", n);
    o.width = 32 + n % 48;
    o.height = 48 + n % 64;
    o.drawadd = n % 50 == 0;
    const std::string a = numbered("o", n) + "a", b = numbered("o", n) + "b";
    // Three frames share two pictures: a alone, b alone, then both with b offset by 2 pixels each
    // way.
    o.states[0].frames = {Rframedesc{a, "", "", 0, 0, 0, 0}, Rframedesc{b, "", "", 0, 0, 0, 0},
                          Rframedesc{a, b, n % 5 == 0 ? "setbool(flag0001;true)" : "", 0, 0, 2, 2}};
    o.states[1].frames = {Rframedesc{b, "", "", 0, 0, 0, 0}};
    g.objects.push_back(std::move(o));
  }
  for (int n = 1; n <= s.characters; ++n) {
    Rcharacterdesc c;
    c.name = numbered("char", n, 3);
    c.walksound = n % 4 == 0 ? sound(n) : "";
    c.extranames = {numbered("extra", n, 3)};
    for (int k = 0; k < 36; ++k) {
      auto& st = c.states[k];
      st.width = 40;
      st.height = 80;
      st.middlex = 20;
      st.middley = 78;
      // Only the first 14 of 36 states get frames, cycling through four pictures per character;
      // the rest carry just their size and middle point.
      if (k < 14) {
        const std::string p = numbered("c", n, 3) + "_" + inttostr(1 + k % 4);
        st.frames = {Rframedesc{p, "", "", 0, 0, 0, 0}, Rframedesc{p, "", "", 1, 0, 0, 0}};
      }
    }
    g.characters.push_back(std::move(c));
  }
  for (int n = 1; n <= s.roomchars; ++n) {
    Rroomchardesc r;
    r.instance = numbered("rc", n, 3);
    r.source = numbered("char", 1 + (n - 1) % s.characters, 3);
    r.room = numbered("room", 1 + (n - 1) % s.rooms);
    // The product is taken before the remainder, so x stays within 100 to 499: n = 60 gives 100 +
    // 420 % 400 = 120.
    r.x = 100 + 7 * n % 400;
    r.y = 300 + n % 100;
    r.direction = 1 + n % 4;
    r.script = eventscript(r.instance, n);
    g.roomchars.push_back(std::move(r));
  }
  for (int n = 1; n <= s.rooms; ++n) {
    Rroomdesc r;
    r.name = numbered("room", n);
    r.width = g.width;
    r.height = g.height;
    r.mainimage = numbered("bg", 1 + (n - 1) % s.backgrounds, 3);
    r.fine = true;
    r.walkfine = true;
    r.walkblocked.assign(192 * 96, 0);
    for (int x = 0; x < 192; ++x) {
      for (int y = 0; y < 96; ++y) {
        // A block of 20 x 10 cells that moves right with the room number: room 75 blocks columns
        // 55 to 74 in rows 50 to 59.
        const bool obstacle = x >= 40 + n % 60 && x < 60 + n % 60 && y >= 50 && y < 60;
        // Column-major order: cell x = 2, y = 5 is at 2 * 96 + 5 = 197.
        if (y < 32 || obstacle) r.walkblocked[static_cast<std::size_t>(x) * 96 + y] = 1;
      }
    }
    // One cell script per header form. The short form has two digits per coordinate, so its y must
    // stay below 100, here 40 to 89; the long form can take x up to 109.
    r.cellscripts = {Rcellscriptdesc{10 + n % 100, 70, true, {"showinfo(cell)"}},
                     Rcellscriptdesc{20, 40 + n % 50, false, {"setbool(flag0002;true)"}}};
    r.fxshapes[0].active = n % 10 == 0;
    r.fxshapes[0].roomname = r.name;
    r.fxshapes[0].corners = {0, 400, 640, 400, 640, 480, 0, 480};
    for (int j = 1; j <= s.objectsperroom; ++j) {
      Rroomobjdesc o;
      o.instance = numbered("ob", j, 3);
      // Definitions run on from room to room: at the large scale room 2 starts with obj0021, and
      // room 31 wraps back to obj0001.
      o.source = numbered("obj", 1 + ((n - 1) * s.objectsperroom + j - 1) % s.objectdefs);
      o.x = 5 * j % 600;
      o.y = 200 + j % 200;
      o.viewpoint = 40 + j % 50;
      o.script = eventscript(o.instance, j);
      if (j % 10 == 0) o.sounds = Tlines{sound(j)};
      r.objects.push_back(std::move(o));
    }
    r.script = Tlines{"on(enter) {", "  setbool(flag0003;true)", "  (* entering " + r.name + " *)", "}"};
    r.sounds = Tlines{sound(n)};
    g.rooms.push_back(std::move(r));
  }
  for (int n = 1; n <= s.scripts; ++n) {
    Rscriptdesc d;
    d.name = numbered("script", n);
    d.script = cutscene(n, s.scriptlines);
    if (n % 7 == 0) d.sounds = Tlines{sound(n)};
    g.scripts.push_back(std::move(d));
  }
  auto lang = [&](const std::string& name) {
    Rlangdesc l;
    l.name = name;
    for (int k = 0; k < 9; ++k) {
      for (int e = 0; e < s.langentries; ++e) {
        // Every fifth entry gets the prefix except in run 1: entry 5 of Base is *NEU*Base 0/5 in
        // run 0 but Base 1/5 in run 1.
        l.runs[k].push_back((e % 5 == 0 && k != 1 ? "*NEU*" : "") + name + " " + inttostr(k) + "/" + inttostr(e));
      }
    }
    return l;
  };
  // The pair must exist before the next line reaches through the optional; the language count
  // excludes this base.
  g.languages.emplace(lang("Base"), std::vector<Rlangdesc>{});
  for (int n = 1; n <= s.languages; ++n) g.languages->second.push_back(lang(numbered("Lang", n, 2)));

  completegame(g);  // the referenced pictures first
  // The large scale names 10 + 150 + 1200 + 160 + 30 = 1550 pictures above, leaving room for
  // fillers up to 2000. A pool already at the limit gets none.
  for (int n = static_cast<int>(g.images.size()) + 1; n <= s.poolnames; ++n) {
    g.images.emplace_back(numbered("pic", n, 5), numbered("pic", n, 5) + ".png");
  }
  for (int n = 1; n <= s.poolnames; ++n) {
    g.sounds.emplace_back(numbered("snd", n, 5), numbered("snd", n, 5) + ".wav");
    g.music.emplace_back(numbered("mus", n, 5), numbered("mus", n, 5) + ".wav");
    g.movies.emplace_back(numbered("mov", n, 5), numbered("mov", n, 5) + ".webm");
  }
  return g;
}

}  // namespace vm::mkgame

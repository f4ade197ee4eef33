// Games for the loader's tests: a small game with every record kind, made by
// the game builder; and running one member reader on the text the builder
// writes for that member.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "loader/loader.h"
#include "loader/loader_local.h"
#include "mkgame/mkgame.h"
#include "state/globals.h"

namespace vm::loadertest {

using mkgame::Rgamedesc;
using mkgame::Rlineop;

// The game.005 test turns this same constant into digits and expects the reader to put it back
// into zipmaster().Password, so the description and the test must share it.
inline const char* const password = "Secret-Pass-0123456!";

// Every record kind of the game data, with values the tests look for.
inline Rgamedesc fullgame(const std::string& version = "3.5") {
  // List order matters: the first entry of each list lands in slot 1 of the matching table, the
  // second in slot 2, and the tests index them that way. Names mix capitals and small letters
  // because the readers store most of them in small letters.
  Rgamedesc d;
  d.title = "Loader Test";
  d.version = version;
  d.password = password;
  d.protectall = true;

  mkgame::Rfontdesc f1, f2;
  f1.charset = 2;
  f1.fade = 250;
  f1.spacing = 3;
  f2.charset = 12;  // no such charset: becomes 0
  f2.fade = 30;
  f2.spacing = std::nullopt;
  d.fonts = {f1, f2};

  auto& s = d.settings;
  s.startscript = "Intro";
  s.mainscriptname = "mainloop";
  s.anyroomname = "Cellar";
  s.screenchange = 3;
  s.usemenuroom = true;
  s.menuroomname = "nomenu";
  s.taskbarroomname = "Cellar";
  // The settings test expects 320 and 240 from these two values, the same factor of 3.2 for both.
  s.coinoffsetx = 100;
  s.coinoffsety = 75;
  s.infocolor = 0x123456;
  d.presets[0] = {"Hall reverb", 1, {}};
  d.presets[0].values[0] = {500, 250, 1000, 0, 0, 0};

  // "Lamp" must come back as "lamp", and the pair holds one false and one true value so that both
  // answers of the value are read.
  d.booleans = {{"door", false}, {"Lamp", true}};
  d.commands = {{"Look", "Look at"}, {"take", "Take"}};
  d.sounds = {{"step", "step.wav"}, {"bell", "bell.wav"}};
  d.music = {{"theme", "theme.ogg"}};
  d.movies = {{"clip", "clip.webm"}, {"old", "OLD.AVI"}};

  d.cursors[0].frames = {"arrow"};
  d.cursors[0].command = 1;
  d.cursors[1].frames = {"hand", "hand2"};
  d.cursors[1].command = 3;

  mkgame::Ritemdesc key;
  key.name = "Key";
  // Only the first and last of the seven frames get content. The reader must still count 7, so the
  // count follows the last filled frame and not the number of filled ones.
  key.states[0].frames.resize(7);
  key.states[0].frames[0] = {"keypic", "say(self;a;b)"};
  key.states[0].frames[6] = {"keypic", ""};  // frame 3 .. 6 empty
  key.script = mkgame::Tlines{"on(look) {", "  say(hero;A key)  (* shiny *)", "}"};
  key.sounds = mkgame::Tlines{"bell"};
  d.items = {key};

  mkgame::Robjectdesc door;
  door.name = "Door";
  door.width = 40;
  door.height = 90;
  door.states[0].frames = {{"door1", "", "", 0, 0, 0, 0}, {"door2", "doorglow", "playsound(step;50)", 1, 2, 3, 4}};
  door.states[0].animspeed = 7;
  mkgame::Robjectdesc lamp;
  lamp.name = "lamp";
  // The first state stays empty and the second has one frame, so a reader that packed the states
  // together would put the count in the wrong slot.
  lamp.states[1].frames = {{"lamp", "", "", 0, 0, 0, 0}};
  d.objects = {door, lamp};

  mkgame::Rcharacterdesc hero;
  hero.name = "Hero";
  hero.walksound = "step";
  hero.charzoom = 80;
  // The empty name in the middle must keep its place: "x" is expected in slot 3, not in slot 2.
  hero.extranames = {"Heroic", "", "x"};
  // Every direction gets its own middlex, so a reading shifted by one slot shows up. Slot 36 must
  // hold 20 + 35 = 55, and Bob, who starts in direction 4, uses 20 + 3 = 23.
  for (int k = 0; k < 36; ++k) {
    hero.states[k].middlex = 20 + k;
    hero.states[k].middley = 78;
  }
  hero.states[0].frames = {{"hero1", "", "", 0, 0, 0, 0}};
  hero.states[12].frames = {{"yawn", "", "", 0, 0, 0, 0}};  // an idle animation
  d.characters = {hero};

  mkgame::Rroomchardesc bob;
  bob.instance = "Bob";
  bob.source = "hero";
  bob.room = "hall";
  bob.x = 100;
  bob.y = 300;
  bob.direction = 4;
  bob.script = mkgame::Tlines{"on(talk) {", "  say(bob;Hello)", "}"};
  bob.sounds = mkgame::Tlines{"step"};
  mkgame::Rroomchardesc ghost;
  ghost.instance = "ghost";
  ghost.source = "nobody";  // no such definition
  ghost.room = "nowhere";
  ghost.x = 50;
  ghost.y = 60;
  ghost.direction = 2;
  d.roomchars = {bob, ghost};

  mkgame::Rroomdesc hall;
  hall.name = "Hall";
  hall.width = 800;
  hall.mainimage = "hallbg";
  hall.fine = true;
  hall.walkfine = true;
  hall.light = {10, 20, 30};
  hall.fxshapes[0].active = true;
  hall.fxshapes[0].strength = 0;
  hall.fxshapes[1].useroompos = std::nullopt;
  hall.hasitemmap = true;
  // The fifth field has a decimal comma and is read as 1.5. The two fields after it are empty, and
  // the test expects 1.0 for the height and 10 for the spacing.
  hall.itemmapline = "1;2;3;4;1,5;;";
  // Both cells lie in column 12, so only the row tells their scripts apart.
  hall.cellscripts = {{12, 34, true, {"showinfo(long)"}}, {12, 3, false, {"showinfo(short)"}}};
  mkgame::Rroomobjdesc o1;
  o1.instance = "Door";
  o1.source = "door";
  o1.x = 200;
  o1.y = 250;
  o1.viewpoint = 30;
  o1.middleplus = 44;
  o1.script = mkgame::Tlines{"on(open) {", "(* a comment", "over lines *)", "  setbool(door;true)", "}"};
  o1.sounds = mkgame::Tlines{"step"};
  mkgame::Rroomobjdesc o2;
  o2.instance = "shelf";
  o2.source = "cupboard";  // no such definition
  hall.objects = {o1, o2};
  hall.script = mkgame::Tlines{"on(enter) {", "}"};
  hall.sounds = mkgame::Tlines{"bell"};
  mkgame::Rroomdesc cellar;
  cellar.name = "Cellar";
  d.rooms = {hall, cellar};

  // Lines and sounds are optional, so a script can be made with either, both or neither. The local
  // s hides the settings reference of the same name inside the lambda.
  auto script = [&d](const std::string& name, std::optional<mkgame::Tlines> lines,
                     std::optional<mkgame::Tlines> sounds) {
    mkgame::Rscriptdesc s;
    s.name = name;
    s.script = std::move(lines);
    s.sounds = std::move(sounds);
    d.scripts.push_back(std::move(s));
  };
  script("Intro", mkgame::Tlines{"say(bob;Hi)"}, mkgame::Tlines{"bell"});
  script("mainloop", mkgame::Tlines{"if_bool(door) {", "  wait(1)", "}"}, std::nullopt);
  script("empty", std::nullopt, std::nullopt);

  mkgame::Rlangdesc base, deutsch;
  base.name = "Base";
  base.runs[0] = {"*NEU*Hello", "Bye"};
  base.runs[1] = {"*NEU*voice"};
  base.runs[8] = {"Look at", "Take"};
  deutsch.name = "Deutsch";
  deutsch.runs[0] = {"*NEU*Hallo", "Tschuess"};
  deutsch.runs[8] = {"Ansehen", "Nehmen"};
  d.languages.emplace(base, std::vector<mkgame::Rlangdesc>{deutsch});
  // Runs once all lists are filled. Tests change the returned description afterwards, and those
  // changes do not pass through this call again.
  mkgame::completegame(d);
  return d;
}

// One member's text as the builder writes it.
inline std::string membertext(const Rgamedesc& d, const std::string& member) {
  // An unknown member name gives an empty text and no error, so a misspelt name only shows later,
  // in the reader or in an expectation.
  const auto members = mkgame::textmembers(d);
  const auto it = members.find(member);
  return it == members.end() ? std::string() : it->second;
}

// A fresh state with the game.nfo values of the description, for readers
// run on member texts.
inline void freshstate(const Rgamedesc& d) {
  // The reset has to come first, since it would wipe the sizes set below. The cast keeps the ratio
  // from being an integer division: 640 / 480 gives 1.33 and stays below the limit, while 1280 /
  // 720 gives 1.78 and counts as wide.
  resetglobals();
  g.gamewidth = d.width;
  g.gameheight = d.height;
  g.widescreen = static_cast<double>(d.width) / d.height > 1.65;
}

// Runs the readers of game.001 (from its second line) and game.002 on the
// description's texts.
inline void readelements(const Rgamedesc& d, Tloadcontext& c) {
  // Call freshstate before this. One context goes through both readers, game.001 first, and the
  // version is set by hand because the first line, skipped here, is not parsed.
  Tmember m1("game.001", membertext(d, "game.001"));
  c.version = d.version;
  m1.line();
  readgame001(m1, c);
  Tmember m2("game.002", membertext(d, "game.002"));
  readgame002(m2, c);
}

}  // namespace vm::loadertest

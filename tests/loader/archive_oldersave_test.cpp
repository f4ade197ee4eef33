// Saves of an older version of a game: the game saved, then built again with
// rooms, room objects, characters or items removed, added or renamed. The
// save loads what still matches, says in one notice what it skipped, and the
// game goes on in the room it was saved in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "loader/loader_fixture.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm::loadertest::oldersaves {
namespace {

// One session: a fresh engine with the described game loaded.
struct Tsession : Tenginefixture {
  explicit Tsession(const Rgamedesc& d) { EXPECT_TRUE(loadgame(d)); }
};

int roomnumber(std::string_view name) {
  for (int n = 1; n <= g.roomcount; ++n)
    if (sameic(std::as_const(g.rooms)[n].name, name)) return n;
  return -1;
}

Rroomobj* roomobject(std::string_view room, std::string_view instance) {
  const int r = roomnumber(room);
  if (r < 0) return nullptr;
  Rroomobj* found = nullptr;
  forallocated(g.rooms[r].objekt, [&](Rroomobj& o) {
    if (!found && sameic(o.instance, instance)) found = &o;
  });
  return found;
}

Rroomchar* roomchar(std::string_view instance) {
  for (int n = 1; n <= g.roomcharcount; ++n)
    if (sameic(std::as_const(g.roomchars)[n].instance, instance)) return &g.roomchars[n];
  return nullptr;
}

RItem* item(std::string_view name) {
  for (int n = 1; n <= g.itemcount; ++n)
    if (sameic(std::as_const(g.items)[n].name, name)) return &g.items[n];
  return nullptr;
}

bool consolehas(std::string_view prefix) {
  for (const std::string& l : g.console.liste)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string consoletext() {
  std::string all;
  for (const std::string& l : g.console.liste) all += l + "\n";
  return all;
}

const std::string skippednotice = "\xA6The save names what this game does not have, skipped: ";

// The base game played a little: something of each kind the changes touch,
// in the cellar; its save.
std::string basesave() {
  Tsession s(fullgame());
  const int cellar = roomnumber("Cellar");
  EXPECT_GT(cellar, 0);
  g.rooms[cellar].walkmap[5][5].blocked = true;
  g.rooms[cellar].light = {};
  g.rooms[cellar].light[1] = 42;
  roomobject("Hall", "Door")->zustand = 2;
  roomobject("Hall", "shelf")->zustand = 3;
  roomchar("Bob")->position = {123, 45};
  roomchar("ghost")->position = {7, 8};
  item("key")->zustand = 4;
  g.activeroom = cellar;
  return savebytes();
}

template <class T>
void erasenamed(std::vector<T>& v, auto member, std::string_view name) {
  std::erase_if(v, [&](const T& e) { return e.*member == name; });
}

TEST(Oldersaves, AChangedGameLoadsWhatStillMatchesAndGoesOn) {
  const std::string save = basesave();
  struct Rchange {
    const char* what;
    std::function<void(Rgamedesc&)> change;
    const char* skipped;  // the notice's list; empty: no notice
  };
  const Rchange changes[] = {
      {"one object fewer",
       [](Rgamedesc& d) { erasenamed(d.rooms[0].objects, &mkgame::Rroomobjdesc::instance, "shelf"); },
       "1 room object."},
      {"one character fewer", [](Rgamedesc& d) { erasenamed(d.roomchars, &mkgame::Rroomchardesc::instance, "ghost"); },
       "1 room character."},
      // The rooms after it move up a place: the save's room is found by name.
      {"one room fewer", [](Rgamedesc& d) { erasenamed(d.rooms, &mkgame::Rroomdesc::name, "Hall"); },
       "1 room, 2 room objects."},
      {"renamed item", [](Rgamedesc& d) { d.items[0].name = "Ring"; }, "1 item."},
      {"one of each more",
       [](Rgamedesc& d) {
         mkgame::Rroomdesc attic;
         attic.name = "Attic";
         d.rooms.insert(d.rooms.begin(), attic);
         mkgame::Rroomobjdesc box;
         box.instance = "box";
         box.source = "lamp";
         d.rooms.back().objects.push_back(box);
         mkgame::Rroomchardesc ann = d.roomchars[0];
         ann.instance = "Ann";
         d.roomchars.push_back(ann);
         mkgame::Ritemdesc coin = d.items[0];
         coin.name = "Coin";
         d.items.push_back(coin);
       },
       ""},
  };
  for (const Rchange& c : changes) {
    SCOPED_TRACE(c.what);
    Rgamedesc d = fullgame();
    c.change(d);
    mkgame::completegame(d);
    Tsession s(d);
    writefilebytes(savefile(1), save);
    g.console.liste.Clear();
    s.engine.trace.clear();
    g.fadestate = Tfadestate::leer;
    vm::loadgame(1);
    EXPECT_TRUE(consolehas("\xA6Saveslot 1 loaded."));
    if (*c.skipped) {
      EXPECT_TRUE(consolehas(skippednotice + c.skipped)) << consoletext();
    } else {
      EXPECT_FALSE(consolehas(skippednotice)) << consoletext();
    }
    // What still matches came back.
    const int cellar = roomnumber("Cellar");
    ASSERT_GT(cellar, 0);
    EXPECT_EQ(g.activeroom, cellar);
    EXPECT_TRUE(g.rooms[cellar].walkmap[5][5].blocked);
    EXPECT_EQ(g.rooms[cellar].light[1], 42);
    if (Rroomobj* door = roomobject("Hall", "Door")) {
      EXPECT_EQ(door->zustand, 2);
    }
    if (Rroomobj* shelf = roomobject("Hall", "shelf")) {
      EXPECT_EQ(shelf->zustand, 3);
    }
    EXPECT_EQ(roomchar("Bob")->position, (TPoint2{123, 45}));
    if (Rroomchar* ghost = roomchar("ghost")) {
      EXPECT_EQ(ghost->position, (TPoint2{7, 8}));
    }
    if (RItem* key = item("key")) {
      EXPECT_EQ(key->zustand, 4);
    }
    // The game goes on, in the room it was saved in.
    bool loadsroom = false;
    const std::string loadroom = "|loadroom (" + g.rooms[cellar].name + ")";
    for (const std::string& t : s.engine.trace) loadsroom = loadsroom || t.ends_with(loadroom);
    EXPECT_TRUE(loadsroom);
    // The save of the changed game loads back to itself, with nothing skipped.
    const std::string again = savebytes();
    g.console.liste.Clear();
    ASSERT_TRUE(loadsavebytes(again));
    EXPECT_FALSE(consolehas(skippednotice)) << consoletext();
    EXPECT_EQ(savebytes(), again);
  }
}

}  // namespace
}  // namespace vm::loadertest::oldersaves

// The names the golden save files refer to, as a game's data would have
// them (flags and room objects of the game data, one object removed by a
// script), in a state that has nothing else: the save tests and the save
// fuzz target read those files against it.
#pragma once

#include "state/globals.h"

namespace vm {

inline void goldensaveskeleton() {
  g.fadestate = Tfadestate::leer;
  g.scripts[1].name = "Talk";
  g.scripts[2].name = "Intro";
  g.scripts[2].skript.Add("say(bob;Hi)");
  g.gamebools[1] = {"door", false, true};
  g.gamebools[2] = {"Lamp", false, true};
  g.items[1].name = "key";
  g.objects[1].name = "spark";  // the particles' definition, without pictures
  g.rooms[1].name = "Hall";
  g.rooms[2].name = "Cellar";
  g.rooms[1].objekt[1].instance = g.rooms[1].objekt[1].definedinstance = "Door";
  g.rooms[1].objekt[2].definedinstance = "Lamp";  // a script removed it
  g.roomchars[1].instance = "Bob";
  g.roomchars[1].walksound_name = "step";  // from its definition; the save only asks for it again
  g.roomchars[2].instance = "ghost";
}

}  // namespace vm

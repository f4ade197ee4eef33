// The game loader: turns the game archive into a running game's state.
#pragma once

namespace vm {

// Reads data/game.dat below appfolder into the global tables, sets the
// defaults every new game starts from and ends with gamestate
// "loadingdone". Runs once, inside the logic step that set "isloading".
// Refused or broken game data ends with startfailed set and the main
// window's close requested; gamestate then stays "isloading".
void loadgamedata();

}  // namespace vm

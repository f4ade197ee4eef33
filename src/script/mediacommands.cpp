// Audio commands: sounds, music and speech volume (videos: videocommands.cpp).
// Their handlers come with the commands' own work; until then they do nothing.
#include "script/scriptlocal.h"

namespace vm {

bool cmdfadespeed(Tstatement&) { return true; }
bool cmdmusicvolume(Tstatement&) { return true; }
bool cmdspeechvolume(Tstatement&) { return true; }
bool cmdloopstop(Tstatement&) { return true; }
bool cmdloopsound(Tstatement&) { return true; }
bool cmdstopsound(Tstatement&) { return true; }
bool cmdplaysound(Tstatement&) { return true; }
bool cmdplaymusic(Tstatement&) { return true; }
bool cmdstopmusic(Tstatement&) { return true; }
bool cmdextractsound(Tstatement&) { return true; }
bool cmdsetdsp(Tstatement&) { return true; }

}  // namespace vm

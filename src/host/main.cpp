// vellumark [-devmode] [GAMEFOLDER]: plays a game in a window.
#include "host/mainwin.h"

int main(int argc, char** argv) { return vm::runprogram(argc, argv); }

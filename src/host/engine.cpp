// The engine of one test or scenario: installs fresh headless layers and a
// simulated clock, and puts the defaults back at the end.
#include <sstream>

#include "core/base.h"
#include "core/codepage.h"
#include "host/host.h"
#include "loader/loader.h"
#include "script/script.h"
#include "state/globals.h"
#include "sys/instancelock.h"
#include "sys/zip.h"
#include "world/world.h"

namespace vm {

namespace {

constexpr double stepms = 1000.0 / 50;  // logic steps run at 50 a second

}  // namespace

Tengine::Tengine(const std::filesystem::path& root, std::uint32_t seed) : folders_(root) {
  resetglobals();
  host.echo = false;
  host.onrepaint = [this] { statuses.push_back(g.loadingstatus); };
  sethost(&host);
  setimagelist(&images);
  audio::setaudiolayer(&audio);
  setengineclock(&clock);
  settracehook([this](std::string_view, const std::string& statement) { trace.Add(statement); });
  setsavehooks({[](const std::string& s) { docommand(s); }, {}, {}, forgetobjectindex});
  setzipmaster(&zip_);
  setuserfolders(&folders_);
  setinstancelock(nullptr);
  randomize(seed);
}

Tengine::~Tengine() {
  sethost(nullptr);
  setimagelist(nullptr);
  audio::setaudiolayer(nullptr);
  setengineclock(nullptr);
  settracehook(nullptr);
  setsavehooks({});
  setzipmaster(nullptr);
  setuserfolders(nullptr);
  setinstancelock(nullptr);
  resetglobals();
}

void Tengine::open(const std::filesystem::path& gamefolder) {
  const auto nfo = readgamenfo(gamefolder);
  if (!nfo) raiseerror(Errorkind::io, toutf8((gamefolder / "data" / "game.nfo").string()) + " not found");
  if (preparegame(gamefolder, *nfo) != Tstartresult::started)
    raiseerror(Errorkind::io, "the game \"" + toutf8(nfo->title) + "\" cannot start");
}

bool Tengine::load() {
  g.gamestate = Tgamestate::loading;
  gamestep();
  return g.gamestate == Tgamestate::loadingdone;
}

void Tengine::exec(const std::string& statement) { docommand(statement); }

void Tengine::step(int n) {
  for (int i = 0; i < n; ++i) {
    clock.advance(stepms);
    timerprocess();
  }
}

std::string Tengine::dump() const {
  std::ostringstream out;
  out << "gamestate " << statetext(g.gamestate) << "\n"
      << "fadestate " << statetext(g.fadestate) << "\n"
      << "startfailed " << g.startfailed << "\n"
      << "rooms " << g.roomcount << ", items " << g.itemcount << ", room characters " << g.roomcharcount << "\n"
      << "activeroom " << g.activeroom << "\n"
      << "focuschar " << g.focuschar << "\n"
      << "pendingcommand " << g.pendingcommand << "\n";
  out << "console\n";
  for (const std::string& line : g.console.liste) out << "  " << line << "\n";
  out << "trace\n";
  for (const std::string& line : trace) out << "  " << line << "\n";
  return out.str();
}

}  // namespace vm

// Fuzz target: placeholder substitution and the arithmetic of numeric
// arguments, over a state with number and string variables, a focus
// character and a room. A text without "[" comes back as it was; an
// expression gives a whole number in integer form, of any size (with its "<"
// or ">"), or the conversion error, which leaves the last value as it was.
// Substitution and evaluation only read the state: it is built once, and
// every input must leave it as it was.
#include <string>

#include "fuzzing.h"
#include "state/expressions.h"
#include "state/globals.h"

using namespace vm;

namespace {

void setupstate() {
  resetglobals();
  auto number = [](int slot, const char* name, double value) {
    Rgameint& v = g.gameints[slot];
    v.name = name;
    v.kommawert = value;
    v.wert = static_cast<Integer>(value);
  };
  number(1, "gold", 12.5);
  number(2, "big", 2147483647.0);
  number(3, "neg", -7);
  Rgameint& s = g.gameints[4];
  s.name = "title";
  s.isstring = true;
  s.text = "[gold]";
  g.roomcount = 1;
  g.activeroom = 1;
  g.coarsecell = 10;
  g.rooms[1].name = "hall";
  g.rooms[1].position = TPoint{15, 25};
  g.rooms[1].maxobj = 1;
  g.rooms[1].objekt[1].instance = "door";
  g.roomchars[1].instance = "hero";
  g.roomchars[1].position = TPoint2{100.5f, 200.25f};
  g.focuschar = "hero";
}

// What setupstate built, read back.
bool stateasbuilt() {
  const Rglobals& c = g;
  const auto number = [&](int slot, const char* name, double value) {
    const Rgameint& v = c.gameints[slot];
    return v.name == name && !v.isstring && v.text.empty() && v.kommawert == value &&
           v.wert == static_cast<Integer>(value);
  };
  const Rgameint& s = c.gameints[4];
  const Rroom& room = c.rooms[1];
  const Rroomchar& hero = c.roomchars[1];
  return number(1, "gold", 12.5) && number(2, "big", 2147483647.0) && number(3, "neg", -7) && s.name == "title" &&
         s.isstring && s.text == "[gold]" && c.gameints[5].name.empty() && c.roomcount == 1 && c.activeroom == 1 &&
         c.coarsecell == 10 && room.name == "hall" && room.position.x == 15 && room.position.y == 25 &&
         room.maxobj == 1 && room.objekt[1].instance == "door" && hero.instance == "hero" &&
         hero.position.x == 100.5f && hero.position.y == 200.25f && c.focuschar == "hero";
}

bool wholenumber(std::string_view s) {
  if (!s.empty() && (s.front() == '<' || s.front() == '>')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (setupstate(), true);
  (void)built;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool numeric : {false, true}) {
    const std::string out = substitutevars(text, numeric);
    if (text.find('[') == std::string_view::npos) fuzz::check(out == text);
    (void)substituteinner(text, numeric);
  }
  g.exprbasereal = 3;
  g.lastexprvalue = 0.5;
  try {
    fuzz::check(wholenumber(evalexpression(text)));
  } catch (const TEngineError& e) {
    fuzz::check(e.kind() == Errorkind::convert && g.lastexprvalue == 0.5);
  }
  fuzz::check(stateasbuilt());
  return 0;
}

// Text, speech and dialogue commands: text lines with their fades and
// motion, speech timing and waits, off-speech, text entry, the settings; on
// a built game, voices through the sound pools and a dialogue scene played
// through the logic step.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/audiodecode.h"
#include "script/scriptfixture.h"
#include "sound/sound.h"
#include "state/lookups.h"
#include "sys/host.h"
#include "world/world.h"
#include "world/world_local.h"

namespace vm {
namespace {

// Checks text, speech and dialogue commands by handing statements to docommand and reading the
// result back from the shared state g. The first fixture fills the tables by hand, so its tests
// drive single pieces such as textfades, textrefresh and motionstep directly. The second loads a
// small game built in memory and runs the whole logic step, which voices and a played dialogue
// need. State carries over from statement to statement within a test, so later expectations often
// depend on earlier commands.
class TextCommands : public ScriptTest {
 protected:
  // The base SetUp comes first because it sets the reading positions that a loaded game would
  // have. The rest is the least the text commands look up: cell sizes, fonts, a shown room and one
  // character.
  void SetUp() override {
    ScriptTest::SetUp();
    g.gamewidth = 640;
    g.gameheight = 480;
    g.coarsecell = 10;
    g.finecell = 5;
    // Three fonts are counted but two get rows, so font 3 is inside the count and still unusable.
    // The fallback to font 1 is tested with it.
    g.fontcount = 3;
    for (int f : {1, 2}) g.fontlist[f].rowcount = 16;
    // Font 1 fades over ten steps while font 2 keeps a fading of 0, which gives the tests one slow
    // and one immediate font.
    g.fontlist[1].fading = 10;  // font 3 has no rows
    g.roomcount = 1;
    g.rooms[1].name = "hall";
    g.activeroom = 1;
    g.characters[1].name = "bob";
    g.characters[1].defaultfont = 2;
    g.roomchars[2].instance = "bob";
    g.roomchars[2].source = "bob";
    g.roomchars[2].sourcenum = 1;
    // With -1 the character has no font of its own, so speech takes the definition's font, 2 here.
    g.roomchars[2].usefont = -1;
  }
  // Returns a reference into the table, so a test can hold it and see what later commands do to
  // the same line. The lookup is by the lower-case name: a line made as "Title" is read as
  // "title".
  static const RTextline& line(const char* name) { return std::as_const(g.textlines)[textoutslot(name)]; }
  static Rroomchar& bob() { return g.roomchars[2]; }
};

// The stored text keeps its [who] placeholder and the shown text has the value filled in, so the
// line can be refreshed when the variable changes. The colour arguments are red, green, blue with
// red in the lowest byte: 255, 128, 1 gives 0x0180FF.
TEST_F(TextCommands, TextoutKeepsWhatIsMinusOneAndAnEmptyTextHidesAtOnce) {
  docommand("setstring(who;you)");
  docommand("textout(Title;Hello [who];10;20;2;255;128;1)");
  const RTextline& t = line("title");
  EXPECT_EQ(t.realtext, "Hello [who]");
  EXPECT_EQ(t.showntext, "Hello you");
  EXPECT_EQ(t.pos.x, 10);
  EXPECT_EQ(t.sollpos.y, 20);
  EXPECT_EQ(t.fontnum, 2);
  EXPECT_EQ(t.farbe, 0x0180FFu);
  EXPECT_TRUE(t.zeigen);

  // Here -1 stands for the text, y, font and colour, so x alone changes, from 10 to 30.
  docommand("textout(title;-1;30;-1;-1;-1)");
  EXPECT_EQ(t.realtext, "Hello [who]");
  EXPECT_EQ(t.pos.x, 30);
  EXPECT_EQ(t.pos.y, 20);
  EXPECT_EQ(t.fontnum, 2);
  EXPECT_EQ(t.farbe, 0x0180FFu);

  // A font without rows, and numbers outside the font table, are font 1.
  for (const char* font : {"3", "101", "-7"}) {
    docommand(std::string("textout(title;-1;-1;-1;") + font + ")");
    EXPECT_EQ(t.fontnum, 1) << font;
  }

  // An empty text argument differs from -1: it hides the line instead of keeping the text. No fade
  // step has run for this line yet, so there is nothing to fade out.
  docommand("textout(title;)");
  EXPECT_FALSE(t.zeigen);
  textfades();  // no fade-out: it is gone
  EXPECT_FALSE(t.zeigen);
}

// Each step refreshes the next 500 slots round the table, wherever the turn
// stands and however far the used slots reach.
TEST_F(TextCommands, TextRefreshTakesTheNext500SlotsRoundTheTable) {
  docommand("setstring(who;you)");
  struct Rcase {
    int from, next;
    bool slot3, slot800;
  };
  // Start, expected next start, and whether slots 3 and 800 are reached. From 700 the turn takes
  // 700 to 1000 (301 slots) and then 1 to 199, so it ends at 200 and meets both. From 801 it just
  // misses 800. A start of 0 acts as 1, and 5000 acts as 1000.
  const Rcase cases[] = {{1, 501, true, false},    {400, 900, false, true}, {700, 200, true, true},
                         {1000, 500, true, false}, {801, 301, true, false}, {304, 804, false, true},
                         {0, 501, true, false},    {5000, 500, true, false}};
  for (const Rcase& c : cases) {
    for (int slot : {3, 800}) {
      // Both slots get the old text back before each case; otherwise a refresh from an earlier
      // case would still read "you" and hide a slot that was skipped.
      g.textlines[slot].realtext = "[who]";
      g.textlines[slot].showntext = "old";
    }
    g.textrefreshindex = c.from;
    textrefresh();
    EXPECT_EQ(g.textrefreshindex, c.next) << c.from;
    EXPECT_EQ(std::as_const(g.textlines)[3].showntext == "you", c.slot3) << c.from;
    EXPECT_EQ(std::as_const(g.textlines)[800].showntext == "you", c.slot800) << c.from;
  }
}

// The fade counter climbs one per step up to the font's fading, and the alpha byte is its share of
// 255. At step 5 of 10 that is 127.5, hence 128. Further steps leave it at 255.
TEST_F(TextCommands, TextLinesFadeInByTheirFontAndOutBeforeTheyHide) {
  docommand("textout(slow;Hi;0;0;1)");  // fading 10
  docommand("textout(fast;Hi;0;0;2)");  // fading 0
  textfades();
  EXPECT_EQ(line("fast").fadebyte, 255);
  for (int k = 1; k < 5; ++k) textfades();
  EXPECT_EQ(line("slow").fadetime, 5);
  EXPECT_EQ(line("slow").fadebyte, 128);  // round(127.5): halves to even
  for (int k = 0; k < 10; ++k) textfades();
  EXPECT_EQ(line("slow").fadebyte, 255);

  // Hiding runs the same counter down. Ten steps bring the alpha to 0 with the line still marked
  // as shown; the eleventh step clears the mark.
  docommand("texthide(slow)");
  for (int k = 0; k < 10; ++k) textfades();
  EXPECT_EQ(line("slow").fadebyte, 0);
  EXPECT_TRUE(line("slow").zeigen);
  textfades();
  EXPECT_FALSE(line("slow").zeigen);

  // Showing must also cancel the downward direction, or the next fade steps would hide the line
  // again. hidealltext in turn just sets that direction and leaves the hiding to textfades.
  docommand("showalltext()");
  EXPECT_TRUE(line("slow").zeigen);
  EXPECT_FALSE(line("slow").goesdown);
  docommand("hidealltext()");
  EXPECT_TRUE(line("fast").goesdown);
}

// Speed is counted along the longer axis and speedxy holds the share of each axis. A way of 100 by
// 50 in 1000 ms is 50 steps of 20 ms, so 2 pixels a step in x and half of that in y.
TEST_F(TextCommands, MovetextSharesTheMotionOfObjectsAndWaits) {
  docommand("textout(m;Moving;0;0)");
  // The context flag decides which counter a wait lands in. With the main script flagged it is
  // waitmain, which gets the 50 steps of the motion plus one.
  g.inmainscript = true;
  docommand("movetext(m;100;50;1000ms;wait)");
  g.inmainscript = false;
  const RTextline& t = line("m");
  EXPECT_EQ(t.movespeed, 2.0);  // 100 pixels over 50 steps
  EXPECT_FLOAT_EQ(t.speedxy.y, 0.5f);
  EXPECT_EQ(g.waitmain, 51);
  for (int k = 0; k < 25; ++k) motionstep();
  EXPECT_EQ(t.pos.x, 50);
  EXPECT_EQ(t.pos.y, 25);
  for (int k = 0; k < 25; ++k) motionstep();
  EXPECT_EQ(t.pos.x, 100);
  EXPECT_EQ(t.pos.y, 50);

  // A signed number is an offset in movetext, so -1 moves the target from 50 to 49; in textout the
  // same -1 means keep.
  docommand("movetext(m;+9;-1;1)");  // relative to the target; speed digit 1: 25 a step
  EXPECT_EQ(t.sollpos.x, 109);
  EXPECT_EQ(t.sollpos.y, 49);
  EXPECT_EQ(t.movespeed, 25);
}

// Speaking time is the font's fade in and out, the text pace for each character, and 50 steps on
// top: 20 + 15 + 50 = 85 for "Hello". Whether the script then waits depends on the context: the
// main script and a text scene do, the event queue does not, and dontwait suppresses the wait.
TEST_F(TextCommands, SpeechTimeComesFromFontTextAndPaceAndHoldsWaitingContexts) {
  g.fontlist[2].fading = 10;
  struct Case {
    const char* name;
    const char* statement;
    bool* context;
    Integer* wait;
    int expected;  // in the context's wait counter
  } cases[] = {
      {"main script", "speech(bob;Hello)", &g.inmainscript, &g.waitmain, 85},
      {"loop1, dontwait", "speech(bob;Hello;dontwait)", &g.inloop1, &g.waitloop1, 0},
      {"event queue", "speech(bob;Hello)", nullptr, &g.waitcut, 0},
      {"cutscene", "speech(self;Hello;;;dontwait)", &g.cutmode.incutscene, &g.waitcut, 0},
      {"text scene", "speech(Bob;Hello)", &g.textmode.intextscene, &g.waitcut, 85},
  };
  // Gives "self" in the cutscene case a character to stand for.
  g.focuschar = "bob";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.wait = 0;
    // The flag is raised around the one statement and lowered again, so that the next case runs in
    // its own context alone. The event queue has no flag, hence the null pointer.
    if (c.context) *c.context = true;
    docommand(c.statement);
    if (c.context) *c.context = false;
    EXPECT_EQ(bob().speaktime, 85);  // 10 x 2 + 3 x 5 + 50
    EXPECT_EQ(bob().speakfont, 2);   // the definition's font
    EXPECT_EQ(*c.wait, c.expected);
  }
  // Fast lowers the pace from 3 to 2 steps a character. The character's own font 1 now wins over
  // the definition's font 2, and as both fade in 10 steps just the pace changes the sum: 80
  // instead of 85.
  docommand("textspeed(fast)");
  docommand("setfont(1;bob)");
  docommand("speech(bob;Hello)");
  EXPECT_EQ(bob().speakfont, 1);
  EXPECT_EQ(bob().speaktime, 10 * 2 + 2 * 5 + 50);
}

// Positions are given in walk cells and stored in pixels, so cell 10;5 with a coarse cell of 10 is
// 100;50. The fading of 10 in the expected time is that of font 1, as font 2 has none in this
// test.
TEST_F(TextCommands, OffspeechTakesCellsOfTheShownRoom) {
  docommand("offspeech(10;5;Far away)");
  EXPECT_EQ(g.offspeechposx, 100);
  EXPECT_EQ(g.offspeechposy, 50);
  EXPECT_EQ(g.offspeechtime, 10 * 2 + 3 * 8 + 50);
  EXPECT_FALSE(g.offspeechvoice);
  docommand("offspeech(+1;-1;Again)");  // relative to the cell it stands on
  EXPECT_EQ(g.offspeechposx, 110);
  EXPECT_EQ(g.offspeechposy, 40);
  // A room with the doubled walk map counts in fine cells of 5 pixels, so the same 10;5 now lands
  // on 50;25.
  g.rooms[1].doppelwalkmap = true;
  docommand("offspeech(10;5;Fine)");
  EXPECT_EQ(g.offspeechposx, 50);
  EXPECT_EQ(g.offspeechposy, 25);
}

// The entry writes into a number variable used as a string. A name in brackets is looked up or
// created; startpos is where the typed text begins, 6 here because "Name: " has six characters.
TEST_F(TextCommands, EntertextCreatesOrEmptiesItsVariable) {
  docommand("entertext(Name: [hero])");
  const Rgameint* hero = var("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_TRUE(hero->isstring);
  EXPECT_EQ(g.textentry.startpos, 6);
  EXPECT_TRUE(g.textentry.active);
  EXPECT_EQ(g.textentry.pos.x, 220);
  EXPECT_EQ(g.textentry.pos.y, 140);
  EXPECT_EQ(g.textentry.maxchar, 20);
  EXPECT_EQ(g.textentry.giveover, variableindex("hero"));

  // A bare name of an existing variable stands for the variable itself and is shown as "[answer]".
  // Its old value goes to backup before it is emptied.
  docommand("setstring(answer;forty-two)");
  docommand("entertext(answer;-1;7;2;5;1;2;3)");
  EXPECT_EQ(g.textentry.displaytext, "[answer]");
  EXPECT_EQ(g.textentry.startpos, 0);
  EXPECT_EQ(g.textentry.backup, "forty-two");
  EXPECT_EQ(var("answer")->text, "");
  EXPECT_EQ(g.textentry.pos.x, 220);  // kept
  EXPECT_EQ(g.textentry.pos.y, 7);
  EXPECT_EQ(g.textentry.font, 2);
  EXPECT_EQ(g.textentry.maxchar, 5);
  EXPECT_EQ(g.textentry.color, 0x030201u);

  // Every variable named: a new one has no place, and the entry does not start.
  g.textentry.active = false;
  // Names are read through the const table and written just where empty, which leaves the existing
  // variables usable and the table without a free place.
  for (int i = 1; i <= g.gameints.high; ++i) {
    if (std::as_const(g.gameints)[i].name.empty()) g.gameints[i].name = "v" + std::to_string(i);
  }
  docommand("entertext(Who? [nobody])");
  EXPECT_FALSE(g.textentry.active);
  EXPECT_EQ(var("nobody"), nullptr);
}

// These commands set one value apiece, so the cases concentrate on limits, letter case and words
// that are translated before they are stored.
TEST_F(TextCommands, SettingsAndFonts) {
  struct Case {
    const char* statement;
    Int64 ui;
    // Transparency in percent becomes an opacity, in the top byte of the colour for the interface.
    // For 50 the product rounds to 127 and 255 - 127 leaves 128; an exact 127.5 would round to 128
    // and leave 127.
    Byte taskbar;
  } transparency[] = {{"settransparency(100)", 0, 0}, {"settransparency(0)", 0xFF000000, 255},
                      {"settransparency(50)", Int64{128} << 24, 128}};  // 50 x 2.55 lies just below 127.5
  for (const Case& c : transparency) {
    docommand(c.statement);
    EXPECT_EQ(g.uitransparency, c.ui) << c.statement;
    EXPECT_EQ(g.taskbaralpha, c.taskbar) << c.statement;
  }

  docommand("setfont(2)");
  EXPECT_EQ(g.mainfont, 2);
  // Too high a number is ignored and the old font stays, whereas 0 selects font 1. Naming a
  // character sends the setting to that character's usefont and leaves mainfont alone.
  docommand("setfont(4)");  // above fontcount
  EXPECT_EQ(g.mainfont, 2);
  docommand("setfont(0)");
  EXPECT_EQ(g.mainfont, 1);
  docommand("setfont(3;BOB)");
  EXPECT_EQ(bob().usefont, 3);
  docommand("setfont(-1;bob)");  // back to the definition's font
  EXPECT_EQ(bob().usefont, -1);
  docommand("setfont(2;nobody)");  // no such character: the interface's font
  EXPECT_EQ(g.mainfont, 2);

  // The first character of infotext is a flag, "1" when the second argument is true and "0"
  // without it; the text follows directly.
  docommand("showinfo(A key;TRUE)");
  EXPECT_EQ(g.infotext, "1A key");
  docommand("showinfo(A door)");
  EXPECT_EQ(g.infotext, "0A door");
  // Colour parts are cut to a byte: 258 - 256 = 2, so the result is 0x020201 with red lowest.
  docommand("infotextcolor(1;2;258)");
  EXPECT_EQ(g.infocolor, 0x020201);
  docommand("offalign(Left)");
  EXPECT_EQ(g.offspeechalign, "left");
  docommand("offalign(middle)");
  EXPECT_EQ(g.offspeechalign, "center");
  docommand("textenabled(yes)");
  EXPECT_FALSE(g.speechtexton);
  docommand("textspeed(slow)");
  EXPECT_EQ(g.textpace, 4);
  docommand("textspeed(normal)");
  EXPECT_EQ(g.textpace, 3);
  // The word Taskbar has a number of its own in binded. Another name, such as Kitchen, is kept in
  // lower case in bindtext.
  docommand("bindtext(t;Taskbar)");
  EXPECT_EQ(line("t").binded, 4);
  docommand("bindtext(t;Kitchen)");
  EXPECT_EQ(line("t").bindtext, "kitchen");
  docommand("textalign(t;right)");
  EXPECT_EQ(line("t").align, 2);
}

// A scene needs a script of its name, and its row switches are stored under that script's index,
// then level, then row. Levels and rows run from 1 to 9; the numbers 0 and 10 tried here must
// change nothing.
TEST_F(TextCommands, TextScenesStartOnlyForAScriptAndIgnoreRowsOutsideTheTable) {
  docommand("textscene(nothing)");
  EXPECT_FALSE(g.textmode.intextscene);

  const int k = addscript("talk", {"level(1){row(1;Hi;true)}"});
  // The negative y becomes 0, and the item size, which is not given, is 50.
  docommand("textscene(Talk;10;-5;300)");
  const Rtextmode& t = g.textmode;
  EXPECT_TRUE(t.intextscene);
  EXPECT_EQ(t.name_of_scene, "talk");
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 0);
  EXPECT_EQ(t.width, 300);
  EXPECT_EQ(t.itemsize, 50);
  EXPECT_EQ(t.phase, 1);
  docommand("textscene(other)");  // one scene at a time
  EXPECT_EQ(t.name_of_scene, "talk");

  docommand("deactivate(self;2;3)");
  EXPECT_EQ(g.textmode.rows[k][2][3], 0);
  docommand("activate(talk;2;3)");
  EXPECT_EQ(g.textmode.rows[k][2][3], 1);
  for (const char* ignored : {"activate(self;0;1)", "activate(self;1;10)", "deactivate(self;10;1)"}) {
    EXPECT_NO_THROW(docommand(ignored));
  }
  // The console is checked as well as the exception, so a range error that was caught and merely
  // logged would still fail the test.
  EXPECT_FALSE(consolehas("range"));
  docommand("gotolevel(4)");
  EXPECT_EQ(t.currentlevel, 4);
  docommand("gotolevel(10)");
  docommand("gotolevel(0)");
  EXPECT_EQ(t.currentlevel, 4);

  docommand("textscenestyle(UseItem)");
  EXPECT_TRUE(g.textsceneitems);
  EXPECT_TRUE(t.intextscene);  // not a textscene statement

  docommand("endscene()");  // the box never showed: the scene ends at once
  EXPECT_FALSE(t.intextscene);
}

// ---- on a built game: voices and a dialogue through the step ------------------------------------

class TextGame : public ScriptTest {
 protected:
  // The game behind the dialogue tests. Its sound table names two voices, but the file of "gone"
  // does not exist, which separates an unknown voice from an unreadable one.
  static mkgame::Rgamedesc game() {
    mkgame::Rgamedesc d;
    d.title = "Text Test";
    mkgame::Rfontdesc font;
    font.fade = 200;  // 10 steps
    d.fonts = {font};
    d.sounds = {{"hello", "hello.wav"}, {"gone", "gone.wav"}};
    d.soundfiles["hello"] = mkgame::Rsounddesc{1500, 440, 22050, {}};
    d.missing = {"gone"};
    d.presets[0].name = "Hall";
    d.presets[0].typ = 1;
    mkgame::Rcharacterdesc bob;
    bob.name = "bob";
    d.characters = {bob};
    mkgame::Rroomchardesc b;
    b.instance = "bob";
    b.source = "bob";
    b.room = "hall";
    d.roomchars = {b};
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    d.rooms = {hall};
    mkgame::Rscriptdesc talk;
    talk.name = "talk";
    // The flag of a row says whether it is shown at first. Row 1 of level 1 counts the question
    // and goes to level 2; the answer there hides that row, reveals row 3 and returns to level 1.
    talk.script = mkgame::Tlines{"level(1){",
                         "  row(1;Ask about the key;true){",
                         "    setnum(asked;+1)",
                         "    gotolevel(2)",
                         "  }",
                         "  row(2;Goodbye;true){",
                         "    endscene()",
                         "  }",
                         "  row(3;Thank him;false){",
                         "  }",
                         "}",
                         "level(2){",
                         "  row(1;Where is it?;true){",
                         "    speech(bob;Under the mat.)",
                         "    deactivate(self;1;1)",
                         "    activate(self;1;3)",
                         "    gotolevel(1)",
                         "  }",
                         "}"};
    d.scripts = {talk};
    mkgame::completegame(d);
    return d;
  }
  // The state is set after loadgame because the room can be found by name only once the rooms are
  // loaded. Fully faded in and in the game, the step runs without a room change or a main script
  // in the way.
  void SetUp() override {
    ScriptTest::SetUp();
    engine.audio.headerreader = audio::readsoundheader;  // voices last as long as their files
    ASSERT_TRUE(loadgame(game()));
    g.gamestate = Tgamestate::ingame;
    g.fadestate = Tfadestate::voll;
    g.activeroom = findroom("hall");
    g.mainscript = -1;
  }

  // Chooses a shown row as a click on it does.
  void choose(int shown) {
    ASSERT_EQ(g.textmode.phase, 2);
    g.tsvisible = false;
    getblock(g.textmode.zwischen, g.textchoices[shown].substr(0, 1), false, "row");
    g.rowdelay = 25;
    g.textmode.phase = 3;
  }
  // Steps until the rows are shown again; the steps taken.
  int stepuntilrows(int limit = 1000) {
    int n = 0;
    while (n < limit && g.textmode.intextscene && g.textmode.phase != 2) {
      step();
      ++n;
    }
    return n;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= g.textmode.rowcount; ++r) out.push_back(g.textchoices[r]);
    return out;
  }
  audio::Theadlessaudio& layer() { return engine.audio; }
};

// With a voice the file's length replaces the text length: 1500 ms at 20 ms a step is 75, plus 20
// for the fades and 15 more, 110 in all. Slots are handed out in turn, so the first voice after
// slot 3 takes 4.
TEST_F(TextGame, AVoiceTimesTheSpeechAndPlaysInTheNextSpeechSlot) {
  ASSERT_EQ(g.speechslot, 3);
  g.cutmode.incutscene = true;
  // The fourth argument names the room for the sound effect. With "hall" an effect is set on the
  // channel; with "off", further down, none is.
  docommand("speech(bob;Hi there;Hello;hall)");
  const Rroomchar& bob = g.roomchars[roomcharindex("bob")];
  EXPECT_EQ(bob.speaktime, 75 + 10 * 2 + 15);  // 1.5 s of voice
  EXPECT_EQ(g.waitcut, bob.speaktime);
  EXPECT_EQ(bob.lastspeech, 4);
  EXPECT_TRUE(g.speechactive);
  const audio::handle channel = g.speechchannels[4];
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(layer().count("channelplay", channel), 1u);
  EXPECT_EQ(layer().count("channelsetfx", channel), 1u);
  EXPECT_EQ(g.speechpadding[4], 8 * 22050 * 2);
  float volume = 0;
  layer().channelgetattribute(channel, audio::Tattrib::vol, volume);
  EXPECT_FLOAT_EQ(volume, 1.0f);

  // The next voice of the speaker stops the decoder of the last one.
  const audio::handle first = g.speechdecoders[4];
  // Cleared by hand, so that the 0 expected below shows that dontwait added no wait.
  g.waitcut = 0;
  docommand("speech(bob;Again;hello;off;dontwait)");
  EXPECT_EQ(bob.lastspeech, 5);
  EXPECT_EQ(layer().count("channelstop", first), 1u);
  EXPECT_EQ(layer().count("channelsetfx", g.speechchannels[5]), 0u);
  EXPECT_EQ(g.waitcut, 0);

  // A voice the table lacks, or whose file is missing, is no voice.
  for (const char* voice : {"nosuch", "gone"}) {
    docommand(std::string("speech(bob;Hello;") + voice + ";;dontwait)");
    EXPECT_EQ(bob.speaktime, 10 * 2 + 3 * 5 + 50) << voice;
    EXPECT_EQ(g.speechslot, 5) << voice;
  }

  docommand("offspeech(1;1;Narrator;hello;dontwait)");
  EXPECT_EQ(g.offspeechtime, 110);
  EXPECT_TRUE(g.offspeechvoice);
  EXPECT_EQ(g.offspeechslot, 6);
}

// Plays the scene from the first rows to its end. Row 3 starts switched off, so the first list has
// two entries.
TEST_F(TextGame, ADialogueShowsRowsRunsTheChosenOneAndEnds) {
  exec("textscene(talk)");
  step();
  EXPECT_EQ(rows(), (std::vector<std::string>{"1Ask about the key", "2Goodbye"}));

  choose(1);
  EXPECT_EQ(stepuntilrows(), 2);
  EXPECT_EQ(var("asked")->wert, 1);
  EXPECT_EQ(g.textmode.currentlevel, 2);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1Where is it?"}));

  // The answer is spoken before the rest of the row runs and the rows return.
  choose(1);
  // The sentence has 14 characters and no voice, so it lasts 20 + 42 + 50 = 112 steps. At least
  // that many must pass, because the statements after speech wait for it.
  const int steps = stepuntilrows();
  EXPECT_GE(steps, 10 * 2 + 3 * 14 + 50);
  EXPECT_EQ(g.roomchars[roomcharindex("bob")].speaktime, 0);
  EXPECT_EQ(g.textmode.currentlevel, 1);
  EXPECT_EQ(rows(), (std::vector<std::string>{"2Goodbye", "3Thank him"}));

  // The box needs some opacity before the scene is ended; with a box that has not shown, endscene
  // would finish at once and the closing phase would not be seen.
  step(5);    // the box fades in
  choose(1);  // Goodbye: the box fades out, then the scene ends
  step();
  EXPECT_TRUE(g.tsclosing);
  stepuntilrows(100);
  EXPECT_FALSE(g.textmode.intextscene);
  EXPECT_FALSE(g.tsclosing);
  EXPECT_EQ(g.tsfadecount, 0);
}

// Ends the scene from outside while it waits for a choice, without a row being run. The extra step
// after the fade length is the one in which the scene is closed.
TEST_F(TextGame, EndsceneWhileTheRowsAreShownFadesTheBoxOutAndEnds) {
  exec("textscene(talk)");
  // Set before the first step, since the rows are gathered from the current level there.
  g.textmode.currentlevel = 12;  // as a save could hold it: level 1 instead
  step(10);
  ASSERT_EQ(rows(), (std::vector<std::string>{"1Ask about the key", "2Goodbye"}));
  ASSERT_GT(g.tsfadecount, 0);
  exec("endscene()");
  step(g.tsfadelen + 1);
  EXPECT_FALSE(g.textmode.intextscene);
}

}  // namespace
}  // namespace vm

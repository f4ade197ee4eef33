// The renderers: the world layer and the interface layer of a frame, each
// drawn into the render target the frame has bound, and the composition
// that puts both into the window's swap chain. They draw through the
// framework objects of the state (g.rendercanvas, g.imagelist,
// g.fontobjects, g.rendertargets) in game pixels; the composition works in
// window pixels.
#pragma once

namespace vm {

class TGfxRenderTargetTexture;

// Draws the world layer of one frame into the bound scene target: the
// loading screen while the game loads, else the room shown and the overlay
// of a room transition.
void renderworld();

// Draws the interface layer of one frame into the bound interface target.
void renderinterface();

// Composes the scene and interface pictures of the frame into the viewport
// of the bound swap chain, with the black bars round it.
void finalrender();

// ---- screen effects ---------------------------------------------------------------------------
// The effect passes of the frame, each a render handler drawing into the
// target the caller has bound. The current scene is scenetarget + (parity
// xor 1), the previous one scenetarget + parity; work target n is
// worktargets + n + (parity xor 1).
void copyrenderblack();   // black, then the previous scene (the room-change snapshot)
void snapshotroom();      // copyrenderblack into the transition target
void copyrender();        // the previous scene
void copyrender2();       // the current scene
void noiserender();       // grey noise, 513 x 513 random numbers, 512 x 512 of them shown
void colornoiserender();  // colour noise
void scanlinerender();    // black lines on rows 2, 5, 8, ... of a 512 square
void pixelaterender();    // the previous scene shrunk by 2, 4 or 8
void warpspeedrender();   // two jittered translucent copies of work target 0
void heatrender();        // the rows of heat lines 1 and 2 of work target 0 shifted right, translucent
void underwaterrender();  // four sets of band rows of work target 0 shifted sideways
void reflectionrender();      // the room's characters upside down
void mirrorrender();          // the room's characters as fx shape fxshapeindex mirrors them
void fxshapemaskrender();     // black over the box of the selected shapes of style fxshapename but inside them
void fxshapecliprender();     // erases the bound shape picture in that box outside this frame's mask

// The frame's fx-shape pictures, run before the world is drawn: for each
// active shape of the room shown, its reflection or mirror picture cut to
// its shape (the world renderer draws them from the previous frame's half).
void renderfxshapes();
// The frame's passes after the world is drawn: pixelation, warp speed, heat,
// underwater and the ghost capture of motion blur, for the effects that are
// on.
void rendereffectpasses();
// Makes the render targets of the frame in the order of their table, the
// game-sized ones S x S (the state's target indexes name the first of each
// group). The targets that only the screen effects draw (pixelation, ghosts,
// work, the transition snapshot, fx-shape mask, shapes and mirrors) start as
// 1 x 1 placeholders that keep their index and take their size when a pass
// first draws into them (through effecttarget). The noise and scanline
// targets start so too and are made ahead by makenexttarget.
void makerendertargets(int s);
// The render target at index, at its full size; nullptr out of range.
TGfxRenderTargetTexture* effecttarget(int index);
// Gives the next noise or scanline target not yet drawn into its full size;
// false when none is left. The frame calls it once a frame while the loading
// picture fades in, so that these targets are ready before the game loader
// fills them without the first frame waiting for them.
bool makenexttarget();

// Fills the noise, colour-noise and scanline textures; the game loader runs
// it once (through its media hook, which the host sets to this).
void makeeffecttextures();
// Has the noise textures' random numbers drawn ahead on a thread of their
// own, from the generator as it stands (core/clock.h): the loader calls it
// (through its media hook) once the game's own numbers are drawn, so that
// makeeffecttextures finds them ready when nothing drew one in between.
void effecttexturesahead();

// The playing video's newest picture over the viewport (the composition
// calls it last); releasevideopicture frees its texture before the device goes.
void drawvideo();
void releasevideopicture();

}  // namespace vm

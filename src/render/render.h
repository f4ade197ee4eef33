// The renderers: the world layer and the interface layer of a frame, each
// drawn into the render target the frame has bound, and the composition
// that puts both into the window's swap chain. They draw through the
// framework objects of the state (g.rendercanvas, g.imagelist,
// g.fontobjects, g.rendertargets) in game pixels; the composition works in
// window pixels.
#pragma once

namespace vm {

// Draws the world layer of one frame into the bound scene target: the
// loading screen while the game loads, else the room shown and the overlay
// of a room transition.
void renderworld();

// Draws the interface layer of one frame into the bound interface target.
void renderinterface();

// Composes the scene and interface pictures of the frame into the viewport
// of the bound swap chain, with the black bars round it.
void finalrender();

// The playing video's newest picture over the viewport (the composition
// calls it last); releasevideopicture frees its texture before the device goes.
void drawvideo();
void releasevideopicture();

}  // namespace vm

// The canvas shaders, compiled to SPIR-V when the program is built.
#include "gfx/d3d11/layer/d11.h"

// Made in the build folder from shaders/ by glslangValidator.
#include <d11_achromatic_frag.h>
#include <d11_canvas_vert.h>
#include <d11_solid_frag.h>
#include <d11_textured_frag.h>

namespace vm::d11 {

Tshadercode vertexshadercode() { return {d11_canvas_vert, sizeof d11_canvas_vert}; }
Tshadercode solidshadercode() { return {d11_solid_frag, sizeof d11_solid_frag}; }
Tshadercode texturedshadercode() { return {d11_textured_frag, sizeof d11_textured_frag}; }
Tshadercode achromaticshadercode() { return {d11_achromatic_frag, sizeof d11_achromatic_frag}; }

}  // namespace vm::d11

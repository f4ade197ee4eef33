// Drawing on OpenGL's fixed-function pipeline: the target and its scissor,
// clears, the states a draw needs, the draws themselves and read-backs.
#include <cmath>
#include <cstring>

#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

namespace {

// Turns the device's states into GL calls, sending most of them only when they differ from what
// was last sent. A draw goes through applytarget, applystates and recorddrawn before the GL call;
// the order matters, because applytarget sets the viewport's scissor and applystates may narrow it
// for that one draw. For a render-target texture, cleanoutside, clearcolor and drawn together
// promise that pixels outside the drawn rectangle still hold the clear colour. Clears and draws
// keep that promise, and both use it to skip pixels that cannot change. Read-backs borrow the
// target and then restore it.
GLenum glblendof(std::uint32_t b) {
  switch (b) {
    case blend_zero: return GL_ZERO;
    case blend_one: return GL_ONE;
    case blend_srccolor: return GL_SRC_COLOR;
    case blend_invsrccolor: return GL_ONE_MINUS_SRC_COLOR;
    case blend_srcalpha: return GL_SRC_ALPHA;
    case blend_invsrcalpha: return GL_ONE_MINUS_SRC_ALPHA;
    case blend_destalpha: return GL_DST_ALPHA;
    case blend_invdestalpha: return GL_ONE_MINUS_DST_ALPHA;
    case blend_destcolor: return GL_DST_COLOR;
    case blend_invdestcolor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum glcmpof(std::uint32_t c) {
  switch (c) {
    case cmp_never: return GL_NEVER;
    case cmp_less: return GL_LESS;
    case cmp_equal: return GL_EQUAL;
    case cmp_lessequal: return GL_LEQUAL;
    case cmp_greater: return GL_GREATER;
    case cmp_notequal: return GL_NOTEQUAL;
    case cmp_greaterequal: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

}  // namespace

// Makes the current target GL's target. A texture's surface is drawn through its framebuffer
// object, with row 0 as the first row in memory; a window uses framebuffer 0, whose rows run from
// the bottom, so its projection is flipped. Needs a target and a current context.
void Tdevice::applytarget() {
  Tsurface* t = target.get();
  std::uint32_t fbo = 0;
  bool flipped = true;
  if (t->owner) {
    fbo = t->owner->framebuffer();
    flipped = false;
  } else if (t->window && t->window != focuswindow) {
    // The device's one context moves to the other window. Framebuffer 0 now means that window, so
    // the cached binding is dropped even though the number stays the same.
    if (SDL_GL_GetCurrentWindow() != windowof(t->window)) {
      SDL_GL_MakeCurrent(windowof(t->window), static_cast<SDL_GLContext>(context));
      boundfbo = ~0u;
    }
  } else if (SDL_GL_GetCurrentWindow() != windowof(focuswindow)) {
    SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context));
    boundfbo = ~0u;
  }
  if (boundfbo != fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    boundfbo = fbo;
    // Marked once, when the texture becomes the target, and not at each draw: what is drawn goes
    // into level 0 and leaves the smaller levels behind.
    if (t->owner) t->owner->mipsstale = t->owner->levels > 1;
    glViewport(0, 0, static_cast<GLsizei>(t->w), static_cast<GLsizei>(t->h));
    // Forces the projection below to be set again, and through it the scissor.
    projw = -1;
  }
  // The flip is compared too, since a window and a texture of equal size need different
  // projections.
  if (projw != static_cast<int>(t->w) || projh != static_cast<int>(t->h) || targetflipped != flipped) {
    // Pixel centres on whole coordinates: x = 0 is the middle of the first column.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double w = t->w, h = t->h;
    if (flipped)
      glOrtho(-0.5, w - 0.5, h - 0.5, -0.5, -1, 1);
    else
      glOrtho(-0.5, w - 0.5, -0.5, h - 0.5, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    projw = static_cast<int>(t->w);
    projh = static_cast<int>(t->h);
    targetflipped = flipped;
    glscissor = viewport{~0u, ~0u, ~0u, ~0u, 0, 0};
  }
  // The Direct3D viewport acts purely as a clip: GL's viewport covers the whole target, so moving
  // this one does not shift or scale what is drawn.
  if (glscissor.X != currentviewport.X || glscissor.Y != currentviewport.Y ||
      glscissor.Width != currentviewport.Width || glscissor.Height != currentviewport.Height) {
    // GL counts the scissor from the bottom row. In a window 100 high, a viewport with Y 10 and
    // height 20 gives 100 - 30 = 70.
    int y = flipped ? static_cast<int>(t->h) - static_cast<int>(currentviewport.Y + currentviewport.Height)
                    : static_cast<int>(currentviewport.Y);
    glScissor(static_cast<GLint>(currentviewport.X), y, static_cast<GLsizei>(currentviewport.Width),
              static_cast<GLsizei>(currentviewport.Height));
    glscissor = currentviewport;
  }
}

hresult Tdevice::clear(std::uint32_t Count, const void*, std::uint32_t Flags, std::uint32_t Color, float Z,
                       std::uint32_t Stencil) {
  // Clearing a list of rectangles is not supported; the area cleared is the current viewport.
  if (Count != 0 || !makecurrent() || !target) return error_invalidcall;
  if (lost) return s_ok;
  applytarget();
  GLbitfield mask = 0;
  if (Flags & clear_target) {
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives red
    // 1, green 0, blue 0 and alpha 128/255.
    glClearColor(((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, (Color & 0xFF) / 255.0f,
                 ((Color >> 24) & 0xFF) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  (void)Z;  // depth and stencil hold nothing that could be read
  (void)Stencil;
  // A clear of depth or stencil alone ends here as a success.
  if (!mask) return s_ok;
  Ttexture* tex = target->owner;
  if (tex) {
    const bool whole = currentviewport.X == 0 && currentviewport.Y == 0 && currentviewport.Width == target->w &&
                       currentviewport.Height == target->h;
    if (whole) {
      const bool same = tex->cleanoutside && tex->clearcolor == Color;
      // Nothing was drawn since the last clear to this colour, so the texture already looks as
      // asked. An empty rectangle is one whose right or bottom does not pass its left or top.
      if (same && (tex->drawn.left >= tex->drawn.right || tex->drawn.top >= tex->drawn.bottom)) return s_ok;
      if (same) setscissor(tex->drawn);  // the rest holds that colour already
      glClear(mask);
      // The whole texture now holds one colour, so the promise starts afresh with an empty drawn
      // rectangle.
      tex->cleanoutside = true;
      tex->clearcolor = Color;
      tex->drawn = rect{};
      glscissor = viewport{~0u, ~0u, ~0u, ~0u, 0, 0};
      return s_ok;
    }
    // A partial clear to the same colour keeps the promise as it is. Another colour counts as
    // something drawn, so its area joins the rectangle.
    if (tex->cleanoutside && tex->clearcolor != Color)
      tex->include(rect{static_cast<int>(currentviewport.X), static_cast<int>(currentviewport.Y),
                         static_cast<int>(currentviewport.X + currentviewport.Width),
                         static_cast<int>(currentviewport.Y + currentviewport.Height)});
  }
  glClear(mask);
  return s_ok;
}

hresult Tdevice::beginscene() {
  if (inscene) return error_invalidcall;
  inscene = true;
  return s_ok;
}

hresult Tdevice::endscene() {
  if (!inscene) return error_invalidcall;
  inscene = false;
  return s_ok;
}

// Narrows the scissor to the part of r inside the current viewport. It relies on targetflipped, so
// applytarget must have run for this target.
void Tdevice::setscissor(const rect& r) {
  const rect& v = r;
  int left = std::max(v.left, static_cast<int>(currentviewport.X)),
      top = std::max(v.top, static_cast<int>(currentviewport.Y));
  int right = std::min(v.right, static_cast<int>(currentviewport.X + currentviewport.Width));
  int bottom = std::min(v.bottom, static_cast<int>(currentviewport.Y + currentviewport.Height));
  // Areas that do not meet become empty, since GL rejects a negative width or height.
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  const int y = targetflipped ? static_cast<int>(target->h) - bottom : top;
  glScissor(left, y, right - left, bottom - top);
  glscissor = viewport{~0u, ~0u, ~0u, ~0u, 0, 0};  // the viewport's is set again before the next draw
}

// Grows the target's drawn rectangle by the bounding box of the vertices this draw uses. Without a
// known clear colour there is no promise to keep and the work is skipped.
void Tdevice::recorddrawn(primitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  Ttexture* tex = target->owner;
  if (!tex || !tex->cleanoutside) return;
  const std::size_t vertices = stream->memory.size() / stride;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  auto add = [&](std::size_t i) {
    // Vertices past the end of the buffer are left out of the box.
    if (i >= vertices) return;
    float p[2];
    std::memcpy(p, stream->memory.data() + i * stride, 8);
    if (!any) {
      x0 = x1 = p[0];
      y0 = y1 = p[1];
      any = true;
    }
    x0 = std::min(x0, p[0]);
    x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]);
    y1 = std::max(y1, p[1]);
  };
  if (indexed) {
    const auto* index = reinterpret_cast<const std::uint16_t*>(indices->memory.data()) + first;
    const std::size_t available = indices->memory.size() / 2;
    // Limits the count to the indices that exist: with 100 in the buffer, first 90 and 5
    // triangles, 10 are read instead of 15.
    const std::size_t n =
        first >= available ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count) * 3, available - first);
    // A negative base vertex works through unsigned wrap-around: -4 plus index 6 gives vertex 2.
    for (std::size_t k = 0; k < n; ++k) add(static_cast<std::size_t>(basevertex) + index[k]);
  } else {
    const std::size_t n = static_cast<std::size_t>(count) * (type == prim_points ? 1 : type == prim_lines ? 2 : 3);
    for (std::size_t k = 0; k < n; ++k) add(first + k);
  }
  if (!any) return;
  // Every pixel a primitive can touch, with a pixel to spare on each side.
  auto clampint = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
  // Right and bottom are exclusive. A span in x from 2.5 to 6.5 becomes 1 to 9, which covers
  // pixels 1 to 8. The clamp keeps huge coordinates within what an int can hold.
  tex->include(rect{clampint(std::floor(x0)) - 1, clampint(std::floor(y0)) - 1, clampint(std::ceil(x1)) + 2,
                     clampint(std::ceil(y1)) + 2});
}

// Looks at a batch of indexed triangles to learn how it reads the texture. minifies means some
// triangle shrinks it; copies means each triangle that covers pixels maps texels to pixels one to
// one at a whole-number offset; onemove means they share one offset, given in du and dv, and none
// wraps.
void Tdevice::measure(Ttexture* tex, std::uint32_t first, std::uint32_t count, int basevertex, bool& minifies,
                      bool& copies, bool& onemove, double& du, double& dv) const {
  minifies = false;
  copies = true;
  onemove = true;
  bool firstmove = true;
  const auto* index = reinterpret_cast<const std::uint16_t*>(indices->memory.data()) + first;
  const std::size_t vertices = stream->memory.size() / stride;
  const double w = tex->w, h = tex->h;
  for (std::uint32_t t = 0; t < count; ++t) {
    double x[3], y[3], u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t i = static_cast<std::size_t>(basevertex) + index[t * 3 + k];
      if (i >= vertices) {
        // A vertex outside the buffer gives the cautious answer: filter as asked, with no
        // shortcut.
        minifies = true;
        copies = false;
        return;
      }
      float f[6];
      std::memcpy(f, stream->memory.data() + i * stride, 8);
      std::memcpy(f + 2, stream->memory.data() + i * stride + 20, 8);
      // Pixel centres lie on whole coordinates but texel edges do, so half a pixel is added before
      // comparing. A vertex at x 9.5 becomes 10; with u at texel 16 the offset is 6.
      x[k] = f[0] + 0.5;  // on pixel corners
      y[k] = f[1] + 0.5;
      u[k] = f[2] * w;  // in texels
      v[k] = f[3] * h;
      if (u[k] < 0 || u[k] > w || v[k] < 0 || v[k] > h) onemove = false;  // wraps around
    }
    const double e1x = x[1] - x[0], e1y = y[1] - y[0], e2x = x[2] - x[0], e2y = y[2] - y[0];
    const double det = e1x * e2y - e2x * e1y;
    if (det == 0) continue;  // covers no pixel
    const double t1u = u[1] - u[0], t1v = v[1] - v[0], t2u = u[2] - u[0], t2v = v[2] - v[0];
    // Texels moved per pixel along x and y, solved from the triangle's two edges. The division is
    // why triangles of zero area are skipped first.
    const double dudx = (t1u * e2y - t2u * e1y) / det, dudy = (t2u * e1x - t1u * e2x) / det;
    const double dvdx = (t1v * e2y - t2v * e1y) / det, dvdy = (t2v * e1x - t1v * e2x) / det;
    // Squared length of the longer step, which needs no root to compare with 1. A 200-texel
    // texture across 100 pixels steps by 2, so rho is 4 and it minifies.
    const double rho = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    if (rho > 1.0) minifies = true;
    if (copies) {
      const double tu = u[0] - x[0], tv = v[0] - y[0];
      // The comparison is exact on purpose: the slightest stretch or fractional offset would make
      // filtering visible, and the batch is then no copy.
      for (int k = 1; k < 3 && copies; ++k) copies = u[k] - x[k] == tu && v[k] - y[k] == tv;
      copies = copies && tu == std::floor(tu) && tv == std::floor(tv);
      if (firstmove) {
        du = tu;
        dv = tv;
        firstmove = false;
      }
      onemove = onemove && tu == du && tv == dv;
    }
    // Both answers are settled for the worse, so further triangles cannot change them.
    if (minifies && !copies) return;
  }
}

// Sends blending, alpha test, texture stage 0 and filters for one draw. The ranges are passed
// along so that measure can inspect the triangles. It may narrow the scissor, so it runs after
// applytarget.
void Tdevice::applystates(bool textured, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  const auto& rs = renderstates;
  int blendon = rs[rs_alphablendenable] ? 1 : 0;
  if (blendon != glblendon) {
    blendon ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    glblendon = blendon;
  }
  if (blendon) {
    bool separate = rs[rs_separatealphablendenable] != 0;
    // Without separate alpha blending, alpha takes the colour factors. Factors are compared only
    // while blending is on, so changes made while it is off are sent when it returns.
    std::uint32_t b[4] = {rs[rs_srcblend], rs[rs_destblend], separate ? rs[rs_srcblendalpha] : rs[rs_srcblend],
                          separate ? rs[rs_destblendalpha] : rs[rs_destblend]};
    if (!std::equal(b, b + 4, glblend)) {
      glBlendFuncSeparate(glblendof(b[0]), glblendof(b[1]), glblendof(b[2]), glblendof(b[3]));
      std::copy(b, b + 4, glblend);
    }
  }
  int alphatest = rs[rs_alphatestenable] ? 1 : 0;
  if (alphatest != glalphatest) {
    alphatest ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
    glalphatest = alphatest;
  }
  // The reference is an 8-bit value: 128 becomes 128/255.
  if (alphatest && (glalphafunc != rs[rs_alphafunc] || glalpharef != rs[rs_alpharef])) {
    glAlphaFunc(glcmpof(rs[rs_alphafunc]), static_cast<float>(rs[rs_alpharef] & 0xFF) / 255.0f);
    glalphafunc = rs[rs_alphafunc];
    glalpharef = rs[rs_alpharef];
  }
  // Stage 0 on GL's combiner. Without a texture the stage reads opaque
  // white, which leaves the diffuse colour as it is under modulation.
  const auto& st = stagestates[0];
  Ttexture* tex = textured ? textures[0].get() : nullptr;
  bool readstexture = st[tss_colorop] != top_disable &&
                      ((st[tss_colorop] == top_selectarg1 && st[tss_colorarg1] == ta_texture) ||
                       (st[tss_colorop] == top_selectarg2 && st[tss_colorarg2] == ta_texture) ||
                       (st[tss_alphaop] == top_selectarg1 && st[tss_alphaarg1] == ta_texture) ||
                       (st[tss_alphaop] == top_selectarg2 && st[tss_alphaarg2] == ta_texture));
  int texturing = tex && tex->name && st[tss_colorop] != top_disable ? 1 : 0;
  if (texturing != gltexturing) {
    texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    gltexturing = texturing;
  }
  if (!texturing) {
    if (readstexture) glColor4f(1, 1, 1, 1);  // only modulation reaches here in practice
    return;
  }
  if (gltexture != tex->name) {
    glBindTexture(GL_TEXTURE_2D, tex->name);
    gltexture = tex->name;
  }
  // Packs the six stage settings into one number, 8 bits each, so that a single comparison tells
  // whether the combiner must be set again. Each value has to fit in a byte to stay clear of its
  // neighbour.
  const std::uint64_t combinekey =
      static_cast<std::uint64_t>(st[tss_colorop]) | static_cast<std::uint64_t>(st[tss_colorarg1]) << 8 |
      static_cast<std::uint64_t>(st[tss_colorarg2]) << 16 | static_cast<std::uint64_t>(st[tss_alphaop]) << 24 |
      static_cast<std::uint64_t>(st[tss_alphaarg1]) << 32 | static_cast<std::uint64_t>(st[tss_alphaarg2]) << 40;
  // Anything but the texture reads the vertex colour; in stage 0 the current colour is the diffuse
  // one.
  auto source = [](std::uint32_t arg) { return arg == ta_texture ? GL_TEXTURE : GL_PRIMARY_COLOR; };
  auto combine = [&](GLenum mode, GLenum src0, GLenum src1, std::uint32_t op, std::uint32_t a1, std::uint32_t a2) {
    if (op == top_modulate) {
      glTexEnvi(GL_TEXTURE_ENV, mode, GL_MODULATE);
      glTexEnvi(GL_TEXTURE_ENV, src0, source(a1));
      glTexEnvi(GL_TEXTURE_ENV, src1, source(a2));
    } else {
      // Operations other than modulation pass one source through: the second argument for
      // selectarg2, the diffuse colour when disabled, otherwise the first.
      glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, source(op == top_selectarg2 ? a2 : (op == top_disable ? ta_diffuse : a1)));
    }
  };
  if (combinekey != glcombine) {
    combine(GL_COMBINE_RGB, GL_SRC0_RGB, GL_SRC1_RGB, st[tss_colorop], st[tss_colorarg1], st[tss_colorarg2]);
    combine(GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA, st[tss_alphaop], st[tss_alphaarg1], st[tss_alphaarg2]);
    glcombine = combinekey;
  }
  // The sampler's filters. Triangles that shrink nothing read only level 0
  // (GL then filters with the magnification filter), so the smaller levels
  // are brought up to date only for a batch that shrinks the texture; and a
  // batch of texel copies reads one texel per pixel whatever the filter.
  bool linear = samplerstates[samp_minfilter] == texf_linear;
  std::uint32_t mip = tex->levels > 1 ? samplerstates[samp_mipfilter] : texf_none;
  int mag = samplerstates[samp_magfilter] == texf_linear ? GL_LINEAR : GL_NEAREST;
  if (indexed && indices) {
    // Starting values for measure, which resets the three flags itself; du and dv matter only when
    // onemove holds with a copy found.
    bool minifies = true, copies = false, onemove = false;
    double du = 0, dv = 0;
    measure(tex, first, count, basevertex, minifies, copies, onemove, du, dv);
    if (!minifies) mip = texf_none;
    if (copies) {
      mip = texf_none;
      linear = false;
      mag = GL_NEAREST;
    }
    // Texels of a transparent clear colour fail the alpha test whatever the
    // diffuse colour, so a copy of such a target touches only the pixels of
    // the part drawn into it.
    const bool alphafromtexture =
        (st[tss_alphaop] == top_modulate && (st[tss_alphaarg1] == ta_texture || st[tss_alphaarg2] == ta_texture)) ||
        (st[tss_alphaop] == top_selectarg1 && st[tss_alphaarg1] == ta_texture);
    // With a reference of at least 1, an alpha of 0 fails both tests: neither 0 >= 1 nor 0 > 1
    // holds.
    const bool dropszero = rs[rs_alphatestenable] && (rs[rs_alpharef] & 0xFF) >= 1 &&
                           (rs[rs_alphafunc] == cmp_greaterequal || rs[rs_alphafunc] == cmp_greater);
    // The drawn rectangle is in texels and moves to the screen by the offset: with du 6, a left
    // edge at texel 20 lands on pixel 14. A shared offset is required, as one rectangle could not
    // serve several.
    if (copies && onemove && tex->cleanoutside && (tex->clearcolor >> 24) == 0 && alphafromtexture && dropszero)
      setscissor(rect{tex->drawn.left - static_cast<int>(du), tex->drawn.top - static_cast<int>(dv),
                       tex->drawn.right - static_cast<int>(du), tex->drawn.bottom - static_cast<int>(dv)});
  }
  // Comes after the mip choice, so a batch that needs level 0 alone asks for no smaller levels.
  tex->usemips(mip != texf_none);
  int min = mip == texf_none    ? (linear ? GL_LINEAR : GL_NEAREST)
            : mip == texf_point ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                               : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
  // GL keeps filters with the texture object, so the last values sent are remembered per texture
  // and not per device.
  if (tex->glmin != min) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    tex->glmin = min;
  }
  if (tex->glmag != mag) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    tex->glmag = mag;
  }
}

void Tdevice::draw(primitive type, std::uint32_t first, std::uint32_t count, bool indexed, int basevertex) {
  // The vertex layout ends with u and v at bytes 20 to 27, so a stride under 28 cannot hold it.
  // Such draws, and draws on a lost device, are dropped without an error.
  if (lost || !stream || !stream->name || stride < 28 || !makecurrent() || !target) return;
  applytarget();
  applystates(type == prim_triangles || textures[0], first, count, indexed, basevertex);
  recorddrawn(type, first, count, indexed, basevertex);
  // The pointer calls below take their data from the buffer bound here, so the binding comes
  // first.
  if (glvertexbuffer != stream->name) {
    glBindBuffer(GL_ARRAY_BUFFER, stream->name);
    glvertexbuffer = stream->name;
  }
  // x, y, z, rhw; the colour's bytes are B, G, R, A; u, v.
  const auto offset = [&](std::size_t o) {
    // The base vertex moves the start of the arrays, so indices stay as they are. With base 10 and
    // stride 28 the colour starts at byte 296.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(basevertex) * stride + o);
  };
  // Only x and y are passed on: positions are already in pixels, and z and rhw do not affect the
  // drawing.
  glVertexPointer(2, GL_FLOAT, static_cast<GLsizei>(stride), offset(0));
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), offset(16));
  glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(stride), offset(20));
  GLenum mode = type == prim_points ? GL_POINTS : type == prim_lines ? GL_LINES : GL_TRIANGLES;
  if (!indexed) {
    GLsizei n = static_cast<GLsizei>(count * (type == prim_points ? 1 : type == prim_lines ? 2 : 3));
    glDrawArrays(mode, static_cast<GLint>(first), n);
    return;
  }
  if (!indices || !indices->name) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
  // Indices are 16 bits wide, so the byte offset is twice the first index.
  glDrawElements(mode, static_cast<GLsizei>(count * 3), GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * 2));
}

hresult Tdevice::drawprimitive(primitive Type, std::uint32_t StartVertex, std::uint32_t Count) {
  // Drawing outside a scene or with another primitive type is refused. Otherwise the caller gets
  // s_ok even if draw drops the call.
  if (!inscene || (Type != prim_points && Type != prim_lines && Type != prim_triangles)) return error_invalidcall;
  draw(Type, StartVertex, Count, false, 0);
  return s_ok;
}

hresult Tdevice::drawindexedprimitive(primitive Type, int BaseVertex, std::uint32_t, std::uint32_t,
                                      std::uint32_t StartIndex, std::uint32_t Count) {
  // Indexed drawing takes triangles alone, which measure and recorddrawn rely on when they read
  // three indices per primitive.
  if (!inscene || Type != prim_triangles) return error_invalidcall;
  draw(Type, StartIndex, Count, true, BaseVertex);
  return s_ok;
}

// Reads a surface, or the current target when none is given, into Dest as 32-bit pixels with the
// top row first. Dest must have room for width times height values.
bool Tdevice::readsurface(Tsurface* Surface, std::uint32_t* Dest) {
  Tsurface* s = Surface ? Surface : target.get();
  if (!s || !Dest || !makecurrent()) return false;
  Tref<Tsurface> saved = target;
  // adopt takes over a reference, so one is added first; the caller's own reference stays
  // untouched when the target is put back.
  s->addref();
  target = Tref<Tsurface>::adopt(s);
  viewport keep = currentviewport;
  applytarget();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(s->w), static_cast<GLsizei>(s->h), GL_BGRA, GL_UNSIGNED_BYTE, Dest);
  // Swaps rows from both ends towards the middle; with an odd height the middle row stays. Texture
  // targets are drawn unflipped and already start at the top.
  if (!s->owner) {  // the window's rows run from the bottom
    std::vector<std::uint32_t> row(s->w);
    for (std::uint32_t y = 0; y < s->h / 2; ++y) {
      std::uint32_t* a = Dest + static_cast<std::size_t>(y) * s->w;
      std::uint32_t* b = Dest + static_cast<std::size_t>(s->h - 1 - y) * s->w;
      std::swap_ranges(a, a + s->w, b);
    }
  }
  target = saved;
  currentviewport = keep;
  // GL still has the surface just read bound, so the next draw must bind the restored target
  // again.
  boundfbo = ~0u;
  return glGetError() == GL_NO_ERROR;
}

void Tdevice::wait() {
  // Blocks until GL has carried out the commands given so far; without a current context there is
  // nothing to wait for.
  if (makecurrent()) glFinish();
}

}  // namespace vm::d9

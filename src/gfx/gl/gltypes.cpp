// Texture, framebuffer and version helpers shared by the provider's textures,
// render targets and device; every result comes from glGetError and the names.
#include "gfx/gl/gl_local.h"

namespace vm {

// Holds the state the GL units share and the small steps from which textures and framebuffers are
// built. The steps pass their object on through GL's current binding: glcreatetexture leaves the
// new texture bound for gluploadlevel0, and glcreateframebuffer leaves its framebuffer bound for
// glcreatedepthbuffer, so their order matters and the caller unbinds at the end. Steps that check
// for failure first drain old errors, then ask glGetError.
TGLBinding glbinding;
TGLSettings glsettings;
bool glrendertargetflag = false;
TGLDrawnBounds gldrawn;
// Set by a target's BeginDrawTo and cleared by its EndDrawTo, or when its GL objects are
// destroyed; it owns nothing.
TGLRenderTargetTexture* gldrawtarget = nullptr;

// The count bounds the loop in case glGetError never reports a clear state.
void gldrainerrors() {
  // Errors are sticky: one left by an earlier call must not fail the next check.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

int glversioncode(int major, int minor) {
  // The highest of the known versions 1.1 .. 4.3 that the context reaches.
  static const int known[] = {0x110, 0x120, 0x130, 0x140, 0x150, 0x200, 0x210, 0x300,
                              0x310, 0x320, 0x330, 0x400, 0x410, 0x420, 0x430};
  // Major and minor become hex digits, so versions compare as plain numbers: 2.1 is 0x210. 4.6
  // gives 0x460 and settles on 0x430; 1.0 reaches no known entry and stays 0x100.
  int have = (major << 8) | (minor << 4);
  int code = 0x100;
  for (int v : known)
    if (v <= have) code = v;
  return code;
}

bool glloadbinding() {
  if (!SDL_GL_GetCurrentContext()) return false;
  int version = epoxy_gl_version();  // 45 for 4.5
  glbinding.versioncode = glversioncode(version / 10, version % 10);
  glbinding.fbo = epoxy_has_gl_extension("GL_EXT_framebuffer_object");
  // Swap control is present when the window system accepts an interval.
  glbinding.swapcontrol = SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
  glbinding.loaded = true;
  gldrainerrors();
  return true;
}

GLuint glcreatetexture(bool mipmapping) {
  gldrainerrors();
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  if (glbinding.versioncode < 0x140) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Mipmaps made on demand: no automatic chain at every upload, and no
    // mipmapping filter yet, so that the driver allocates level 0 alone
    // until a chain is first made.
    bool now = mipmapping && !glsettings.lazymipmaps;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, now ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, now ? 1 : 0);
  }
  if (glGetError() != GL_NO_ERROR || name == 0) {
    if (name) glDeleteTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 0;
  }
  return name;
}

bool gluploadlevel0(int width, int height, const void* pixels) {
  if (width < 1 || height < 1) return false;
  gldrainerrors();
  // Null pixels reserve the storage and leave its contents undefined. The call acts on the bound
  // texture, as no name is passed.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

// Writes into storage that gluploadlevel0 has already made, so width and height must not exceed
// the size given there. The texture stays bound afterwards, ready for glmipsafterchange.
bool glupdatetexture(GLuint name, int width, int height, const void* pixels) {
  gldrainerrors();
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

void glregeneratemipmaps() {
  // glGenerateMipmapEXT comes with the framebuffer extension and cannot be called without it.
  if (!glbinding.fbo) return;
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glGenerateMipmapEXT(GL_TEXTURE_2D);
}

// The eager branch works on the bound texture, so the caller binds it first; the lazy branch only
// sets the flag and touches no GL state.
void glmipsafterchange(bool mipmapping, bool& stale) {
  if (!mipmapping) return;
  if (glsettings.lazymipmaps)
    stale = true;
  else
    glregeneratemipmaps();
}

void glmipsnow(GLuint name, bool mipmapping, bool& stale) {
  if (!mipmapping) return;
  glBindTexture(GL_TEXTURE_2D, name);
  glregeneratemipmaps();
  stale = false;
}

void glunbindtexture() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void gldeletetexture(GLuint& name) {
  glunbindtexture();
  if (name) glDeleteTextures(1, &name);
  // With the name at zero, a second call deletes nothing.
  name = 0;
}

bool glcreateframebuffer(GLuint texture, GLuint& framebuffer) {
  gldrainerrors();
  // On failure a generated name stays in framebuffer, and the target deletes it in
  // DestroyApiTexture.
  glGenFramebuffersEXT(1, &framebuffer);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  if (glGetError() != GL_NO_ERROR || framebuffer == 0) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return false;
  }
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  return true;
}

bool glcreatedepthbuffer(int width, int height, GLuint& renderbuffer) {
  gldrainerrors();
  glGenRenderbuffersEXT(1, &renderbuffer);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, width, height);
  glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  if (glGetError() != GL_NO_ERROR || renderbuffer == 0) return false;
  // Attaches to the framebuffer bound at this moment, hence the call straight after
  // glcreateframebuffer.
  glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderbuffer);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace vm

// The canvas's two GLSL 1.10 programs: solid colour and texture times colour;
// both drop fragments whose alpha is below 1/256.
#include "gfx/gl/gl_local.h"

namespace vm {

const char* const glvertexshadertext =
    "#version 110\n"
    "attribute vec2 InpVertex;\n"
    "attribute vec2 InpTexCoord;\n"
    "attribute vec4 InpColor;\n"
    "varying vec4 VarCol;\n"
    "varying vec2 VarTex;\n"
    "void main()\n"
    "{\n"
    "  gl_Position = vec4(InpVertex, 0.0, 1.0);\n"
    "  VarCol = InpColor;\n"
    "  VarTex = InpTexCoord;\n"
    "}\n";

const char* const glsolidshadertext =
    "#version 110\n"
    "varying vec4 VarCol;\n"
    "void main()\n"
    "{\n"
    "  if (VarCol.a < 0.00390625) discard;\n"
    "  gl_FragColor = VarCol;\n"
    "}\n";

const char* const gltexturedshadertext =
    "#version 110\n"
    "uniform sampler2D SourceTex;\n"
    "varying vec4 VarCol;\n"
    "varying vec2 VarTex;\n"
    "void main()\n"
    "{\n"
    "  vec4 c = texture2D(SourceTex, VarTex) * VarCol;\n"
    "  if (c.a < 0.00390625) discard;\n"
    "  gl_FragColor = c;\n"
    "}\n";

GLuint glcompileshader(GLenum kind, const char* text) {
  GLuint shader = glCreateShader(kind);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 1) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint gllinkprogram(GLuint vertex, GLuint fragment) {
  GLuint program = glCreateProgram();
  if (program == 0) return 0;
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  // Both programs take their attributes at the same places, so that the
  // vertex layout set up for one serves the other.
  glBindAttribLocation(program, glattribvertex, "InpVertex");
  glBindAttribLocation(program, glattribtexcoord, "InpTexCoord");
  glBindAttribLocation(program, glattribcolor, "InpColor");
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 1) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace vm

// The vertex colour; nearly transparent fragments are dropped.
#version 450
layout(location = 0) in vec4 color;
layout(location = 1) in vec2 texcoord;
layout(location = 0) out vec4 result;
void main() {
  if (color.a <= 0.00390625) discard;
  result = color;
}

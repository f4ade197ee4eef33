// The canvas's vertex shader: the position is already normalised.
#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec4 outcolor;
layout(location = 1) out vec2 outtexcoord;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  gl_PointSize = 1.0;  // points are one pixel
  outcolor = color;
  outtexcoord = texcoord;
}

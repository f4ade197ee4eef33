// The texel times the vertex colour; nearly transparent products are dropped.
#version 450
layout(set = 0, binding = 0) uniform texture2D sourcetexture;
layout(set = 0, binding = 1) uniform sampler sourcesampler;
layout(location = 0) in vec4 color;
layout(location = 1) in vec2 texcoord;
layout(location = 0) out vec4 result;
void main() {
  vec4 product = texture(sampler2D(sourcetexture, sourcesampler), texcoord) * color;
  if (product.a <= 0.00390625) discard;
  result = product;
}

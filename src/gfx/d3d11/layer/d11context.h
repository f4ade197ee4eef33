// The immediate context's making (its class lives in d11context.cpp).
#pragma once

#include "gfx/d3d11/layer/d11_local.h"

namespace vm::d11 {

ref<Tcontext> makecontext(const std::shared_ptr<Tvk>& vk);

}  // namespace vm::d11

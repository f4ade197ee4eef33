// Shader effects (input layout, vertex and pixel shader) with their named
// constant buffers and buffer variables.
#include <algorithm>
#include <cstring>

#include "gfx/d3d11/d3d11_local.h"
#include "core/convert.h"

namespace vm {

// ---- variables ------------------------------------------------------------------------------
namespace {

// Names are unique in both lists (a second declaration updates the first, a
// second buffer of a name is refused), so the order by name is the whole order.
template <class T, class NameOf>
void sortbyname(std::vector<T>& items, NameOf nameof) {
  // The callers pass the same nameof to searchbyname right after sorting, so the sort and the
  // search must go on using one key and one ordering.
  std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return lessic(nameof(a), nameof(b)); });
}

}  // namespace

// Scans linearly because the list may be unsorted at this point. An update in place keeps the
// name, and so the order; only an append marks the list for sorting.
void TDX11BufferVariables::Declare(const std::string& Name, int ByteAddress, int SizeInBytes) {
  for (auto& v : Data)
    if (sameic(v.VariableName, Name)) {
      v.ByteAddress = ByteAddress;
      v.SizeInBytes = SizeInBytes;
      return;
    }
  Data.push_back({Name, ByteAddress, SizeInBytes});
  DataDirty = true;
}

// Sorts on the first lookup after an append, so a run of declarations costs one sort. The pointer
// returned goes into the vector: a later Declare can move the storage, and the next sort can put
// another variable there.
const TDX11BufferVariable* TDX11BufferVariables::Find(const std::string& Name) {
  auto nameof = [](const TDX11BufferVariable& v) -> const std::string& { return v.VariableName; };
  if (DataDirty) {
    sortbyname(Data, nameof);
    DataDirty = false;
  }
  const int i = searchbyname(Data, Name, nameof);
  return i < 0 ? nullptr : &Data[static_cast<std::size_t>(i)];
}

// ---- constant buffers ------------------------------------------------------------------------
TDX11ConstantBuffer::TDX11ConstantBuffer(std::string AName) : FName(std::move(AName)) {}

// The size must be set beforehand, and a second call without Finalize in between returns false.
// The buffer is dynamic and writable by the CPU because Update maps it with discard.
bool TDX11ConstantBuffer::Initialize() {
  auto& s = dx11();
  if (FInitialized || !s.device || FBufferSize <= 0) return false;
  d11::bufferdesc d;
  d.bytewidth = static_cast<std::uint32_t>(FBufferSize);
  d.use = d11::usage_dynamic;
  d.bindflags = d11::bind_constantbuffer;
  d.cpuaccess = d11::cpuaccess_write;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createbuffer(d, FVideoBuffer))) return false;
  // Sized only once the video buffer exists: after a failed creation the copy stays empty, and
  // SetBytes then refuses every value through its bounds check. A fresh copy holds zeros, so
  // variables never set reach the shader as 0.
  FSystemBuffer.assign(static_cast<std::size_t>(FBufferSize), 0);
  FInitialized = true;
  return true;
}

void TDX11ConstantBuffer::Finalize() {
  FVideoBuffer = nullptr;
  FSystemBuffer.clear();
  FInitialized = false;
}

// Writes into the CPU copy only; the shader sees the value after the next Update. SubIndex counts
// elements of Size bytes packed without padding: for a variable at byte 32 with 16 bytes, SetFloat
// with SubIndex 2 gives offset 8 and writes bytes 40 to 43.
bool TDX11ConstantBuffer::SetBytes(const std::string& Name, const void* Bytes, int Size, int SubIndex) {
  const TDX11BufferVariable* v = FVariables.Find(Name);
  if (!v || SubIndex < 0) return false;
  // Widened before multiplying, so that a large SubIndex cannot overflow int and slip past the
  // range checks.
  const long long offset = static_cast<long long>(SubIndex) * Size;
  if (offset >= v->SizeInBytes) return false;
  // A value longer than the rest of the variable is cut, not refused: SetVector4 on a 12-byte
  // variable stores x, y and z, drops w and still returns true.
  const long long count = std::min<long long>(Size, v->SizeInBytes - offset);
  const long long at = v->ByteAddress + offset;
  // Never past the CPU copy, whatever the declaration says.
  if (at < 0 || at + count > static_cast<long long>(FSystemBuffer.size())) return false;
  std::memcpy(FSystemBuffer.data() + at, Bytes, static_cast<std::size_t>(count));
  return true;
}

bool TDX11ConstantBuffer::SetInt(const std::string& Name, std::int32_t Value, int SubIndex) {
  return SetBytes(Name, &Value, 4, SubIndex);
}
bool TDX11ConstantBuffer::SetUInt(const std::string& Name, std::uint32_t Value, int SubIndex) {
  return SetBytes(Name, &Value, 4, SubIndex);
}
bool TDX11ConstantBuffer::SetFloat(const std::string& Name, float Value, int SubIndex) {
  return SetBytes(Name, &Value, 4, SubIndex);
}
bool TDX11ConstantBuffer::SetPoint2(const std::string& Name, const TPoint2& Value, int SubIndex) {
  const float v[2] = {Value.x, Value.y};
  return SetBytes(Name, v, 8, SubIndex);
}
bool TDX11ConstantBuffer::SetVector3(const std::string& Name, const TVector3& Value, int SubIndex) {
  const float v[3] = {Value.x, Value.y, Value.z};
  return SetBytes(Name, v, 12, SubIndex);
}
bool TDX11ConstantBuffer::SetVector4(const std::string& Name, const TVector4& Value, int SubIndex) {
  const float v[4] = {Value.x, Value.y, Value.z, Value.w};
  return SetBytes(Name, v, 16, SubIndex);
}
bool TDX11ConstantBuffer::SetMatrix4(const std::string& Name, const TMatrix4& Value, int SubIndex) {
  float v[16];
  // Element [r][c] lands at index c * 4 + r, so Data[3][0] goes to v[3] and Data[0][3] to v[12].
  // SubIndex steps by whole matrices of 64 bytes.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v[c * 4 + r] = Value.Data[r][c];  // transposed
  return SetBytes(Name, v, 64, SubIndex);
}

// Mapping with discard gives up the old contents of the buffer, so the whole CPU copy is written
// each time, even if a single variable changed.
bool TDX11ConstantBuffer::Update() {
  auto& s = dx11();
  if (!FInitialized || !s.context) return false;
  d11::mappedsubresource m;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.context->map(FVideoBuffer, d11::map_writediscard, m))) return false;
  std::memcpy(m.data, FSystemBuffer.data(), FSystemBuffer.size());
  s.context->unmap(FVideoBuffer);
  return true;
}

// Puts the buffer into slot FConstantIndex of the one stage its type names. Any other type returns
// false, which also stops UpdateBindAllBuffers.
bool TDX11ConstantBuffer::Bind() {
  auto& s = dx11();
  if (!FInitialized || !s.context) return false;
  Tdx11fpu fpu;
  if (FBufferType == cbtVertex) {
    s.context->vssetconstantbuffers(static_cast<std::uint32_t>(FConstantIndex), FVideoBuffer);
    return true;
  }
  if (FBufferType == cbtPixel) {
    s.context->pssetconstantbuffers(static_cast<std::uint32_t>(FConstantIndex), FVideoBuffer);
    return true;
  }
  return false;
}

// ---- shader effects ---------------------------------------------------------------------------
bool TDX11ShaderEffect::SetVertexLayout(const d11::inputelementdesc* Content, int ElementCount) {
  if (FInitialized || !Content || ElementCount <= 0) return false;
  // Copies the elements, but each semantic is a bare pointer: the strings must still exist when
  // Initialize passes the layout to the device.
  VertexLayoutDesc.assign(Content, Content + ElementCount);
  return true;
}

// Keeps copies, so the caller may free its code afterwards. A null or empty code clears the stored
// one, and Initialize then refuses. Shaders already created are not touched; new code takes effect
// at the next Initialize after Finalize.
void TDX11ShaderEffect::SetShaderCodes(const void* VertexCode, std::size_t VertexLength, const void* PixelCode,
                                       std::size_t PixelLength) {
  auto copy = [](std::vector<std::uint8_t>& to, const void* code, std::size_t length) {
    if (!code || length == 0) {
      to.clear();
      return;
    }
    to.assign(static_cast<const std::uint8_t*>(code), static_cast<const std::uint8_t*>(code) + length);
  };
  copy(BinaryVS, VertexCode, VertexLength);
  copy(BinaryPS, PixelCode, PixelLength);
}

bool TDX11ShaderEffect::Initialize() {
  auto& s = dx11();
  if (FInitialized || VertexLayoutDesc.empty() || BinaryVS.empty() || BinaryPS.empty() || !s.device) return false;
  Tdx11fpu fpu;
  // The input layout is created against the vertex shader's code, so it gets the same bytes. The
  // chain stops at the first failure, and the block below releases whatever was made before it, so
  // that the effect is either complete or empty.
  if (!d11::succeeded(s.device->createvertexshader(BinaryVS.data(), BinaryVS.size(), FVertexShader)) ||
      !d11::succeeded(s.device->createinputlayout(VertexLayoutDesc.data(),
                                                  static_cast<std::uint32_t>(VertexLayoutDesc.size()), BinaryVS.data(),
                                                  BinaryVS.size(), FInputLayout)) ||
      !d11::succeeded(s.device->createpixelshader(BinaryPS.data(), BinaryPS.size(), FPixelShader))) {
    FPixelShader = nullptr;
    FInputLayout = nullptr;
    FVertexShader = nullptr;
    return false;
  }
  FInitialized = true;
  return true;
}

// Keeps the layout description, both shader codes and the constant buffers, so Initialize can
// build the shaders again without their being set anew.
void TDX11ShaderEffect::Finalize() {
  FPixelShader = nullptr;
  FInputLayout = nullptr;
  FVertexShader = nullptr;
  FInitialized = false;
}

// Sets the layout and the two shaders only; the constants need their own call to
// UpdateBindAllBuffers.
bool TDX11ShaderEffect::Activate() {
  auto& s = dx11();
  if (!FInitialized || !s.context) return false;
  Tdx11fpu fpu;
  s.context->iasetinputlayout(FInputLayout);
  s.context->vssetshader(FVertexShader);
  s.context->pssetshader(FPixelShader);
  return true;
}

// Works without checking FInitialized, so it can still unbind after Finalize. Constant buffers
// stay bound to their slots.
void TDX11ShaderEffect::Deactivate() {
  auto& s = dx11();
  if (!s.context) return;
  Tdx11fpu fpu;
  s.context->pssetshader(nullptr);
  s.context->vssetshader(nullptr);
  s.context->iasetinputlayout(nullptr);
}

// The effect owns the buffer and the caller gets a plain pointer. It stays valid while the list
// grows or is sorted, because the vector moves the unique_ptrs and not the buffers. An empty or
// taken name, a size of 0 or less, or a missing device gives nullptr.
TDX11ConstantBuffer* TDX11ShaderEffect::AddConstantBuffer(const std::string& Name, TDX11ConstantBufferType BufferType,
                                                          int ConstantIndex, int BufferSize) {
  if (Name.empty() || ConstantBuffer(Name)) return nullptr;
  auto buffer = std::make_unique<TDX11ConstantBuffer>(Name);
  buffer->SetBufferType(BufferType);
  buffer->SetConstantIndex(ConstantIndex);
  buffer->SetBufferSize(BufferSize);
  // Runs after the setters because it needs the size; a buffer that fails here is destroyed and
  // never enters the list.
  if (!buffer->Initialize()) return nullptr;
  ConstantBuffers.push_back(std::move(buffer));
  ConstantBuffersDirty = true;
  return ConstantBuffers.back().get();
}

TDX11ConstantBuffer* TDX11ShaderEffect::ConstantBuffer(const std::string& Name) {
  auto nameof = [](const std::unique_ptr<TDX11ConstantBuffer>& b) -> const std::string& { return b->Name(); };
  if (ConstantBuffersDirty) {
    sortbyname(ConstantBuffers, nameof);
    ConstantBuffersDirty = false;
  }
  const int i = searchbyname(ConstantBuffers, Name, nameof);
  return i < 0 ? nullptr : ConstantBuffers[static_cast<std::size_t>(i)].get();
}

// Uploads and binds every initialized buffer, changed or not. The first failure ends the loop, so
// the buffers after it keep their earlier contents and bindings.
bool TDX11ShaderEffect::UpdateBindAllBuffers() {
  for (auto& b : ConstantBuffers) {
    if (!b->Initialized()) continue;
    if (!b->Update() || !b->Bind()) return false;
  }
  return true;
}

}  // namespace vm

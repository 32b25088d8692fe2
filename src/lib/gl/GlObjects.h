#pragma once
// Owning names of OpenGL objects: each deletes its object in its destructor (the context that made
// it must be current then). Every Make* counts the object, so a benchmark can tell that a steady
// frame makes none.

#include <cstdint>
#include <string>
#include <utility>

#include "lib/gl/Gl.h"

namespace zgl {

// Objects made through the Make* functions since the process started.
uint64_t ObjectsCreated();

template <typename Deleter>
class Name {
 public:
  Name() = default;
  explicit Name(GLuint id) noexcept : id_(id) {}
  ~Name() { reset(); }
  Name(const Name&) = delete;
  Name& operator=(const Name&) = delete;
  Name(Name&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Name& operator=(Name&& other) noexcept {
    if (this != &other) reset(std::exchange(other.id_, 0));
    return *this;
  }

  GLuint get() const noexcept { return id_; }
  explicit operator bool() const noexcept { return id_ != 0; }
  void reset(GLuint id = 0) noexcept {
    if (id_ != 0) Deleter{}(id_);
    id_ = id;
  }

 private:
  GLuint id_ = 0;
};

struct TextureDeleter {
  void operator()(GLuint id) const noexcept { glDeleteTextures(1, &id); }
};
struct BufferDeleter {
  void operator()(GLuint id) const noexcept { glDeleteBuffers(1, &id); }
};
struct FramebufferDeleter {
  void operator()(GLuint id) const noexcept { glDeleteFramebuffers(1, &id); }
};
struct VertexArrayDeleter {
  void operator()(GLuint id) const noexcept { glDeleteVertexArrays(1, &id); }
};
struct SamplerDeleter {
  void operator()(GLuint id) const noexcept { glDeleteSamplers(1, &id); }
};
struct ProgramDeleter {
  void operator()(GLuint id) const noexcept { glDeleteProgram(id); }
};
struct ShaderDeleter {
  void operator()(GLuint id) const noexcept { glDeleteShader(id); }
};

using Texture = Name<TextureDeleter>;
using Buffer = Name<BufferDeleter>;
using Framebuffer = Name<FramebufferDeleter>;
using VertexArray = Name<VertexArrayDeleter>;
using Sampler = Name<SamplerDeleter>;
using Program = Name<ProgramDeleter>;
using Shader = Name<ShaderDeleter>;

Texture MakeTexture(GLenum target);
Buffer MakeBuffer();
Framebuffer MakeFramebuffer();
VertexArray MakeVertexArray();
Sampler MakeSampler();
Program MakeProgram();
Shader MakeShader(GLenum type);

// Compiles GLSL source into a shader; null with the info log in *log on failure.
Shader CompileShader(GLenum type, const char* source, std::string* log);
// Links the shaders into a program; null with the info log in *log on failure.
Program LinkProgram(const Shader& vertex, const Shader& fragment, std::string* log);

}  // namespace zgl

/*
 * Creates OpenGL objects and returns each in its handle type, adding every non-zero id to one
 * process-wide tally. CompileShader and LinkProgram build on the Make functions: they return the
 * finished object, or an empty handle with the driver's message in log when the caller passed one.
 * A context must be current on the calling thread.
 */
#include "lib/gl/GlObjects.h"

#include <atomic>
#include <string>

namespace zgl {
namespace {

// Only ever grows, so it tells how many objects were created, not how many exist now. Relaxed
// order is enough because no other data depends on it.
std::atomic<uint64_t> g_created{0};

void Count(GLuint id) {
  if (id != 0) g_created.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

uint64_t ObjectsCreated() { return g_created.load(std::memory_order_relaxed); }

Texture MakeTexture(GLenum target) {
  GLuint id = 0;
  // The glCreate calls initialise the object at once, so nothing has to be bound and the current
  // bindings stay as they were.
  glCreateTextures(target, 1, &id);
  Count(id);
  return Texture(id);
}

Buffer MakeBuffer() {
  GLuint id = 0;
  glCreateBuffers(1, &id);
  Count(id);
  return Buffer(id);
}

Framebuffer MakeFramebuffer() {
  GLuint id = 0;
  glCreateFramebuffers(1, &id);
  Count(id);
  return Framebuffer(id);
}

VertexArray MakeVertexArray() {
  GLuint id = 0;
  glCreateVertexArrays(1, &id);
  Count(id);
  return VertexArray(id);
}

Sampler MakeSampler() {
  GLuint id = 0;
  glCreateSamplers(1, &id);
  Count(id);
  return Sampler(id);
}

Program MakeProgram() {
  const GLuint id = glCreateProgram();
  Count(id);
  return Program(id);
}

Shader MakeShader(GLenum type) {
  const GLuint id = glCreateShader(type);
  Count(id);
  return Shader(id);
}

Shader CompileShader(GLenum type, const char* source, std::string* log) {
  Shader shader = MakeShader(type);
  if (!shader) {
    if (log) *log = "glCreateShader failed";
    return Shader();
  }
  glShaderSource(shader.get(), 1, &source, nullptr);
  glCompileShader(shader.get());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
  // On success log is left untouched, so callers must go by the handle and not by the text.
  if (ok == GL_TRUE) return shader;
  if (log) {
    GLint length = 0;
    glGetShaderiv(shader.get(), GL_INFO_LOG_LENGTH, &length);
    // GL's length includes the closing null, so the loop below trims it along with line ends: a
    // reported length of 5 for "bad" and a newline leaves "bad".
    log->assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) glGetShaderInfoLog(shader.get(), length, nullptr, log->data());
    while (!log->empty() && (log->back() == '\0' || log->back() == '\n')) log->pop_back();
  }
  return Shader();
}

Program LinkProgram(const Shader& vertex, const Shader& fragment, std::string* log) {
  Program program = MakeProgram();
  if (!program || !vertex || !fragment) {
    if (log) *log = "glCreateProgram failed";
    return Program();
  }
  glAttachShader(program.get(), vertex.get());
  glAttachShader(program.get(), fragment.get());
  glLinkProgram(program.get());
  // The linked program keeps its executable without the shaders. While attached, a deleted shader
  // would live on until the program released it.
  glDetachShader(program.get(), vertex.get());
  glDetachShader(program.get(), fragment.get());
  GLint ok = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  if (log) {
    GLint length = 0;
    glGetProgramiv(program.get(), GL_INFO_LOG_LENGTH, &length);
    log->assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) glGetProgramInfoLog(program.get(), length, nullptr, log->data());
    while (!log->empty() && (log->back() == '\0' || log->back() == '\n')) log->pop_back();
  }
  return Program();
}

}  // namespace zgl

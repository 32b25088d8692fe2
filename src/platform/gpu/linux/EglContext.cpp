// GlContext on EGL's surfaceless platform: a configless OpenGL 4.5 core context that is made
// current without a surface.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fmt/format.h>

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "lib/gl/Gl.h"
#include "platform/gpu/GlContext.h"
#include "platform/sys/System.h"

namespace zgpu {
namespace {

constexpr EGLint kGlMajor = 4;
constexpr EGLint kGlMinor = 5;
// llvmpipe bins every frame into 64 KiB heap blocks that it frees when the frame is done; with
// glibc's default trim threshold (128 KiB) the heap top goes back to the system after each frame
// and every page faults in again on the next. Each heap keeps this much at its top instead (a
// thread that freed a huge amount gives it back with zsys::ReleaseThreadHeapTop).
constexpr int kHeapTopKeepBytes = 64 * 1024 * 1024;

// The surfaceless display, initialised once and kept for the process.
struct SurfacelessDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

const SurfacelessDisplay& Display() {
  static SurfacelessDisplay d = [] {
    SurfacelessDisplay out;
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string exts = clientExts ? clientExts : "";
    if (exts.find("EGL_MESA_platform_surfaceless") == std::string::npos) {
      out.error = "EGL has no surfaceless platform";
      return out;
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      out.error = "eglGetPlatformDisplayEXT missing";
      return out;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      out.error = fmt::format("eglInitialize failed 0x{:04X}", eglGetError());
      return out;
    }
    out.display = display;
    zsys::KeepFreedHeapTop(kHeapTopKeepBytes);
    return out;
  }();
  return d;
}

class EglContext;

// The context this thread made current through a GlContext; nothing else here makes one current.
thread_local const EglContext* tCurrent = nullptr;

class EglContext final : public GlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglContext() override {
    if (eglGetCurrentContext() == context_) ReleaseCurrent();
    eglDestroyContext(display_, context_);
  }

  bool MakeCurrent() override {
    const bool made =
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    tCurrent = made ? this : nullptr;
    return made;
  }
  void ReleaseCurrent() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrent = nullptr;
  }
  // Asked before every frame: answered from what this thread made current, without a call into
  // EGL's dispatch.
  bool IsCurrent() const override { return tCurrent == this; }
  const std::string& Renderer() const override { return renderer_; }
  const std::string& Version() const override { return version_; }

  void ReadStrings() {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    renderer_ = r ? r : "";
    version_ = v ? v : "";
  }

 private:
  EGLDisplay display_;
  EGLContext context_;
  std::string renderer_;
  std::string version_;
};

// Whether Mesa will draw in software: asked for, or no GPU render node to open (the surfaceless
// platform falls back to the software rasteriser then).
bool SoftwareRendererExpected(const std::string& driFolder) {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string(forced) != "0") return true;
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (gallium && (std::string(gallium) == "llvmpipe" || std::string(gallium) == "softpipe"))
    return true;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(driFolder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return false;
  }
  return true;
}

// Mesa sizes its shader cache index with ftruncate and writes it through a memory map: on a disk
// without room for it the first write through the map ends the process with SIGBUS. The cache is
// turned off while its disk is that full; the user's own setting of the switch stands.
void TurnShaderCacheOffOnAFullDisk(uint64_t roomBytes) {
  if (std::getenv("MESA_SHADER_CACHE_DISABLE") || std::getenv("MESA_GLSL_CACHE_DISABLE")) return;
  std::filesystem::path folder = ShaderCacheBaseFolder();
  if (folder.empty()) return;
  std::error_code ec;
  while (!std::filesystem::exists(folder, ec) && folder.has_relative_path())
    folder = folder.parent_path();
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return;
  const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (free < roomBytes) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace

std::string ShaderCacheBaseFolder() {
  for (const char* name : {"MESA_SHADER_CACHE_DIR", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.cache" : std::string();
}

bool GlContext::PrepareEnvironment(const std::string& driFolder, uint64_t cacheRoomBytes) {
  TurnShaderCacheOffOnAFullDisk(cacheRoomBytes);
  if (!SoftwareRendererExpected(driFolder)) return false;
  setenv("LP_NUM_THREADS", std::to_string(kSoftwareRasterThreads).c_str(), 0);
  return true;
}

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  static std::mutex bindLock;  // eglBindAPI is per thread, the display is shared
  const SurfacelessDisplay& d = Display();
  if (d.display == EGL_NO_DISPLAY) {
    if (error) *error = d.error;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(bindLock);
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = fmt::format("eglBindAPI failed 0x{:04X}", eglGetError());
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               kGlMajor,
                               EGL_CONTEXT_MINOR_VERSION,
                               kGlMinor,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(d.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    if (error) *error = fmt::format("eglCreateContext failed 0x{:04X}", eglGetError());
    return nullptr;
  }
  auto out = std::make_unique<EglContext>(d.display, context);
  if (!out->MakeCurrent()) {
    if (error) *error = fmt::format("eglMakeCurrent failed 0x{:04X}", eglGetError());
    return nullptr;
  }
  out->ReadStrings();
  return out;
}

}  // namespace zgpu

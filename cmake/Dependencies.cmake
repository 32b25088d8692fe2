# Imported targets for the C libraries, found through pkg-config. Each is created once here so every
# area links the same names (PkgConfig::ffmpeg, PkgConfig::sqlite3, ...).
pkg_check_modules(fmt REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(icu REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(crypto REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(zlib REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ffmpeg REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(sqlite3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(lua REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(curl REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(alsa REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(fontconfig REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(freetype REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(harfbuzz REQUIRED IMPORTED_TARGET harfbuzz)
# Picture decoding (PNG lives with the GPU road below).
pkg_check_modules(jpeg REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(webp REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
pkg_check_modules(gif REQUIRED IMPORTED_TARGET libgif)

# GPU road: EGL and OpenGL through glvnd, SPIRV-Cross's C API, and shaderc. Debian's shared shaderc
# lacks its glslang dependency, so the combined archive is linked with the glslang and SPIRV-Tools
# archives in one group.
pkg_check_modules(egl REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(opengl REQUIRED IMPORTED_TARGET opengl)
pkg_check_modules(spirvcross REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
pkg_check_modules(png REQUIRED IMPORTED_TARGET libpng)
set(zelvo_shaderc_archives)
foreach(lib shaderc_combined glslang MachineIndependent GenericCodeGen OSDependent OGLCompiler SPIRV
            HLSL SPIRV-Tools-opt SPIRV-Tools)
  find_library(zelvo_archive_${lib} NAMES lib${lib}.a REQUIRED)
  list(APPEND zelvo_shaderc_archives ${zelvo_archive_${lib}})
endforeach()
add_library(zelvo_shaderc INTERFACE)
target_link_libraries(zelvo_shaderc INTERFACE -Wl,--start-group ${zelvo_shaderc_archives}
                      -Wl,--end-group Threads::Threads)

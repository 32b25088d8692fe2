#pragma once
// OpenGL 4.5 core declarations. glvnd's libOpenGL exports every core entry point, so the functions
// are called directly; a context must be current on the calling thread.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

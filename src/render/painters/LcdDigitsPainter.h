#pragma once
// A time text such as 12:34 drawn with the skin's digit pictures instead of a font: each
// character is the picture of the visual prefix + glyph name ("digit-0" .. "digit-9",
// "digit-colon", "digit-dash", else "digit-blank"), one pixel apart, scaled down together when
// they do not fit. Characters without a picture take no space. UI thread.

#include <string>
#include <string_view>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"

struct SkinRuntime;
class WindowRenderScene;

void PaintLcdDigitsRole(WindowRenderScene& scene, SkinRuntime& runtime, std::string_view prefix,
                        const RenderRect& rect, std::u16string_view text, const RenderRectF* clip);

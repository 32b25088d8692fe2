#pragma once
// The program texts a skin names in its stylesheet: a pixel shader per visual, which must stay in
// the package folder "shader" and end in ".hlsl", and a Lua UI script. Values become safe
// package-relative references or nothing.

#include <string>
#include <string_view>

// True for the lower-cased texts that name no reference: "", "none", "off", "false", "0".
bool IsCssNoneValue(std::string_view lowered);
// The text with A to Z lower-cased.
std::string LowerAsciiMoved(std::string text);
// "shader/<name>.hlsl" for a shader value ("glow", "url('glow')", "./shader/glow.hlsl"), or empty
// when the value names none or could leave the shader folder.
std::string NormalizeShaderRef(std::string_view value);
// A package-relative ".lua" path for a script value whose url form and quotes are already taken
// off; empty when nothing is left or the path could leave the package (".." or ":").
std::string NormalizeLuaUiScriptRef(std::string_view value);

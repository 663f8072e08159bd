// gdi32's drawing calls as the surface uses them on Windows, declared here so that the core
// includes no platform header. They are the very functions gdi32 exports, with the platform's own
// handle types, so a file may include this and the platform's headers together.
#pragma once

#include "picture/Colour.h"

struct HDC__;
struct HBITMAP__;
struct tagPOINT;

namespace zephrane::gdi {

using HDC = ::HDC__*;
using HBITMAP = ::HBITMAP__*;
using POINT = ::tagPOINT;

// The platform's headers make it a macro of the same value.
#if !defined(CLR_INVALID)
inline constexpr ColourValue CLR_INVALID = 0xFFFFFFFF;
#endif

extern "C" {
__declspec(dllimport) unsigned long __stdcall GetPixel(HDC dc, int x, int y);
__declspec(dllimport) int __stdcall MoveToEx(HDC dc, int x, int y, POINT* previous);
__declspec(dllimport) int __stdcall LineTo(HDC dc, int x, int y);
}

}  // namespace zephrane::gdi

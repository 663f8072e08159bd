// A DLL that a mod loader might leave in the game's folder under a system DLL's name. Loaded into
// a process, it leaves NAME.ran beside itself. It needs nothing but kernel32, so that it loads
// under any name.
#include <windows.h>

extern "C" BOOL WINAPI PlantedMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t marker[1000];
    const DWORD length = GetModuleFileNameW(self, marker, 990);
    if (length == 0 || length >= 990) return TRUE;
    lstrcpyW(marker + length, L".ran");
    const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}

// Holds a file open as a virus scanner or an indexer does with a fresh one: for reading, sharing
// reads only, so that no other program may replace, write or delete it meanwhile.
//   hold-file.exe FILE MILLISECONDS
// Prints "held" once the file is open and "released" as it closes it, so that a script knows
// when the hold began and when it ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3) {
        std::fputs("usage: hold-file FILE MILLISECONDS\n", stderr);
        return 2;
    }
    const HANDLE opened = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold-file: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::unique_ptr<void, HandleCloser> held(opened);
    std::puts("held");
    std::fflush(stdout);
    Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10)));
    std::puts("released");
    std::fflush(stdout);
    held.reset();
    return 0;
}

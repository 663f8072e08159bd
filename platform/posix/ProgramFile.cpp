#include "platform/posix/ProgramFile.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

namespace zephrane {

namespace {

bool SameFile(const char* a, const char* b) {
    struct stat first {
    }, second{};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The loader that the program file names for itself (PT_INTERP); the main program is the first
// object the loader lists.
std::string Interpreter() {
    std::string interpreter;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<std::string*>(found) =
                        reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1;
        },
        &interpreter);
    return interpreter;
}

std::filesystem::path Resolved(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(file, error);
    return error ? std::filesystem::absolute(file, error).lexically_normal() : resolved;
}

}  // namespace

std::filesystem::path ProgramFile() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Run by the loader, the kernel started the loader; the loader then tells the program, as the
    // auxiliary vector's file name, which file it opened as the program, relative to the folder
    // it was started in, which nothing here changes.
    const std::string interpreter = Interpreter();
    if (interpreter.empty() || !SameFile("/proc/self/exe", interpreter.c_str())) return exe;
    const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name || !*name || SameFile(name, interpreter.c_str())) return exe;
    return Resolved(name);
}

}  // namespace zephrane

# shellcheck shell=bash
# What the Linux bundle carries: source it. Shared by the packager and the bundle's test.

# The base system's sonames and the Debian packages that provide them.
base_patterns=()
base_packages=()
while read -r pattern package; do
    [[ -z $pattern || $pattern == \#* ]] && continue
    base_patterns+=("$pattern")
    [[ " ${base_packages[*]} " == *" $package "* ]] || base_packages+=("$package")
done <"$(dirname "${BASH_SOURCE[0]}")/base-libraries"

# Whether the library SONAME belongs to the base system (base-libraries).
is_base() {
    local pattern
    for pattern in "${base_patterns[@]}"; do
        # shellcheck disable=SC2053
        [[ $1 == $pattern ]] && return 0
    done
    return 1
}

# Prints the libraries that the ELF file FILE names itself, one soname a line.
needed() {
    patchelf --print-needed "$1"
}

# Prints "soname path" for every library that ldd resolves for FILE, "soname not-found" for
# those it cannot find. Reads ldd's report from standard input when FILE is "-".
resolved() {
    if [ "$1" = - ]; then cat; else ldd "$1"; fi |
        sed -n -e 's/^\s*\(\S*\) => not found$/\1 not-found/p' \
            -e 's/^\s*\(\S*\) => \(.*\) (0x[0-9a-f]*)$/\1 \2/p'
}

# Prints the newest glibc and libstdc++ symbol versions that the ELF FILEs ask for, as
# "GLIBC_2.35" and "GLIBCXX_3.4.30".
newest_runtime_versions() {
    local file
    for file; do objdump -T "$file"; done | grep -Eo '\b(GLIBC|GLIBCXX)_[0-9.]+\b' | sort -u -V |
        awk -F_ '{ newest[$1] = $0 } END { print newest["GLIBC"]; print newest["GLIBCXX"] }'
}

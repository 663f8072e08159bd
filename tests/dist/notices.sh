# shellcheck shell=bash
# The archives' licence notices: source it.

# Prints the "package version" that a file of NOTICES is said to come from: the first "from the
# Debian package P V," line after the file's own line.
notice_package() {
    awk -v file="  $2" '
        { sub(/\r$/, "") }
        $0 == file { on = 1 }
        on && /^    from the Debian package / { sub(/,$/, "", $6); print $5, $6; exit }
        on && /^    built by / { getline; sub(/\r$/, ""); sub(/^ */, ""); print; exit }' "$1"
}

# Prints "package version" of the installed Debian package that holds FILE.
installed_package() {
    "$(dirname "${BASH_SOURCE[0]}")/../../packaging/debian_packages.py" installed "$1"
}

# Checks that NOTICES holds every TEXT given after it (fixed strings, each on one line); prints
# the first that it lacks and fails.
notices_hold() {
    local notices=$1 text
    shift
    for text; do
        grep -qF -- "$text" "$notices" || { echo "$text"; return 1; }
    done
}

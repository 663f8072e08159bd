# shellcheck shell=bash
# The icons that a window shows its window manager (_NET_WM_ICON): source it.

# Prints "WIDTH HEIGHT TOP BOTTOM" for each icon of window ID: the ARGB values (hexadecimal) in
# the middle of the top row and of the row above the bottom one.
window_icons() {
    xprop -id "$1" -len 4000000 -notype -f _NET_WM_ICON 32c ' $0+\n' _NET_WM_ICON |
        sed 's/^_NET_WM_ICON//' | tr -d ' ' | tr ',' '\n' |
        awk 'NF { v[n++] = $1 }
             END { for (i = 0; i + 2 <= n; i += 2 + w * h) {
                       w = v[i]; h = v[i + 1]
                       printf "%d %d %08x %08x\n", w, h, v[i + 2 + int(w / 2)],
                              v[i + 2 + (h - 2) * w + int(w / 2)] } }'
}

# Checks that window ID shows the program's icon in each SIZE: the drawn icon is opaque in the
# middle of its edges, with the background's gradient from pure red at the top, where row y of
# an icon of height h has the colour of background row y * 240 / h, RGB(255 - row, 0, row).
# Prints what is wrong and fails.
check_window_icons() {
    local window=$1 size icons row expected
    shift
    icons=$(window_icons "$window")
    for size in "$@"; do
        row=$(((size - 2) * 240 / size))
        expected=$(printf '%d %d ffff0000 ff%02x00%02x' "$size" "$size" $((255 - row)) "$row")
        grep -qx "$expected" <<<"$icons" || {
            echo "no ${size}-pixel icon of ours; the window's icons: ${icons:-none}"
            return 1
        }
    done
}

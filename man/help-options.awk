# Turns the option groups of `kelvot-convert --help` into man page sections,
# so the manual lists exactly the options the program has. The help's layout:
# a group is a line "Name:", its options are lines "  -x, --name VALUE   text"
# (the text after a run of blanks) followed by more text lines indented deeper.

# Plain text; a "-" that starts a word (an option name such as --fit) is a
# minus sign for roff, one inside a word ("up/down", "8-bit") a hyphen.
function roffText(s,    out, i, c, prev, minus) {
    gsub(/\\/, "\\e", s)
    out = ""
    prev = " "
    minus = 0
    for (i = 1; i <= length(s); ++i) {
        c = substr(s, i, 1)
        minus = c == "-" && (prev == " " || prev == "(" || minus)
        out = out (minus ? "\\-" : c)
        prev = c
    }
    if (out ~ /^[.']/) out = "\\&" out
    return out
}
# "-o, --output PATH" in bold and italics.
function roffOption(s,    n, parts, i, words, out, sep) {
    n = split(s, parts, /, /)
    out = ""
    for (i = 1; i <= n; ++i) {
        split(parts[i], words, " ")
        gsub(/-/, "\\-", words[1])
        out = out (i > 1 ? ", " : "") "\\fB" words[1] "\\fR"
        if (words[2] != "") out = out " \\fI" words[2] "\\fR"
    }
    return out
}
function flush() {
    if (option != "") print ".TP\n" roffOption(option) "\n" roffText(text)
    option = ""
}

/^[A-Z][A-Za-z ]*:$/ { flush(); group = substr($0, 1, length($0) - 1); shown = 0; next }
group != "" && /^  +-/ {
    flush()
    line = $0
    sub(/^ +/, "", line)
    if (match(line, /  +/)) {
        option = substr(line, 1, RSTART - 1)
        text = substr(line, RSTART + RLENGTH)
    } else {
        option = line
        text = ""
    }
    if (!shown) { print ".SS " group; shown = 1 }
    next
}
option != "" && /^      +[^ ]/ { line = $0; sub(/^ +/, "", line); text = text (text == "" ? "" : " ") line; next }
{ flush() }
END { flush() }

# shellcheck shell=sh
# Which other install of T46 Vuzuzazed owns a file: the Debian package (dpkg's file lists), the
# record of a `cmake --install` into another prefix, or `scripts/install --user` (the guides it
# recorded, and its plug-in in ~/.vst3). Sourced by scripts/install and by the uninstaller of a
# prefix (installed beside it); the install steps run it through sh before they write anything.
#
# A file is told by its device and inode, never by the path it was named by: every spelling of one
# file (a symlinked prefix, lib or share; Debian's merged /usr, where /lib is /usr/lib; "//", "..")
# is the same file. Paths travel one a line, so no install takes a prefix with a line break.
#
# Every name it sets begins with t46_ or _t46_ (POSIX sh has no local variables).

T46_LIB="lib/t46-vuzuzazed"
T46_SHARE="share/Korvane/T46 Vuzuzazed"
T46_BUNDLE_NAME="T46 Vuzuzazed.vst3"

# The device and inode of PATH ("2049:1234"), or nothing where there is no such file.
t46_id() {
    stat -c '%d:%i' -- "$1" 2> /dev/null || true
}

# "N thing" or "N things": t46_count N thing things.
t46_count() {
    if [ "$1" -eq 1 ]; then
        printf '%s %s\n' "$1" "$2"
    else
        printf '%s %s\n' "$1" "$3"
    fi
}

# PATH quoted for a POSIX shell where it holds anything but the characters a path is usually made
# of, so that a command holding it works when pasted.
t46_shell_word() {
    case "$1" in
        *[!A-Za-z0-9_./+,:@%=-]* | "")
            printf "'%s'\n" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
            ;;
        *) printf '%s\n' "$1" ;;
    esac
}

# The user's data folder as the plug-in finds it: $XDG_DATA_HOME when it is an absolute path (a
# leading "~" stands for the home folder), else ~/.local/share.
t46_data_home() {
    case "${XDG_DATA_HOME:-}" in
        /*) printf '%s\n' "$XDG_DATA_HOME" ;;
        "~"*) printf '%s\n' "${HOME:-}${XDG_DATA_HOME#"~"}" ;;
        *) printf '%s\n' "${HOME:-}/.local/share" ;;
    esac
}

# Whether a line of an install's record is a path an uninstaller may act on: relative, without "."
# or ".." (a line beginning "#" says something about the record itself).
t46_record_path_ok() {
    case "$1" in
        "" | "#"* | /* | ../* | */../* | */.. | .. | ./* | */./* | */. | .) return 1 ;;
    esac
    return 0
}

# The prefix, as the kernel finds it, of the install whose uninstaller folder is DIR: its record's
# first line "#prefix=<the way from DIR's real folder to it>", or for a record without that line
# (made by an earlier version) FALLBACK. Nothing when that is no folder.
t46_record_prefix() {
    _t46_dir="$(CDPATH='' cd -P -- "$1" 2> /dev/null && pwd -P)" || return 0
    _t46_up="$(sed -n '1s/^#prefix=//p' "$_t46_dir/installed-files" 2> /dev/null)" || true
    if [ -n "$_t46_up" ]; then
        (CDPATH='' cd -P -- "$_t46_dir/$_t46_up" 2> /dev/null && pwd -P) || true
    else
        (CDPATH='' cd -P -- "$2" 2> /dev/null && pwd -P) || true
    fi
}

# Every path the record in the uninstaller folder DIR lists, below PREFIX, one a line.
t46_record_files() {
    while IFS= read -r _t46_path || [ -n "$_t46_path" ]; do
        if t46_record_path_ok "$_t46_path"; then
            printf '%s/%s\n' "${2%/}" "$_t46_path"
        fi
    done < "$1/installed-files"
}

# The prefixes whose records every install and uninstaller reads, one a line, below ROOT (an
# install's DESTDIR; "" for the system itself): /usr/local, /usr and /, and those whose share folder
# is the user's data folder (~/.local, and the folder above the data folder as it is written and as
# the kernel finds it).
t46_known_prefixes() {
    _t46_data="$(t46_data_home)"
    for _t46_q in /usr/local /usr / "${HOME:-/nonexistent}/.local" \
        "$(dirname -- "$(realpath -m -s -- "$_t46_data")")" "$(dirname -- "$(realpath -m -- "$_t46_data")")"; do
        printf '%s%s\n' "$1" "$_t46_q"
    done
}

# Prints "ID WHAT" for each file of the paths read (one a line) that exists.
_t46_ids_as() {
    _t46_format="%d:%i $(printf '%s' "$1" | sed 's/%/%%/g')"
    tr '\n' '\0' | xargs -0 -r stat -c "$_t46_format" -- 2> /dev/null || true
}

# For each path read (one a line), which other install owns the file there. Prints "N KIND OWNER"
# for the Nth path when it is a file that
#   package NAME     the Debian package NAME lists (dpkg's file lists, below $DPKG_ADMINDIR);
#   prefix PREFIX    the record of the install into PREFIX lists;
#   plugin BUNDLE    lies in the plug-in bundle scripts/install --user put in ~/.vst3;
#   guides FOLDER    scripts/install --user recorded among its guides in FOLDER/User Guides,
# looking only for the KINDS named (a list of these words), in this order.
#
# t46_owners ROOT SELF SELF_PREFIX KINDS: ROOT is the folder the system prefixes lie below (an
# install's DESTDIR, "" for the system). SELF and SELF_PREFIX are the asking install's uninstaller
# folder and prefix ("" for none). A record found there that names the same prefix is the asking
# install's own, and owns nothing here (nor is a file it lists the plug-in of the user install);
# one that names another prefix is another install's: on Debian's own /, the prefixes / and /usr
# share /lib/t46-vuzuzazed.
t46_owners() {
    _t46_root="$1"
    _t46_self="$2"
    _t46_self_prefix="$3"
    _t46_kinds=" $4 "
    _t46_paths="$(cat)"
    [ -n "$_t46_paths" ] || return 0
    _t46_self_prefix_id=""
    [ -z "$_t46_self_prefix" ] || _t46_self_prefix_id="$(t46_id "$_t46_self_prefix")"

    _t46_table="$(
        case "$_t46_kinds" in
            *" package "*)
                # The files the packages list under any of these names ("PACKAGE<tab>PATH"; a
                # thousand for "copyright"), then each one's device and inode ("ID PATH"). Each list
                # is opened on its own: one that cannot be read (a dangling link, or one dpkg
                # replaces at that moment, as while apt installs something) must not hide the
                # others, as it would as an argument of awk, which gives up at the first it
                # cannot open.
                _t46_info="${DPKG_ADMINDIR:-/var/lib/dpkg}/info"
                _t46_listed="$(printf '%s\n' "$_t46_paths" | sed 's|.*/||' |
                    _t46_lists="$(printf '%s\n' "$_t46_info"/*.list)" LC_ALL=C awk '{ name[$0] = 1 }
                        END {
                            count = split(ENVIRON["_t46_lists"], lists, "\n")
                            for (i = 1; i <= count; i++) {
                                package = lists[i]; sub(/.*\//, "", package); sub(/\.list$/, "", package); sub(/:.*/, "", package)
                                while ((getline line < lists[i]) > 0) {
                                    file = line; sub(/.*\//, "", file)
                                    if (file in name) print package "\t" line
                                }
                                close(lists[i])
                            }
                        }' 2> /dev/null)" || true
                if [ -n "$_t46_listed" ]; then
                    {
                        printf '%s\n' "$_t46_listed"
                        printf '%s\n' "--"
                        printf '%s\n' "$_t46_listed" | cut -f 2- | tr '\n' '\0' |
                            xargs -0 -r stat -c '%d:%i %n' -- 2> /dev/null || true
                    } | LC_ALL=C awk '
                        !ids && $0 == "--" { ids = 1; next }
                        !ids { at = index($0, "\t"); package[substr($0, at + 1)] = substr($0, 1, at - 1); next }
                        { at = index($0, " "); path = substr($0, at + 1); if (path in package) print substr($0, 1, at - 1) " package " package[path] }'
                fi
                ;;
        esac

        # The records of the known prefixes first, each with the prefix it was found below (an
        # older record names none), then the asking install's own folder.
        {
            t46_known_prefixes "$_t46_root" | while IFS= read -r _t46_q; do
                printf '%s\n%s\n' "$_t46_q/$T46_LIB" "$_t46_q"
            done
            [ -z "$_t46_self" ] || printf '%s\n%s\n' "$_t46_self" "$_t46_self_prefix"
        } | {
            _t46_seen=" "
            while IFS= read -r _t46_dir && IFS= read -r _t46_fallback; do
                [ -f "$_t46_dir/installed-files" ] || continue
                _t46_i="$(t46_id "$_t46_dir")"
                case "$_t46_seen" in *" $_t46_i "*) continue ;; esac
                _t46_seen="$_t46_seen$_t46_i "
                _t46_prefix="$(t46_record_prefix "$_t46_dir" "$_t46_fallback")"
                [ -n "$_t46_prefix" ] || continue
                if [ -n "$_t46_self_prefix_id" ] && [ "$(t46_id "$_t46_prefix")" = "$_t46_self_prefix_id" ]; then
                    t46_record_files "$_t46_dir" "$_t46_prefix" | _t46_ids_as "self"
                else
                    case "$_t46_kinds" in
                        *" prefix "*) t46_record_files "$_t46_dir" "$_t46_prefix" | _t46_ids_as "prefix $_t46_prefix" ;;
                    esac
                fi
            done
        }

        case "$_t46_kinds" in
            *" plugin "*)
                _t46_bundle="${HOME:-/nonexistent}/.vst3/$T46_BUNDLE_NAME"
                if [ -d "$_t46_bundle" ]; then
                    find "$_t46_bundle/" \( -type f -o -type l \) -print 2> /dev/null | _t46_ids_as "plugin $_t46_bundle"
                fi
                ;;
        esac

        case "$_t46_kinds" in
            *" guides "*)
                # The user install's record lies beside the guides in its data folder; the prefix's
                # own share folder is that data folder when the two are one.
                _t46_seen=" "
                for _t46_folder in "${_t46_self_prefix:-/nonexistent}/$T46_SHARE" \
                    "$(t46_data_home)/Korvane/T46 Vuzuzazed" "${HOME:-/nonexistent}/.local/share/Korvane/T46 Vuzuzazed"; do
                    [ -f "$_t46_folder/.installed-guides" ] || continue
                    _t46_i="$(t46_id "$_t46_folder")"
                    case "$_t46_seen" in *" $_t46_i "*) continue ;; esac
                    _t46_seen="$_t46_seen$_t46_i "
                    while IFS= read -r _t46_name || [ -n "$_t46_name" ]; do
                        case "$_t46_name" in
                            "" | */* | . | ..) ;;
                            *) printf '%s/User Guides/%s\n' "$_t46_folder" "$_t46_name" ;;
                        esac
                    done < "$_t46_folder/.installed-guides" | _t46_ids_as "guides $_t46_folder"
                done
                ;;
        esac
    )"

    # Each path's file ("ID PATH"), then the first owner found for it: a package before a prefix,
    # and the user install's plug-in only where the asking install's own record does not list it.
    {
        printf '%s\n' "$_t46_table"
        printf '%s\n' "--"
        printf '%s\n' "$_t46_paths"
        printf '%s\n' "--"
        printf '%s\n' "$_t46_paths" | tr '\n' '\0' | xargs -0 -r stat -c '%d:%i %n' -- 2> /dev/null || true
    } | LC_ALL=C awk '
        $0 == "--" { part++; next }
        part == 0 && $2 == "self" { self[$1] = 1; next }
        part == 0 && NF >= 3 { if (!($1 in owner)) { kind[$1] = $2; owner[$1] = substr($0, length($1) + 2) } next }
        part == 1 { count++; line[$0] = line[$0] " " count; next }
        part == 2 {
            at = index($0, " "); id = substr($0, 1, at - 1); path = substr($0, at + 1)
            if ((id in owner) && !(kind[id] == "plugin" && (id in self)) && (path in line)) {
                n = split(substr(line[path], 2), numbers, " ")
                for (i = 1; i <= n; i++) print numbers[i] " " owner[id]
                delete line[path]
            }
        }'
}

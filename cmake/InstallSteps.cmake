# The steps of `cmake --install` that depend on where it installs to; run at install time (the
# rules of Install.cmake include this file and call its functions).
#
# Where it installs to, the prefix (without DESTDIR), is one of four kinds:
#
#   local   /usr/local: hosts find the plug-in there, and the plug-in seeds new users' banks and
#           opens the guides from its share folder (before /usr/share)
#   usr     /usr, the Debian package's own prefix
#   home    a prefix whose share folder is the user's data folder (~/.local, or the folder above
#           an absolute $XDG_DATA_HOME): its share/Korvane/T46 Vuzuzazed/Presets is the user's
#           live preset bank, and the plug-in opens the guides from there
#   other   anywhere else (/opt/t46, a scratch folder): the plug-in looks for nothing there
#
# A prefix may be written in many ways that name one folder: "/usr//local", "$P/x/../opt", a
# relative "opt", a path through a symlinked folder, a HOME ending in "/". The kind and every path
# the install prints or writes into a text come from the folder the kernel finds (its real path),
# files are written through the prefix as typed (so they land where CMake's own rules put theirs),
# and the uninstaller's record holds paths relative to the prefix, which stay the same however the
# prefix was spelt, after the way from the uninstaller's own folder to the prefix (where the prefix's
# lib links elsewhere, as /lib does to /usr/lib on Debian's own /, that is not "../..").

# `cmake --install` runs the install script with the policies of no version at all; these steps
# are written for the build's (if(IN_LIST) among them). An include() scopes this to the file.
cmake_policy(VERSION 3.22)

set(_T46_LIB "lib/t46-vuzuzazed")
set(_T46_SHARE "share/Korvane/T46 Vuzuzazed")
# Which other install owns a file (the Debian package, another prefix's record, the user install):
# installed beside the uninstaller, which reads it, and run here before anything is written.
set(_T46_OWNERS "${CMAKE_CURRENT_LIST_DIR}/../packaging/owners.sh")

# The real path of PATH as the kernel resolves it, symlinks and ".." included; the parts that do
# not exist yet are appended as written ("realpath -m"; CMake's own REAL_PATH collapses ".." before
# it resolves a symlink, which lands elsewhere than the kernel for "link/../x").
function(_t46_real_path path out)
    execute_process(COMMAND realpath -m -- "${path}" OUTPUT_VARIABLE real RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "realpath failed on ${path}")
    endif()
    # Only the line's end: a folder's name may end in a blank.
    string(REGEX REPLACE "\n$" "" real "${real}")
    set(${out} "${real}" PARENT_SCOPE)
endfunction()

# The user's data folder as the plug-in finds it: $XDG_DATA_HOME when absolute (a leading "~" is
# the home folder), else ~/.local/share ("" without a home folder).
function(_t46_user_data_folder out)
    set(data "")
    set(xdg "$ENV{XDG_DATA_HOME}")
    if(xdg MATCHES "^~(/.*)?$" AND IS_ABSOLUTE "$ENV{HOME}")
        string(REGEX REPLACE "^~" "$ENV{HOME}" data "${xdg}")
    elseif(xdg MATCHES "^/")
        set(data "${xdg}")
    elseif(IS_ABSOLUTE "$ENV{HOME}")
        set(data "$ENV{HOME}/.local/share")
    endif()
    set(${out} "${data}" PARENT_SCOPE)
endfunction()

# The install's prefix in its three forms, and its kind, as variables of the caller:
#   T46_TYPED   as typed, made absolute against the folder cmake runs in (as CMake makes the paths
#               of its own rules): files are written through it
#   T46_NORMAL  T46_TYPED with "//", "." and ".." folded away as text, the form CMake's manifest
#               entries are compared in
#   T46_REAL    the folder the kernel finds, without DESTDIR: what the texts and messages name
#   T46_KIND    local, usr, home or other
macro(_t46_prefix)
    set(T46_TYPED "${CMAKE_INSTALL_PREFIX}")
    if(NOT IS_ABSOLUTE "${T46_TYPED}")
        set(T46_TYPED "${CMAKE_CURRENT_SOURCE_DIR}/${T46_TYPED}")
    endif()
    set(T46_NORMAL "${T46_TYPED}")
    cmake_path(NORMAL_PATH T46_NORMAL)
    string(REGEX REPLACE "(.)/+$" "\\1" T46_NORMAL "${T46_NORMAL}")
    _t46_real_path("${T46_TYPED}" T46_REAL)

    _t46_user_data_folder(_t46_data)
    _t46_real_path("${T46_TYPED}/share" _t46_share)
    _t46_real_path("/usr/local" _t46_usr_local)
    _t46_real_path("/usr" _t46_usr)
    if(_t46_data)
        _t46_real_path("${_t46_data}" _t46_data)
    endif()
    # The live bank first: even below /usr/local a user's data folder holds a bank, never factory files.
    if(_t46_data AND _t46_share STREQUAL _t46_data)
        set(T46_KIND home)
    elseif(T46_REAL STREQUAL _t46_usr_local)
        set(T46_KIND local)
    elseif(T46_REAL STREQUAL _t46_usr)
        set(T46_KIND usr)
    else()
        set(T46_KIND other)
    endif()
endmacro()

# PATH quoted for a POSIX shell where it holds anything but the characters a path is usually made
# of, so that a command holding it works when pasted (a prefix may hold a blank, a quote, a "$").
function(_t46_shell_word path out)
    if(path MATCHES "^[A-Za-z0-9_./+,:@%=-]+$")
        set(${out} "${path}" PARENT_SCOPE)
    else()
        string(REPLACE "'" "'\\''" quoted "${path}")
        set(${out} "'${quoted}'" PARENT_SCOPE)
    endif()
endfunction()

# The first character of TEXT that an install cannot record, named for a message, or "". CMake
# keeps the files an install writes as a list: a ";" splits a path in two, a "[" or "]" makes CMake
# join the paths that follow into one, and a "\" stops CMake's own rules halfway. The records and
# the checks of the other installs take one path a line.
function(_t46_unfit_character text out)
    string(ASCII 10 newline)
    set(name "")
    string(FIND "${text}" ";" semicolon)
    string(FIND "${text}" "\\" backslash)
    string(FIND "${text}" "[" opening)
    string(FIND "${text}" "]" closing)
    string(FIND "${text}" "${newline}" line_break)
    if(semicolon GREATER -1)
        set(name "\";\"")
    elseif(backslash GREATER -1)
        set(name "\"\\\"")
    elseif(opening GREATER -1 OR closing GREATER -1)
        set(name "a square bracket")
    elseif(line_break GREATER -1)
        set(name "a line break")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The first step of an install, before anything is written: whether it can be recorded and removed
# again, whether it would leave root's files in another user's folder, and whether its files would
# replace those of another install (the Debian package, the install into another prefix, the
# plug-in of scripts/install --user), which then either removal would take from the other. Each
# refusal says why and what to run instead.
#
# MODULE is the module's path below the prefix, FACTORY and GUIDES the build's factory presets and
# guides, MARK the factory folder's mark and DOC the documents' folder below the prefix; BUILD_DIR
# and SOURCE_DIR name the trees for the commands a message gives.
function(t46_install_check module factory mark guides doc build_dir source_dir)
    set(refused "T46 Vuzuzazed was not installed, and nothing was written:")
    _t46_unfit_character("${CMAKE_INSTALL_PREFIX}" unfit)
    set(where "the prefix ${CMAKE_INSTALL_PREFIX}")
    if(NOT unfit)
        _t46_unfit_character("$ENV{DESTDIR}" unfit)
        set(where "DESTDIR, $ENV{DESTDIR},")
    endif()
    if(unfit)
        message(FATAL_ERROR "${refused} ${where} holds ${unfit}, with which the record of the installed "
            "files, and so their removal, cannot be right (CMake lists are split at \";\" and changed by "
            "\"\\\", \"[\" and \"]\"; the records hold one path a line). Choose a folder whose path has "
            "none of these.")
    endif()
    _t46_prefix()
    set(root "$ENV{DESTDIR}${T46_TYPED}")
    _t46_shell_word("${build_dir}" build)
    _t46_shell_word("${T46_REAL}" prefix)

    # Root's files in a folder of another user's (`sudo cmake --install --prefix ~/.local`): that
    # user could change or remove none of them, the presets in the live bank among them.
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
        foreach(folder IN ITEMS "${root}" "${root}/lib/vst3" "${root}/${_T46_LIB}" "${root}/${_T46_SHARE}" "${root}/${doc}")
            _t46_real_path("${folder}" folder)
            while(NOT EXISTS "${folder}")
                get_filename_component(folder "${folder}" DIRECTORY)
            endwhile()
            execute_process(COMMAND stat -c "%u %U" -- "${folder}" OUTPUT_VARIABLE owner
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(owner MATCHES "^([0-9]+) (.*)$" AND NOT CMAKE_MATCH_1 STREQUAL "0")
                set(user "${CMAKE_MATCH_2}")
                message(FATAL_ERROR "${refused} this folder belongs to ${user}:\n  ${folder}\nWhat an install "
                    "as root puts there would be root's, and ${user} could neither change nor remove it. Install "
                    "as ${user}, without sudo:\n  cmake --install ${build} --prefix ${prefix}")
            endif()
        endforeach()
    endif()

    # Every file this install writes over whatever is there (a preset in a folder that may be a bank
    # is only ever added, so it replaces nothing).
    set(planned "${module}" "${_T46_LIB}/uninstall" "${_T46_LIB}/installed-files" "${_T46_LIB}/owners.sh"
        "${doc}/copyright" "${doc}/README.md")
    file(GLOB names LIST_DIRECTORIES false RELATIVE "${guides}" "${guides}/*.pdf")
    foreach(name IN LISTS names)
        list(APPEND planned "${_T46_SHARE}/User Guides/${name}")
    endforeach()
    if(T46_KIND STREQUAL "local" OR T46_KIND STREQUAL "usr")
        file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE "${factory}" "${factory}/*.T46Preset")
        foreach(name IN LISTS names)
            list(APPEND planned "${_T46_SHARE}/Presets/${name}")
        endforeach()
        list(APPEND planned "${_T46_SHARE}/Presets/${mark}")
    endif()
    set(paths)
    foreach(path IN LISTS planned)
        list(APPEND paths "${root}/${path}")
    endforeach()
    # The paths go to the shell as arguments, never as part of its script.
    execute_process(
        COMMAND sh -c ". \"$1\" && root=\"$2\" self=\"$3\" prefix=\"$4\" && shift 4 && printf '%s\\n' \"$@\" | t46_owners \"$root\" \"$self\" \"$prefix\" 'package prefix plugin'"
            t46-install "${_T46_OWNERS}" "$ENV{DESTDIR}" "${root}/${_T46_LIB}" "${root}" ${paths}
        OUTPUT_VARIABLE owned RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${refused} the check for files of other installs failed (${failed}).")
    endif()
    if(NOT owned MATCHES "^([0-9]+) ([a-z]+) ([^\n]*)")
        return()
    endif()
    set(kind "${CMAKE_MATCH_2}")
    set(owner "${CMAKE_MATCH_3}")
    math(EXPR index "${CMAKE_MATCH_1} - 1")
    list(GET planned ${index} path)
    _t46_real_path("${root}/${path}" file)
    if(kind STREQUAL "package")
        message(FATAL_ERROR "${refused} its files would replace those of the Debian package ${owner}, "
            "among them\n  ${file}\nand its removal would then take them from the package. Remove the "
            "package first (sudo apt remove ${owner}), or install somewhere else, such as /usr/local:\n"
            "  sudo cmake --install ${build} --prefix /usr/local")
    elseif(kind STREQUAL "prefix")
        _t46_shell_word("${owner}" other)
        _t46_real_path("${owner}/${_T46_LIB}" other_lib)
        _t46_shell_word("${other_lib}/uninstall" other_uninstall)
        set(sudo "")
        execute_process(COMMAND stat -c "%u" -- "${other_lib}/installed-files" OUTPUT_VARIABLE other_uid
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(other_uid STREQUAL "0")
            set(sudo "sudo ")
        endif()
        message(FATAL_ERROR "${refused} its files would replace those of the install into\n  ${owner}\n"
            "among them\n  ${file}\nand either install's removal would then take them from the other. "
            "Update that install instead:\n  ${sudo}cmake --install ${build} --prefix ${other}\n"
            "or remove it first:\n  ${sudo}${other_uninstall}")
    else()
        _t46_shell_word("${source_dir}/scripts/install" user_install)
        message(FATAL_ERROR "${refused} its plug-in would go into the one scripts/install --user put "
            "there,\n  ${owner}\nand its removal would then take that install's module. Keep that install "
            "(update it with scripts/install --user), or remove it first:\n  ${user_install} --user --uninstall")
    endif()
endfunction()

# The factory bank from SOURCE into the prefix's folder RELATIVE ("share/Korvane/T46
# Vuzuzazed/Presets").
#
# Below /usr/local and /usr the folder is factory files that no one edits, from which the plug-in
# seeds new banks: installed as any file is, so a newer version replaces the older presets (and the
# record removes those it no longer has), with MARK beside them. The plug-in seeds from a folder
# with the mark before any other; the removal takes the mark away, so files someone leaves in the
# folder afterwards do not hide the factory presets of another install.
#
# Anywhere else it may be a user's preset bank (below ~/.local it is the live bank): a factory
# preset is only added where the folder has no file of its name, and never replaces or removes
# anything. The copy is made beside its place and linked in with a hard link, which fails when the
# name is taken, so even a preset the plug-in saves at that moment stays. What is added is the
# user's from then on: it goes neither into install_manifest.txt nor into the uninstall record.
function(t46_install_factory_bank source relative mark)
    _t46_prefix()
    set(destination "$ENV{DESTDIR}${T46_TYPED}/${relative}")
    file(GLOB_RECURSE presets LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*.T46Preset")
    list(SORT presets)

    if(T46_KIND STREQUAL "local" OR T46_KIND STREQUAL "usr")
        # file(INSTALL) takes DESTDIR itself.
        file(INSTALL DESTINATION "${T46_TYPED}/${relative}" TYPE DIRECTORY
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
            FILES "${source}/" FILES_MATCHING REGEX "/[^/]*\\.T46Preset$")
        # The mark last, when the presets are in place.
        message(STATUS "Installing: ${destination}/${mark}")
        file(WRITE "${destination}/${mark}"
            "The factory presets of T46 Vuzuzazed, put here by an install. New users' preset banks are\n"
            "seeded from a folder that holds this file before any other; removing the install removes it.\n")
        file(CHMOD "${destination}/${mark}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${T46_TYPED}/${relative}/${mark}")
        set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
        return()
    endif()

    set(added 0)
    set(kept 0)
    foreach(name IN LISTS presets)
        set(target "${destination}/${name}")
        get_filename_component(folder "${target}" DIRECTORY)
        get_filename_component(file_name "${target}" NAME)
        if(EXISTS "${target}" OR IS_SYMLINK "${target}")
            message(STATUS "Kept as it is: ${target}")
            math(EXPR kept "${kept} + 1")
            continue()
        endif()
        if(EXISTS "${folder}" AND NOT IS_DIRECTORY "${folder}")
            message(WARNING "Not added (a file stands where its folder belongs): ${target}")
            continue()
        endif()
        file(MAKE_DIRECTORY "${folder}")
        string(RANDOM LENGTH 8 tag)
        # A hidden name without the preset extension: the plug-in lists no such file.
        set(copy "${folder}/.${file_name}.${tag}.install")
        file(COPY_FILE "${source}/${name}" "${copy}")
        file(CHMOD "${copy}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        execute_process(COMMAND ln -T -- "${copy}" "${target}" RESULT_VARIABLE linked OUTPUT_QUIET ERROR_QUIET)
        if(NOT linked EQUAL 0 AND NOT EXISTS "${target}" AND NOT IS_SYMLINK "${target}")
            # A file system without hard links: a rename that refuses a taken name.
            file(RENAME "${copy}" "${target}" RESULT linked NO_REPLACE)
        endif()
        file(REMOVE "${copy}")
        if(linked EQUAL 0)
            message(STATUS "Installing: ${target}")
            math(EXPR added "${added} + 1")
        elseif(EXISTS "${target}" OR IS_SYMLINK "${target}")
            message(STATUS "Kept as it is: ${target}")
            math(EXPR kept "${kept} + 1")
        else()
            message(FATAL_ERROR "Could not install ${target}")
        endif()
    endforeach()
    message(STATUS "The factory presets in ${destination}: ${added} added, ${kept} already there and "
        "kept as they are. Outside /usr/local and /usr this folder may be a preset bank, so an install "
        "only adds what it lacks and never records a preset for removal.")
endfunction()

# Whether a user guide, PATH relative to the prefix, is one that `scripts/install --user` put in
# place too: both home installs share the user data folder's guides, and each removal leaves the
# guides the other still holds.
function(_t46_held_by_user_install root path out)
    set(held FALSE)
    set(record "${root}/${_T46_SHARE}/.installed-guides")
    if(path MATCHES "^share/Korvane/T46 Vuzuzazed/User Guides/([^/]+)$" AND EXISTS "${record}")
        set(name "${CMAKE_MATCH_1}")
        file(STRINGS "${record}" names)
        if(name IN_LIST names)
            set(held TRUE)
        endif()
    endif()
    set(${out} ${held} PARENT_SCOPE)
endfunction()

# Removes PATH (relative to the prefix ROOT) and then the folders that leaves empty, but neither the
# prefix nor its lib and share.
function(_t46_remove_with_empty_folders root path)
    file(REMOVE "${root}/${path}")
    get_filename_component(folder "${path}" DIRECTORY)
    while(folder AND NOT folder STREQUAL "lib" AND NOT folder STREQUAL "share")
        execute_process(COMMAND rmdir -- "${root}/${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
        if(failed)
            break()
        endif()
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endfunction()

# The last step: the README for this install (from README_TEMPLATE into the prefix's DOC folder),
# and the uninstaller (UNINSTALLER, into the prefix's lib/t46-vuzuzazed, with owners.sh beside it)
# with its record: the way from its folder to the prefix, then every file this install put there,
# relative to the prefix, but for the presets added to a folder that may be a bank. A file an
# earlier install into the same prefix recorded and this one does not install is removed (an update
# that drops or renames a factory preset takes the old one away), but never in a folder that may be
# a bank: what an install added there is the user's.
function(t46_install_finish readme_template doc uninstaller)
    _t46_prefix()
    _t46_user_data_folder(data)
    set(root "$ENV{DESTDIR}${T46_TYPED}")
    set(lib "${_T46_LIB}")
    set(bank_folder "${_T46_SHARE}/Presets/")
    set(add_only TRUE)
    if(T46_KIND STREQUAL "local" OR T46_KIND STREQUAL "usr")
        set(add_only FALSE)
    endif()

    # Where the files are as the kernel finds them: a prefix's lib or share may link elsewhere (on
    # Debian's own /, /lib is /usr/lib, where hosts look for plug-ins).
    _t46_real_path("${T46_TYPED}/lib/vst3" vst3)
    _t46_real_path("${T46_TYPED}/${lib}" lib_real)
    _t46_real_path("${T46_TYPED}/${_T46_SHARE}" folder)
    # Whether hosts find the plug-in there: they look in ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3.
    set(found unfound)
    foreach(hosts_look_in IN ITEMS "$ENV{HOME}/.vst3" /usr/local/lib/vst3 /usr/lib/vst3)
        _t46_real_path("${hosts_look_in}" hosts_look_in)
        if(vst3 STREQUAL hosts_look_in)
            set(found found)
        endif()
    endforeach()

    # The removal command, quoted for a shell, as the README and the last message give it.
    _t46_shell_word("${lib_real}/uninstall" uninstall)
    set(sudo "")
    if(NOT add_only)
        set(sudo "sudo ")
    endif()

    # The README: the lines marked [[tags]] belong where one of their tags holds: the prefix's kind
    # (local, usr, home, other), and found or unfound (whether hosts look where the plug-in went).
    file(READ "${readme_template}" text)
    foreach(tag IN ITEMS "${T46_KIND}" "${found}")
        string(REGEX REPLACE "\\[\\[([a-z,]*,)?${tag}(,[a-z,]*)?\\]\\] ?" "" text "${text}")
    endforeach()
    string(REGEX REPLACE "\\[\\[[a-z,]+\\]\\][^\n]*\n" "" text "${text}")
    set(T46_PREFIX "${T46_REAL}")
    set(T46_BUNDLE "${vst3}/T46 Vuzuzazed.vst3")
    set(T46_FOLDER "${folder}")
    set(T46_BANK "${data}/Korvane/T46 Vuzuzazed/Presets")
    set(T46_UNINSTALL "${uninstall}")
    string(CONFIGURE "${text}" text @ONLY)
    set(readme "${root}/${doc}/README.md")
    message(STATUS "Installing: ${readme}")
    file(WRITE "${readme}" "${text}")
    file(CHMOD "${readme}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The manifest lists paths as installed, without DESTDIR.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${T46_TYPED}/${doc}/README.md")

    file(INSTALL DESTINATION "${T46_TYPED}/${lib}" TYPE PROGRAM FILES "${uninstaller}"
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(INSTALL DESTINATION "${T46_TYPED}/${lib}" TYPE FILE FILES "${_T46_OWNERS}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${T46_TYPED}/${lib}/installed-files")

    # What this install put in place, relative to the prefix. CMake lists its files with the
    # prefix as typed (made absolute), so both are compared with "//", "." and ".." folded away.
    set(installed)
    if(T46_NORMAL STREQUAL "/")
        set(below "/")
    else()
        set(below "${T46_NORMAL}/")
    endif()
    string(LENGTH "${below}" length)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        cmake_path(NORMAL_PATH file)
        string(FIND "${file}" "${below}" at)
        if(at EQUAL 0)
            string(SUBSTRING "${file}" ${length} -1 path)
            list(APPEND installed "${path}")
        else()
            message(WARNING "Not below the prefix, so not recorded for the uninstaller: ${file}")
        endif()
    endforeach()

    # What an earlier install recorded and this one does not install: removed, but for a component
    # install (which installs a part only, so the rest stays recorded), a folder that may be a
    # bank, and the guides the user install holds too.
    set(record "${root}/${lib}/installed-files")
    set(listed ${installed})
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier)
        foreach(path IN LISTS earlier)
            if(path STREQUAL "" OR path MATCHES "^[#/]|(^|/)\\.\\.?(/|$)" OR path IN_LIST installed)
                continue()
            endif()
            if(NOT EXISTS "${root}/${path}" AND NOT IS_SYMLINK "${root}/${path}")
                continue()
            endif()
            string(FIND "${path}" "${bank_folder}" in_bank)
            _t46_held_by_user_install("${root}" "${path}" held)
            if(CMAKE_INSTALL_COMPONENT)
                list(APPEND listed "${path}")
            elseif(add_only AND in_bank EQUAL 0)
                message(STATUS "Kept as it is (this folder may be a preset bank): ${root}/${path}")
            elseif(held)
                message(STATUS "Kept (scripts/install --user installed it too): ${root}/${path}")
            else()
                message(STATUS "Removing (no longer installed): ${root}/${path}")
                _t46_remove_with_empty_folders("${root}" "${path}")
            endif()
        endforeach()
    endif()
    list(REMOVE_DUPLICATES listed)
    list(SORT listed)
    string(REPLACE ";" "\n" lines "${listed}")
    # The uninstaller reaches the prefix from its own folder as the kernel finds it, which is not
    # always "../..": where lib links elsewhere, that is another folder.
    _t46_real_path("${root}" root_real)
    _t46_real_path("${root}/${lib}" record_folder)
    file(RELATIVE_PATH way "${record_folder}" "${root_real}")
    string(REGEX REPLACE "(.)/$" "\\1" way "${way}")
    message(STATUS "Installing: ${record}")
    file(WRITE "${record}" "#prefix=${way}\n${lines}\n")
    file(CHMOD "${record}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
    message(STATUS "T46 Vuzuzazed: to remove this install, run: ${sudo}${uninstall}")
endfunction()

# CMake writes its own record of the install, the build tree's install_manifest.txt, after every
# rule. An install by another user from the same tree (`sudo cmake --install`) leaves it owned by
# that user, and CMake would then end a user's own install, every file in place, with "Permission
# denied". The file holds only the last install from the tree, which this one is, so it goes and
# CMake writes it anew; the earlier install's own record stays in its prefix.
function(t46_install_free_manifest build_dir)
    set(manifest "${build_dir}/install_manifest.txt")
    if(CMAKE_INSTALL_COMPONENT)
        set(manifest "${build_dir}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
    endif()
    if(NOT EXISTS "${manifest}")
        return()
    endif()
    execute_process(COMMAND test -w "${manifest}" RESULT_VARIABLE read_only)
    if(NOT read_only)
        return()
    endif()
    execute_process(COMMAND rm -f -- "${manifest}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
        _t46_shell_word("${manifest}" word)
        message(WARNING "Every file is installed, but CMake cannot write ${manifest}, which an install as "
            "another user (sudo) left: run `sudo rm ${word}`, then install again.")
    else()
        message(STATUS "Replacing ${manifest}, which an install as another user (sudo) left")
    endif()
endfunction()

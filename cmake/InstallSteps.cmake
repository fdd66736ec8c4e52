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
# prefix was spelt.

# `cmake --install` runs the install script with the policies of no version at all; these steps
# are written for the build's (if(IN_LIST) among them). An include() scopes this to the file.
cmake_policy(VERSION 3.22)

set(_T46_LIB "lib/t46-vuzuzazed")
set(_T46_SHARE "share/Korvane/T46 Vuzuzazed")

# The real path of PATH as the kernel resolves it, symlinks and ".." included; the parts that do
# not exist yet are appended as written ("realpath -m"; CMake's own REAL_PATH collapses ".." before
# it resolves a symlink, which lands elsewhere than the kernel for "link/../x").
function(_t46_real_path path out)
    execute_process(COMMAND realpath -m -- "${path}" OUTPUT_VARIABLE real RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "realpath failed on ${path}")
    endif()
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
# and the uninstaller (UNINSTALLER, into the prefix's lib/t46-vuzuzazed) with its record: every file
# this install put there, relative to the prefix, but for the presets added to a folder that may be
# a bank. A file an earlier install into the same prefix recorded and this one does not install is
# removed (an update that drops or renames a factory preset takes the old one away), but never in a
# folder that may be a bank: what an install added there is the user's.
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

    # The removal command, quoted for a shell, as the README and the last message give it.
    _t46_shell_word("${T46_REAL}/${lib}/uninstall" uninstall)
    set(sudo "")
    if(NOT add_only)
        set(sudo "sudo ")
    endif()

    # The README: the lines marked [[kinds]] belong to those kinds of prefix only.
    file(READ "${readme_template}" text)
    string(REGEX REPLACE "\\[\\[([a-z,]*,)?${T46_KIND}(,[a-z,]*)?\\]\\] ?" "" text "${text}")
    string(REGEX REPLACE "\\[\\[[a-z,]+\\]\\][^\n]*\n" "" text "${text}")
    set(T46_PREFIX "${T46_REAL}")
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
            if(path STREQUAL "" OR path MATCHES "^/|(^|/)\\.\\.?(/|$)" OR path IN_LIST installed)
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
    message(STATUS "Installing: ${record}")
    file(WRITE "${record}" "${lines}\n")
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

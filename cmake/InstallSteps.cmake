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

# The user's data folder as the plug-in finds it: $XDG_DATA_HOME when absolute, else
# ~/.local/share ("" without a home folder).
function(_t46_user_data_folder out)
    set(data "")
    if(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
        set(data "$ENV{XDG_DATA_HOME}")
    elseif(IS_ABSOLUTE "$ENV{HOME}")
        set(data "$ENV{HOME}/.local/share")
    endif()
    if(data)
        cmake_path(NORMAL_PATH data)
        string(REGEX REPLACE "(.)/+$" "\\1" data "${data}")
    endif()
    set(${out} "${data}" PARENT_SCOPE)
endfunction()

# The install's prefix, normalised, and its kind.
function(_t46_prefix_kind prefix_out kind_out)
    set(prefix "${CMAKE_INSTALL_PREFIX}")
    cmake_path(NORMAL_PATH prefix)
    string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
    _t46_user_data_folder(data)
    # The live bank first: even below /usr/local a user's data folder holds a bank, never factory files.
    if(data AND "${prefix}/share" STREQUAL data)
        set(kind home)
    elseif(prefix STREQUAL "/usr/local")
        set(kind local)
    elseif(prefix STREQUAL "/usr")
        set(kind usr)
    else()
        set(kind other)
    endif()
    set(${prefix_out} "${prefix}" PARENT_SCOPE)
    set(${kind_out} "${kind}" PARENT_SCOPE)
endfunction()

# The factory bank from SOURCE into the prefix's folder RELATIVE ("share/Korvane/T46
# Vuzuzazed/Presets").
#
# Below /usr/local and /usr the folder is factory files that no one edits, from which the plug-in
# seeds new banks: installed as any file is, so a newer version replaces the older presets.
#
# Anywhere else it may be a user's preset bank (below ~/.local it is the live bank): a factory
# preset is only added where the folder has no file of its name, and never replaces or removes
# anything. The copy is made beside its place and linked in with a hard link, which fails when the
# name is taken, so even a preset the plug-in saves at that moment stays. What is added is the
# user's from then on: it goes neither into install_manifest.txt nor into the uninstall record.
function(t46_install_factory_bank source relative)
    _t46_prefix_kind(prefix kind)
    set(destination "$ENV{DESTDIR}${prefix}/${relative}")
    file(GLOB_RECURSE presets LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*.T46Preset")
    list(SORT presets)

    if(kind STREQUAL "local" OR kind STREQUAL "usr")
        # file(INSTALL) takes DESTDIR itself.
        file(INSTALL DESTINATION "${prefix}/${relative}" TYPE DIRECTORY
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
            FILES "${source}/" FILES_MATCHING REGEX "/[^/]*\\.T46Preset$")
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

# The last step: the README for this install (from README_TEMPLATE into the prefix's DOC folder),
# and the uninstaller (UNINSTALLER, into the prefix's lib/t46-vuzuzazed) with its record: every file
# this install and earlier ones into the same prefix put there, relative to the prefix, but for the
# presets added to a folder that may be a bank.
function(t46_install_finish readme_template doc uninstaller)
    _t46_prefix_kind(prefix kind)
    _t46_user_data_folder(data)
    set(root "$ENV{DESTDIR}${prefix}")
    set(lib "lib/t46-vuzuzazed")

    # The README: the lines marked [[kinds]] belong to those kinds of prefix only.
    file(READ "${readme_template}" text)
    string(REGEX REPLACE "\\[\\[([a-z,]*,)?${kind}(,[a-z,]*)?\\]\\] ?" "" text "${text}")
    string(REGEX REPLACE "\\[\\[[a-z,]+\\]\\][^\n]*\n" "" text "${text}")
    set(T46_PREFIX "${prefix}")
    set(T46_BANK "${data}/Korvane/T46 Vuzuzazed/Presets")
    set(T46_UNINSTALL "${prefix}/${lib}/uninstall")
    string(CONFIGURE "${text}" text @ONLY)
    set(readme "${root}/${doc}/README.md")
    message(STATUS "Installing: ${readme}")
    file(WRITE "${readme}" "${text}")
    file(CHMOD "${readme}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The manifest lists paths as installed, without DESTDIR.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/${doc}/README.md")

    file(INSTALL DESTINATION "${prefix}/${lib}" TYPE PROGRAM FILES "${uninstaller}"
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    # The record: what earlier installs listed and is still there, and what this one installed.
    set(record "${root}/${lib}/installed-files")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/${lib}/installed-files")
    set(listed)
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier)
        foreach(path IN LISTS earlier)
            if(EXISTS "${root}/${path}" OR IS_SYMLINK "${root}/${path}")
                list(APPEND listed "${path}")
            endif()
        endforeach()
    endif()
    string(LENGTH "${prefix}/" length)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        string(FIND "${file}" "${prefix}/" at)
        if(at EQUAL 0)
            string(SUBSTRING "${file}" ${length} -1 path)
            list(APPEND listed "${path}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES listed)
    list(SORT listed)
    string(REPLACE ";" "\n" lines "${listed}")
    message(STATUS "Installing: ${record}")
    file(WRITE "${record}" "${lines}\n")
    file(CHMOD "${record}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
    message(STATUS "T46 Vuzuzazed: to remove this install, run ${T46_UNINSTALL}")
endfunction()

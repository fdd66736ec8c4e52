# The user guides: one Markdown source per language under docs/guide/, typeset at build time
# into a print (light) and a dark PDF each, with pictures of the real window drawn by
# t46_render_editor under a virtual display. Everything comes from Debian's packages (WeasyPrint
# with Python-Markdown and Pillow, xvfb-run, fonts-inter, fonts-morisawa-bizud-gothic,
# fonts-dejavu-core); scripts/setup installs them. Without them the guides are left out with a
# message, and the Manuals items report them as not installed.
#
# Target t46_guides (part of ALL when the tools are there) writes
#   ${T46_GUIDE_DIR}/T46 Vuzuzazed User Guide-<code>.pdf (the build tree's guides/, set beside the
#   install rules)
# for the codes EN, DE, JA (print) and EN_D, DE_D, JA_D (dark).

set(T46_GUIDES_DEFAULT ON)
if(T46_SANITIZE OR T46_FUZZ)
    # Instrumented trees would draw the pictures for minutes; their guides are a normal tree's.
    set(T46_GUIDES_DEFAULT OFF)
endif()
option(T46_GUIDES "Build the user guides (PDF)" ${T46_GUIDES_DEFAULT})

set(T46_GUIDE_LANGUAGES EN DE JA)
set(T46_GUIDES_BUILT OFF)

if(T46_GUIDES)
    # Debian's own interpreter: a Python from elsewhere on PATH lacks Debian's modules.
    find_program(T46_GUIDE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
    find_program(T46_XVFB_RUN xvfb-run)
    set(T46_GUIDE_TOOLS_OK OFF)
    if(T46_GUIDE_PYTHON AND T46_XVFB_RUN)
        execute_process(COMMAND "${T46_GUIDE_PYTHON}" -c "import markdown, weasyprint, PIL"
                        RESULT_VARIABLE T46_GUIDE_IMPORTS OUTPUT_QUIET ERROR_QUIET)
        if(T46_GUIDE_IMPORTS EQUAL 0)
            set(T46_GUIDE_TOOLS_OK ON)
        endif()
    endif()

    if(NOT T46_GUIDE_TOOLS_OK)
        message(STATUS "User guides: left out (needs weasyprint, python3-markdown and xvfb; run scripts/setup)")
    else()
        set(T46_GUIDES_BUILT ON)
        set(guide_src "${CMAKE_SOURCE_DIR}/docs/guide")
        set(guide_tools "${CMAKE_SOURCE_DIR}/tools/guide")
        set(picture_dir "${T46_GUIDE_DIR}/pictures")
        set(picture_stamp "${picture_dir}/pictures.stamp")

        # The face's engraved lettering, for the measure of each picture's smallest text (the art
        # generator's table; a tree that takes its art from elsewhere measures the window's text
        # alone).
        set(lettering_args)
        set(lettering_depends)
        if(TARGET t46_artgen)
            set(lettering "${T46_GUIDE_DIR}/face-lettering.tsv")
            add_custom_command(
                OUTPUT "${lettering}"
                COMMAND t46_artgen --lettering "${lettering}" "${T46_INTER_DIR}"
                DEPENDS t46_artgen
                COMMENT "Listing the face's lettering for the user guides' pictures"
                VERBATIM)
            set(lettering_args --lettering "${lettering}")
            set(lettering_depends "${lettering}")
        endif()

        # The pictures are drawn at twice the window's design size, which takes a screen wider than
        # the window's largest size (1818 pixels, at most 90 % of the screen).
        add_custom_command(
            OUTPUT "${picture_stamp}"
            COMMAND "${T46_XVFB_RUN}" -a -s "-screen 0 2560x1600x24 -noreset"
                    "${T46_GUIDE_PYTHON}" "${guide_tools}/render_pictures.py"
                    "$<TARGET_FILE:t46_render_editor>" "${guide_src}/pictures.txt" "${picture_dir}"
                    --bank "${T46_FACTORY_PRESETS_DIR}" ${lettering_args}
            DEPENDS t46_render_editor "${guide_src}/pictures.txt" "${guide_tools}/render_pictures.py"
                    ${lettering_depends} t46_factory_presets "${T46_FACTORY_STAMP}"
            COMMENT "Drawing the user guides' pictures of the window"
            VERBATIM)

        set(guide_pdfs)
        foreach(language IN LISTS T46_GUIDE_LANGUAGES)
            string(TOLOWER "${language}" source_name)
            foreach(variant print dark)
                set(code "${language}")
                if(variant STREQUAL "dark")
                    set(code "${language}_D")
                endif()
                set(pdf "${T46_GUIDE_DIR}/T46 Vuzuzazed User Guide-${code}.pdf")
                add_custom_command(
                    OUTPUT "${pdf}"
                    COMMAND "${T46_GUIDE_PYTHON}" "${guide_tools}/make_guide.py" "${guide_src}/${source_name}.md"
                            "${guide_src}/guide.css" "${picture_dir}" "${PROJECT_VERSION}" ${variant} "${pdf}"
                    DEPENDS "${picture_stamp}" "${guide_src}/${source_name}.md" "${guide_src}/guide.css"
                            "${guide_tools}/make_guide.py"
                    COMMENT "Typesetting the user guide ${code}"
                    VERBATIM)
                list(APPEND guide_pdfs "${pdf}")
            endforeach()
        endforeach()

        add_custom_target(t46_guides ALL DEPENDS ${guide_pdfs})
        install(FILES ${guide_pdfs} DESTINATION "share/Korvane/T46 Vuzuzazed/User Guides" COMPONENT user_guides)
    endif()
endif()

# The family's typeface, Inter Light and Regular, built into the shared code from Debian's
# fonts-inter (SIL Open Font License, see assets/fonts/), so that the plug-in never falls back to
# whatever face a system picks.
set(ZA_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Folder holding Inter-Light.otf and Inter-Regular.otf")
set(ZA_INTER_FILES "${ZA_INTER_DIR}/Inter-Light.otf" "${ZA_INTER_DIR}/Inter-Regular.otf")
foreach(face IN LISTS ZA_INTER_FILES)
    if(NOT EXISTS "${face}")
        message(FATAL_ERROR "${face} is missing: install Debian's fonts-inter (scripts/install-deps.sh does)")
    endif()
endforeach()

juce_add_binary_data(za_fonts
    HEADER_NAME FamilyFonts.h
    NAMESPACE FamilyFonts
    SOURCES ${ZA_INTER_FILES})
set_target_properties(za_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The plug-in: one shared-code library (JUCE modules compiled once, plus our processor, editor
# and kit) and the VST3, LV2 and Standalone wrappers around it.

set(ZA_PRODUCT_NAME "ZA De-Esser")
set(ZA_COMPANY_WEBSITE "https://www.zembrot-audio.com")
set(ZA_LV2_URI "${ZA_COMPANY_WEBSITE}/plugins/za-de-esser")
# The licence, as the LV2 bundle names it (LICENSE holds the text, the package says GPL-3+).
set(ZA_LICENSE_URI "https://spdx.org/licenses/GPL-3.0-or-later")

juce_add_plugin(ZADeEsser
    PRODUCT_NAME "${ZA_PRODUCT_NAME}"
    COMPANY_NAME "Zembrot Audio"
    COMPANY_WEBSITE "${ZA_COMPANY_WEBSITE}"
    COMPANY_EMAIL ""
    VERSION 1.7.10
    PLUGIN_MANUFACTURER_CODE Zbrt
    PLUGIN_CODE Sol1
    FORMATS VST3 LV2 Standalone
    VST3_CATEGORIES Fx Dynamics
    LV2URI "${ZA_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB ZA_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/kit/*/*.cpp)
target_sources(ZADeEsser PRIVATE ${ZA_PLUGIN_SOURCES})
za_warn_sources(${ZA_PLUGIN_SOURCES})
# No multiply-add is fused unless the code says so: the paths picked at run time for wider
# vectors must round exactly as the plain one does (GCC would otherwise fuse wherever the target
# has FMA, so AVX2 builds of the same loop would give other results).
set_property(SOURCE ${ZA_PLUGIN_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)

target_include_directories(ZADeEsser PUBLIC ${CMAKE_SOURCE_DIR})

# The hosting code is the largest part of JUCE's build; a build that runs no host test (the
# ThreadSanitizer one) leaves it out.
option(ZA_PLUGIN_HOSTING "Compile JUCE's VST3 and LV2 hosting (needed by the host tests and za_check)" ON)
if(ZA_PLUGIN_HOSTING)
    set(za_hosting 1)
else()
    set(za_hosting 0)
endif()

target_compile_definitions(ZADeEsser PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DSP_USE_STATIC_FFTW=1
    # The tests host the built bundles the way a DAW does; the hosting code lives in the same
    # compiled JUCE so that nothing is compiled twice.
    JUCE_PLUGINHOST_VST3=${za_hosting}
    JUCE_PLUGINHOST_LV2=${za_hosting}
    JUCE_MODAL_LOOPS_PERMITTED=1)

if(ZA_FORCE_JUCE_DEBUG)
    # Assertions go through juce::Logger, where the test programs turn each into a failure of the
    # test that caused it (tests/TestFailures.cpp); elsewhere they print as before.
    target_compile_definitions(ZADeEsser PUBLIC JUCE_FORCE_DEBUG=1 JUCE_LOG_ASSERTIONS=1)
endif()

target_link_libraries(ZADeEsser
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        za_fonts
    PUBLIC
        PkgConfig::ZA_CODECS
        ${ZA_FFTW_THREADS}
        PkgConfig::ZA_FFTW
        juce::juce_recommended_config_flags)

set_target_properties(ZADeEsser PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Debian's JUCE names the LV2 plug-in after the product unless the URI is defined here.
target_compile_definitions(ZADeEsser_LV2 PRIVATE JucePlugin_LV2URI="${ZA_LV2_URI}")

# JUCE describes every LV2 plug-in as a plain lv2:Plugin without a licence; our own Turtle file
# adds both, after JUCE's helper (added to the same target earlier) has written the rest.
set(ZA_LV2_CLASSIFICATION "${CMAKE_BINARY_DIR}/lv2/za-de-esser.ttl")
configure_file(${CMAKE_SOURCE_DIR}/cmake/lv2-classification.ttl.in "${ZA_LV2_CLASSIFICATION}" @ONLY)
add_custom_command(TARGET ZADeEsser_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:ZADeEsser_LV2> -DTTL=${ZA_LV2_CLASSIFICATION}
            -DURI=${ZA_LV2_URI} -P ${CMAKE_SOURCE_DIR}/cmake/AddLv2Classification.cmake
    VERBATIM)
set_property(TARGET ZADeEsser_LV2 APPEND PROPERTY LINK_DEPENDS "${ZA_LV2_CLASSIFICATION}")

# A host looks up only the entry points of its format; everything else stays inside the module,
# above all the hosting code and the libraries it brings (lilv, serd, sord, ...), which the
# tests and tools need in the shared code but which must not meet a host's own copies. The
# shared code is compiled once for all targets, so this is done at the link of each format.
foreach(format VST3 LV2)
    string(TOLOWER ${format} name)
    set(map "${CMAKE_SOURCE_DIR}/cmake/${name}-exports.map")
    target_link_options(ZADeEsser_${format} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ZADeEsser_${format} APPEND PROPERTY LINK_DEPENDS "${map}")
endforeach()

# What the tests, benchmarks and tools link: the compiled shared code and its headers and
# definitions, without compiling any JUCE module source again.
add_library(za_shared INTERFACE)
target_link_libraries(za_shared INTERFACE ZADeEsser)
target_include_directories(za_shared INTERFACE $<TARGET_PROPERTY:ZADeEsser,INCLUDE_DIRECTORIES>)
target_compile_definitions(za_shared INTERFACE $<TARGET_PROPERTY:ZADeEsser,COMPILE_DEFINITIONS>)

# A sanitized plug-in module takes the sanitizer runtime from the program that loads it, so its
# references to that runtime stay undefined until then; JUCE links modules with --no-undefined.
if(ZA_SANITIZE)
    foreach(wrapper ZADeEsser_VST3 ZADeEsser_LV2)
        target_link_options(${wrapper} PRIVATE -Wl,-z,undefs)
    endforeach()
endif()

# The Standalone runs our own application class (editor/standalone/), which refuses to start
# without a display instead of crashing in JUCE's window code.
target_compile_definitions(ZADeEsser_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(ZADeEsser_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/editor/standalone/StandaloneApp.cpp)
za_warn_sources(${CMAKE_SOURCE_DIR}/editor/standalone/StandaloneApp.cpp)

# JUCE's GIF reader, compiled into its graphics module, reads two bytes before a buffer of its own
# (see tests/ubsan.ignorelist); the UndefinedBehaviorSanitizer build leaves that code uninstrumented
# so that the window tests can move a mouse.
if(ZA_SANITIZE MATCHES "undefined")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp" PROPERTIES
        COMPILE_OPTIONS "-fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/tests/ubsan.ignorelist")
endif()

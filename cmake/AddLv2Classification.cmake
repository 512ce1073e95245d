# Run after JUCE's helper has written the bundle's Turtle files (which it rewrites from scratch on
# every link): copies our own description into the bundle, points the manifest at it, and mends
# two things in JUCE's dsp.ttl that hosts read wrongly.
#
#   cmake -DBUNDLE=<dir.lv2> -DTTL=<file.ttl> -DURI=<plug-in URI> -P AddLv2Classification.cmake
get_filename_component(name "${TTL}" NAME)
file(COPY_FILE "${TTL}" "${BUNDLE}/${name}" ONLY_IF_DIFFERENT)

set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" text)
string(FIND "${text}" "rdfs:seeAlso <${name}>" found)
if(found EQUAL -1)
    file(APPEND "${manifest}" "<${URI}>\n\trdfs:seeAlso <${name}> .\n\n")
endif()

set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" text)
set(before "${text}")
# JUCE writes whole-number bounds, defaults and scale points as integer literals ("lv2:maximum 0")
# although every parameter's range is atom:Float: a strict host reads them as integers. Written
# with a decimal point they are what they mean. (A number with a point or an exponent is left as
# it is: the character after the digits is then not a space, tab or newline.)
string(REGEX REPLACE "(\t(lv2:default|lv2:minimum|lv2:maximum|rdf:value) -?[0-9]+)([\t \n])" "\\1.0\\3"
       text "${text}")
# With no company address JUCE writes an empty one (foaf:mbox <>), which a Turtle reader resolves
# against the file itself: hosts would show the bundle's dsp.ttl as the author's e-mail. None it is.
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
if(NOT text STREQUAL before)
    file(WRITE "${dsp}" "${text}")
endif()

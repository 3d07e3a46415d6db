# cmake -Dttl=<bundle>/dsp.ttl -P Lv2Description.cmake
# Completes the plug-in description that JUCE's LV2 helper writes at build time:
#  - the plug-in's class is lv2:FilterPlugin (its VST3 category is Fx|Filter);
#  - its licence, the GPL v3 (LICENSE);
#  - no empty maker's address: the helper writes foaf:homepage <> and foaf:mbox <> when the
#    product names none, which hosts read as the address of the description file itself.
# Every edit must find exactly what it expects, so a JUCE whose output differs fails the build
# instead of leaving a description half edited.

if(NOT EXISTS "${ttl}")
    message(FATAL_ERROR "no LV2 description at ${ttl}")
endif()
file(READ "${ttl}" text)

function(replace_once from to)
    string(FIND "${text}" "${from}" first)
    string(FIND "${text}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "the LV2 description ${ttl} does not hold exactly one \"${from}\"")
    endif()
    string(REPLACE "${from}" "${to}" edited "${text}")
    set(text "${edited}" PARENT_SCOPE)
endfunction()

replace_once("\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:FilterPlugin ;\n")
replace_once("\tdoap:name \"" "\tdoap:license <http://opensource.org/licenses/GPL-3.0> ;\n\tdoap:name \"")
replace_once("\t\tfoaf:homepage <> ;\n" "")
replace_once("\t\tfoaf:mbox <> ;\n" "")

file(WRITE "${ttl}" "${text}")

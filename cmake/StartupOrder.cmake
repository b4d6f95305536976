# App's functions that a start runs lie side by side at the head of its code, in the order of
# cmake/app_startup_functions.txt (written by scripts/startup-order). The kernel maps 64 KB of a library around every
# page a program touches: the half MB of code a start runs, spread over App's 4.7 MB, kept 2.9 MB of it resident in an
# idle window. Each function is a section of its own (-ffunction-sections), and a linker script added to the default
# one (INSERT) gathers the listed ones into an output section before .text. A function missing from the list (new
# code, a path the list's run did not take) still runs where it lies; a name that no longer exists matches nothing.
set(LUMORA_STARTUP_FUNCTIONS ${CMAKE_SOURCE_DIR}/cmake/app_startup_functions.txt)
set(LUMORA_STARTUP_SCRIPT ${CMAKE_BINARY_DIR}/generated/app_startup_order.ld)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMORA_STARTUP_FUNCTIONS})
file(STRINGS ${LUMORA_STARTUP_FUNCTIONS} lumora_startup_names)
set(lumora_startup_body "")
foreach(name IN LISTS lumora_startup_names)
    # a function's cold part (.cold) lies in .text.unlikely.<name>, the rest in .text.<name>
    if(name MATCHES "^(.+)\\.cold$")
        string(APPEND lumora_startup_body "    *(.text.unlikely.${CMAKE_MATCH_1})\n")
    else()
        string(APPEND lumora_startup_body "    *(.text.${name})\n")
    endif()
endforeach()
file(WRITE ${LUMORA_STARTUP_SCRIPT}.new
     "SECTIONS\n{\n  .text.startup_order :\n  {\n${lumora_startup_body}  }\n}\nINSERT BEFORE .text;\n")
# written anew only when it changed: App relinks when it does
configure_file(${LUMORA_STARTUP_SCRIPT}.new ${LUMORA_STARTUP_SCRIPT} COPYONLY)
target_compile_options(App PRIVATE -ffunction-sections)
target_compile_options(AppClient PRIVATE -ffunction-sections)
target_link_options(App PRIVATE LINKER:-T,${LUMORA_STARTUP_SCRIPT})
set_property(TARGET App APPEND PROPERTY LINK_DEPENDS ${LUMORA_STARTUP_SCRIPT})

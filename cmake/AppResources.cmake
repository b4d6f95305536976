# Ships the generated assets inside App as Qt resources. scripts/build-assets (run by scripts/build) makes them.
set(LUMORA_MATHJAX_BUNDLE ${CMAKE_SOURCE_DIR}/third_party/mathjax/dist/mathjax-lumora.js)
if(NOT EXISTS ${LUMORA_MATHJAX_BUNDLE})
    message(FATAL_ERROR "The TeX typesetter bundle ${LUMORA_MATHJAX_BUNDLE} is missing: run scripts/build-assets "
                        "(npm ci + esbuild in third_party/mathjax) before configuring, or use scripts/build.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMORA_MATHJAX_BUNDLE})
qt_add_resources(App lumora_mathjax
    PREFIX /mathjax
    BASE ${CMAKE_SOURCE_DIR}/third_party/mathjax/dist
    FILES ${LUMORA_MATHJAX_BUNDLE})

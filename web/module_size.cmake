# Says the size of the page's module and of its glue, as the build ends.
file(SIZE ${MODULE} module)
file(SIZE ${GLUE} glue)
math(EXPR module_kib "(${module} + 1023) / 1024")
math(EXPR glue_kib "(${glue} + 1023) / 1024")
message(STATUS "the page's module: dvdtitles.wasm ${module} bytes (${module_kib} KiB, goal under 1024 KiB), "
    "its glue dvdtitles.js ${glue} bytes (${glue_kib} KiB)")

# Writes the bytes of INPUT as a C++ array: cmake -DINPUT=file -DOUTPUT=file.cpp
# -DSYMBOL=name -DSIZE_SYMBOL=nameSize -DHEADER=path/to/header.h -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Made from ${name} at build time.\n"
"#include \"${HEADER}\"\n\n"
"extern const std::uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"extern const std::size_t ${SIZE_SYMBOL} = ${size};\n")

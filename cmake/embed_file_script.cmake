# Run with -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<name>.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
# One "0x..," per byte, 32 bytes a line keeps the generated file readable for compilers.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n"
     "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n"
     "const unsigned char ${SYMBOL}[] = {\n${bytes}\n0x00};\n"
     "const std::size_t ${SYMBOL}_size = ${size};\n")

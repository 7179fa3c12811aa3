// picture_functions where the drawing code is linked into the program: the
// tests, the benchmark, the fuzzers and the Windows build.
#include "tool/pictures.h"

const PictureFunctions *picture_functions(std::string &) { return quorvik_picture_functions(); }

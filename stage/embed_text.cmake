# Turns one fixed C text of stage/runtime into a C++ string constant, so the
# generator carries the very text that the repository holds (one copy only).
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<constant> -P embed_text.cmake
file(READ "${INPUT}" text)
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from stage/runtime/${source_name}; edit that file instead.\n"
  "#include \"emit.hpp\"\n"
  "namespace stage {\n"
  "const char ${NAME}[] = R\"stage_text(${text})stage_text\";\n"
  "}\n")

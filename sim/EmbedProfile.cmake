# Writes a C++ source that holds the default meter profile as a string (cmake -DIN=... -DOUT=... -P).
file(READ "${IN}" text)
string(FIND "${text}" ")QORVPROFILE\"" bad)
if(NOT bad EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from resources/sim/vux-meter.xml; do not edit.\n#include \"SimProfile.h\"\nnamespace qorv::sim {\nconst char* DefaultProfileText() {\n  return R\"QORVPROFILE(${text})QORVPROFILE\";\n}\n} // namespace qorv::sim\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)

# What makes a build from scratch quicker without changing what it makes.
include_guard(GLOBAL)

# lld links the many test programs several times faster than the default
# linker (tools/setup.sh installs it); without it the default one links.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ORRINDALE_HAVE_LLD)
if(ORRINDALE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers: the Qt, GoogleTest and standard headers that most
# files include, parsed once per build instead of once per file. Each set is
# made once, by a library with no code of its own (orrindale_pch_owner), and
# the targets of its kind reuse it: the Qt shell's libraries (app/), its test
# programs and the core's test programs (tests/). A target can reuse a header
# only while it defines the macros those headers read as the owner does, and
# with the same code-generation flags; otherwise GCC passes it over, says so
# (-Winvalid-pch) and parses the headers anew. The files still include what
# they use themselves.
set(ORRINDALE_STD_PCH <algorithm> <chrono> <functional> <memory> <optional> <string> <string_view> <vector>)
set(ORRINDALE_QT_PCH <QApplication> <QKeyEvent> <QPainter> <QString> <QWidget>)

# Makes `owner`, whose precompiled header holds the HEADERS as a target
# linking the LIBRARIES sees them; others take it with
# target_precompile_headers(<target> REUSE_FROM <owner>).
function(orrindale_pch_owner owner)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;HEADERS")
  add_library(${owner} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderOwner.cpp)
  target_link_libraries(${owner} PRIVATE ${arg_LIBRARIES})
  target_precompile_headers(${owner} PRIVATE ${arg_HEADERS})
endfunction()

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
# files of a target include, parsed once per target instead of once per file.
# The files still include what they use themselves.
set(ORRINDALE_STD_PCH <algorithm> <chrono> <functional> <memory> <optional> <string> <string_view> <vector>)
set(ORRINDALE_QT_PCH <QApplication> <QKeyEvent> <QPainter> <QString> <QWidget>)

# For a library or program of the Qt shell.
function(orrindale_qt_pch target)
  target_precompile_headers(${target} PRIVATE ${ORRINDALE_STD_PCH} ${ORRINDALE_QT_PCH})
endfunction()

# For a test program of the Qt shell, with Qt Test and GoogleTest.
function(orrindale_qt_test_pch target)
  target_precompile_headers(${target} PRIVATE ${ORRINDALE_STD_PCH} ${ORRINDALE_QT_PCH} <QTest> <gtest/gtest.h>)
endfunction()

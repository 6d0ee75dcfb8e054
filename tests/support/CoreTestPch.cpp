// Nothing of its own: the target this file builds makes the precompiled
// header that the core's test programs share (tests/CMakeLists.txt).

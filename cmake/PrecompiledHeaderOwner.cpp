// Nothing of its own: a target built from this file makes a precompiled
// header that others reuse (orrindale_pch_owner in BuildSpeed.cmake).

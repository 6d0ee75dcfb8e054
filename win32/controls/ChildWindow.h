#pragma once
#include <string>

#include <windows.h>

// Makes a child control of parent with its id, at place (client pixels).
HWND MakeChildWindow(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, const RECT& place,
                     HWND parent, int controlId);

// Moves a control to place.
void MoveChildWindow(HWND window, const RECT& place);

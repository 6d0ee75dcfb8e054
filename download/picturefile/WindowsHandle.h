#pragma once
// Owning handles of the Windows API, closed when they go out of scope.
#include <windows.h>

namespace orrindale {

// A kernel object's handle (a file's, say), closed with CloseHandle. Empty
// both as nullptr and as INVALID_HANDLE_VALUE, since CreateFileW fails with
// the one and other calls with the other.
class WindowsHandle {
public:
    explicit WindowsHandle(HANDLE handle = nullptr) noexcept : handle_(handle) {}
    ~WindowsHandle() { Reset(); }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const noexcept { return handle_; }
    void Reset(HANDLE handle = nullptr) noexcept
    {
        if (*this)
            ::CloseHandle(handle_);
        handle_ = handle;
    }

    // False when the system reports that closing failed (for a file, that
    // what was written may not have made it).
    bool Close() noexcept
    {
        const bool open = static_cast<bool>(*this);
        const HANDLE handle = handle_;
        handle_ = nullptr;
        return open && ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// A folder listing of FindFirstFileExW, ended with FindClose.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FindHandle()
    {
        if (*this)
            ::FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace orrindale

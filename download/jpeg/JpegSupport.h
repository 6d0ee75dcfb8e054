#pragma once
// libjpeg plumbing shared by the header check, the preview decoder and the
// test fixtures: an error manager that longjmps out of libjpeg, and a
// decompressor that reads a picture held in memory.
//
// libjpeg reports errors by calling error_exit, which must not return. Ours
// longjmps back to a setjmp taken in a small C++ function whose own frame holds
// nothing to destroy; that function returns a failure and its caller throws, so
// no exception ever crosses libjpeg's C frames.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <span>

#include <jpeglib.h>

namespace orrindale {

// Error manager: error_exit records libjpeg's message code and jumps to `jump`;
// warnings and trace messages are dropped, so corrupt data never stops a decode
// that libjpeg itself is willing to carry on with.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    int code = 0;

    // Returns the manager to store in a jpeg_compress_struct or
    // jpeg_decompress_struct's err field before jpeg_create_*.
    jpeg_error_mgr* Install() noexcept;
};

// A libjpeg decompressor reading `data` from memory. It neither copies nor
// owns the data, and must stay where it was made (libjpeg keeps pointers into it).
// Open() and every libjpeg call after it must run after a setjmp on ErrorJump();
// the destructor releases libjpeg's memory however far the work got.
class JpegDecompressor {
public:
    explicit JpegDecompressor(std::span<const std::uint8_t> data) noexcept;
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // Creates the decompressor and attaches the memory source. May longjmp.
    void Open();

    j_decompress_ptr Info() noexcept { return &info_; }
    std::jmp_buf& ErrorJump() noexcept { return trap_.jump; }
    int ErrorCode() const noexcept { return trap_.code; }

private:
    // The memory source: hands libjpeg the whole picture at once and, when it
    // asks for more, a fake end-of-image marker, as libjpeg's own sources do.
    static void InitSource(j_decompress_ptr) noexcept {}
    static boolean FillInputBuffer(j_decompress_ptr info) noexcept;
    static void SkipInputData(j_decompress_ptr info, long count) noexcept;
    static void TermSource(j_decompress_ptr) noexcept {}

    std::span<const std::uint8_t> data_;
    JpegErrorTrap trap_;
    jpeg_source_mgr source_{};
    jpeg_decompress_struct info_{};
};

}  // namespace orrindale

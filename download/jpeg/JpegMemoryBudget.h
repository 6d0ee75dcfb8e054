#pragma once
// A ceiling on what one libjpeg decompressor may allocate, its own buffers
// included. libjpeg's own limit (max_memory_to_use) binds only its whole-image
// buffers; the row buffers of a very wide picture and every smaller piece go
// around it, so each of the memory manager's ways to allocate is counted here.
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

namespace orrindale {

class JpegMemoryBudget {
public:
    explicit JpegMemoryBudget(std::size_t limit) noexcept : limit_(limit) {}
    JpegMemoryBudget(const JpegMemoryBudget&) = delete;
    JpegMemoryBudget& operator=(const JpegMemoryBudget&) = delete;

    // Puts the decompressor's allocations under this budget: from here on a
    // request that would take it past the limit is refused with libjpeg's
    // "out of memory" error, before anything is allocated. Must come right
    // after jpeg_create_decompress; the budget must outlive the decompressor.
    void Attach(j_decompress_ptr info) noexcept;

    // Bytes granted so far (never less than what libjpeg holds at any moment,
    // as nothing given back is counted off).
    std::size_t Granted() const noexcept { return granted_; }

    // True when libjpeg's error code says a decode ran out of memory: this
    // budget's refusal, libjpeg's own limit, or the system's.
    static bool OutOfMemory(int code) noexcept;

private:
    static JpegMemoryBudget& Of(j_common_ptr info) noexcept;
    void Take(j_common_ptr info, std::size_t bytes);

    static void* AllocSmall(j_common_ptr info, int pool, std::size_t size);
    static void* AllocLarge(j_common_ptr info, int pool, std::size_t size);
    static JSAMPARRAY AllocSarray(j_common_ptr info, int pool, JDIMENSION samplesPerRow, JDIMENSION rows);
    static JBLOCKARRAY AllocBarray(j_common_ptr info, int pool, JDIMENSION blocksPerRow, JDIMENSION rows);
    static jvirt_sarray_ptr RequestVirtSarray(j_common_ptr info, int pool, boolean preZero, JDIMENSION samplesPerRow,
                                              JDIMENSION rows, JDIMENSION maxAccess);
    static jvirt_barray_ptr RequestVirtBarray(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                              JDIMENSION rows, JDIMENSION maxAccess);

    std::size_t limit_;
    std::size_t granted_ = 0;
    jpeg_memory_mgr library_{};  // libjpeg's own methods, which do the work
};

}  // namespace orrindale

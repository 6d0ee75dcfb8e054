#include "JpegMemoryBudget.h"

#include <jerror.h>

#include <algorithm>
#include <limits>

namespace orrindale {

namespace {

// What libjpeg's pools add to each request: a block header, and rows padded
// for its SIMD code. Counted generously, so the figure stays an upper bound.
constexpr std::size_t kPerRequest = 64;
constexpr std::size_t kPerRow = 64;

// Bytes of rows of a two-dimensional array, its row pointers included;
// saturates rather than wrapping.
std::size_t ArrayBytes(std::size_t elementsPerRow, std::size_t elementSize, std::size_t rows) noexcept
{
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t row = elementsPerRow * elementSize + kPerRow + sizeof(void*);
    if (elementsPerRow > kMax / elementSize / 2 || (rows != 0 && row > kMax / rows))
        return kMax;
    return row * rows + kPerRequest;
}

}  // namespace

void JpegMemoryBudget::Attach(j_decompress_ptr info) noexcept
{
    jpeg_memory_mgr& manager = *info->mem;
    library_ = manager;
    info->client_data = this;
    manager.alloc_small = AllocSmall;
    manager.alloc_large = AllocLarge;
    manager.alloc_sarray = AllocSarray;
    manager.alloc_barray = AllocBarray;
    manager.request_virt_sarray = RequestVirtSarray;
    manager.request_virt_barray = RequestVirtBarray;
    // libjpeg's own check of its whole-image buffers, with no disk to spill
    // to, refuses them too when they do not fit.
    manager.max_memory_to_use =
        static_cast<long>(std::min<std::size_t>(limit_, static_cast<std::size_t>(std::numeric_limits<long>::max())));
}

bool JpegMemoryBudget::OutOfMemory(int code) noexcept
{
    return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
}

JpegMemoryBudget& JpegMemoryBudget::Of(j_common_ptr info) noexcept
{
    return *static_cast<JpegMemoryBudget*>(info->client_data);
}

void JpegMemoryBudget::Take(j_common_ptr info, std::size_t bytes)
{
    if (bytes > limit_ - granted_)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    granted_ += bytes;
}

void* JpegMemoryBudget::AllocSmall(j_common_ptr info, int pool, std::size_t size)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, size + kPerRequest);
    return budget.library_.alloc_small(info, pool, size);
}

void* JpegMemoryBudget::AllocLarge(j_common_ptr info, int pool, std::size_t size)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, size + kPerRequest);
    return budget.library_.alloc_large(info, pool, size);
}

JSAMPARRAY JpegMemoryBudget::AllocSarray(j_common_ptr info, int pool, JDIMENSION samplesPerRow, JDIMENSION rows)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, ArrayBytes(samplesPerRow, sizeof(JSAMPLE), rows));
    return budget.library_.alloc_sarray(info, pool, samplesPerRow, rows);
}

JBLOCKARRAY JpegMemoryBudget::AllocBarray(j_common_ptr info, int pool, JDIMENSION blocksPerRow, JDIMENSION rows)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, ArrayBytes(blocksPerRow, sizeof(JBLOCK), rows));
    return budget.library_.alloc_barray(info, pool, blocksPerRow, rows);
}

// A whole-image buffer is only allocated later, all at once, by the manager
// itself; it is counted in full when it is asked for, which is before the
// first scan is read.
jvirt_sarray_ptr JpegMemoryBudget::RequestVirtSarray(j_common_ptr info, int pool, boolean preZero,
                                                     JDIMENSION samplesPerRow, JDIMENSION rows, JDIMENSION maxAccess)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, ArrayBytes(samplesPerRow, sizeof(JSAMPLE), rows));
    return budget.library_.request_virt_sarray(info, pool, preZero, samplesPerRow, rows, maxAccess);
}

jvirt_barray_ptr JpegMemoryBudget::RequestVirtBarray(j_common_ptr info, int pool, boolean preZero,
                                                     JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess)
{
    JpegMemoryBudget& budget = Of(info);
    budget.Take(info, ArrayBytes(blocksPerRow, sizeof(JBLOCK), rows));
    return budget.library_.request_virt_barray(info, pool, preZero, blocksPerRow, rows, maxAccess);
}

}  // namespace orrindale

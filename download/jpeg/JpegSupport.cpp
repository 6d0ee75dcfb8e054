#include "JpegSupport.h"

#include <jerror.h>

namespace orrindale {

namespace {

// libjpeg's callbacks receive the common struct; the trap starts with its manager.
JpegErrorTrap& TrapOf(j_common_ptr info) noexcept
{
    return *reinterpret_cast<JpegErrorTrap*>(info->err);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    JpegErrorTrap& trap = TrapOf(info);
    trap.code = info->err->msg_code;
    std::longjmp(trap.jump, 1);
}

void EmitMessage(j_common_ptr, int)
{}
void OutputMessage(j_common_ptr)
{}

// What a source supplies once the data has run out.
const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

jpeg_error_mgr* JpegErrorTrap::Install() noexcept
{
    jpeg_std_error(&manager);
    manager.error_exit = ErrorExit;
    manager.emit_message = EmitMessage;
    manager.output_message = OutputMessage;
    return &manager;
}

JpegDecompressor::JpegDecompressor(std::span<const std::uint8_t> data) noexcept : data_(data)
{
    // Until Open() succeeds the struct stays zeroed, which
    // jpeg_destroy_decompress accepts as "nothing to release".
    info_.err = trap_.Install();
}

JpegDecompressor::~JpegDecompressor()
{
    jpeg_destroy_decompress(&info_);
}

void JpegDecompressor::Open()
{
    jpeg_create_decompress(&info_);
    source_.init_source = InitSource;
    source_.fill_input_buffer = FillInputBuffer;
    source_.skip_input_data = SkipInputData;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = TermSource;
    source_.next_input_byte = data_.data();
    source_.bytes_in_buffer = data_.size();
    info_.src = &source_;
}

boolean JpegDecompressor::FillInputBuffer(j_decompress_ptr info) noexcept
{
    // Called only when all the data has been consumed: the picture is cut short.
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = kFakeEndOfImage;
    info->src->bytes_in_buffer = sizeof kFakeEndOfImage;
    return TRUE;
}

void JpegDecompressor::SkipInputData(j_decompress_ptr info, long count) noexcept
{
    if (count <= 0)
        return;
    jpeg_source_mgr& source = *info->src;
    if (static_cast<unsigned long>(count) > source.bytes_in_buffer) {
        // Skipping past the end of the data leaves nothing but the end marker.
        FillInputBuffer(info);
        return;
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<std::size_t>(count);
}

}  // namespace orrindale

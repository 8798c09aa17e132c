/*
 * Joins JPEG strips by moving their quantised DCT blocks into page-sized arrays and entropy-coding
 * these once as a single stream. JoinJpegStrips checks the sizes, owns the state and cleans up;
 * Join installs the error handling; JoinStrips does the work. The first strip fixes the layout of
 * the output, and later ones have to match it. A libjpeg error at any point jumps back to Join, so
 * the state is kept one frame further out, where it survives the jump.
 */
#include "imaging/JpegJoin.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace ll::imaging::detail {

namespace {

// libjpeg's default error handler ends the process; ours jumps back.
struct ErrorJump {
    // Has to stay the first member: libjpeg knows only the address of mgr, and OnError casts it
    // back to the whole ErrorJump.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return. The message is not kept, so callers learn
// only that the join failed.
void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise print to stderr.
void Quiet(j_common_ptr, int) {}

// Everything the join touches lives here, so nothing with a destructor is
// skipped by a jump out of libjpeg.
struct JoinState {
    ErrorJump err{}; // one handler for both objects
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    // These two flags tell the cleanup which libjpeg objects exist, since a jump can come between
    // the two creations.
    bool srcMade = false;
    bool dstMade = false;
    // Allocated by libjpeg's memory destination with malloc, so it is released with free and not
    // by destroying dst.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // The arrays belong to dst's image pool and go when dst is destroyed.
    jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
    // The first strip's tables, by component. A copy is needed because libjpeg frees its own
    // per-component tables when that strip is finished.
    UINT16 quant[MAX_COMPONENTS][DCTSIZE2] = {};
};

// Tables are compared by component and content, not by slot number, so strips that number equal
// tables differently still match. The coefficients have to be read first, as libjpeg fills in
// quant_table only then.
bool SameLayout(const jpeg_decompress_struct& a, const jpeg_compress_struct& b,
                const UINT16 (&quant)[MAX_COMPONENTS][DCTSIZE2]) {
    if (a.num_components != b.num_components || a.image_width != b.image_width ||
        a.data_precision != 8)
        return false;
    for (int c = 0; c < a.num_components; ++c) {
        const jpeg_component_info &x = a.comp_info[c], &y = b.comp_info[c];
        if (x.h_samp_factor != y.h_samp_factor || x.v_samp_factor != y.v_samp_factor ||
            !x.quant_table || std::memcmp(x.quant_table->quantval, quant[c], sizeof quant[c]) != 0)
            return false;
    }
    return true;
}

// Returns false on a layout that cannot be joined; a libjpeg error jumps
// back to the setjmp in Join.
bool JoinStrips(JoinState& s, const JpegStrips& in) {
    const std::size_t strips = in.strips.size();
    for (std::size_t k = 0; k < strips; ++k) {
        // Loaded again before each strip, so that tables a strip brought along do not carry over
        // to the next one.
        if (!in.tables.empty()) {
            jpeg_mem_src(&s.src, in.tables.data(), (unsigned long)in.tables.size());
            if (jpeg_read_header(&s.src, FALSE) != JPEG_HEADER_TABLES_ONLY)
                return false;
        }
        const std::vector<std::uint8_t>& strip = in.strips[k];
        if (strip.empty())
            return false;
        jpeg_mem_src(&s.src, strip.data(), (unsigned long)strip.size());
        if (jpeg_read_header(&s.src, TRUE) != JPEG_HEADER_OK)
            return false;
        // With height 100 and 32 rows per strip, strip 3 starts at row 96 and has min(32, 4) = 4
        // rows. The strip's own header has to agree, or its blocks would not fill their place.
        const std::uint32_t row0 = std::uint32_t(k) * in.rowsPerStrip;
        const std::uint32_t rows = std::min(in.rowsPerStrip, in.height - row0);
        if (s.src.image_height != rows || s.src.image_width != in.width)
            return false;
        // Undoes only the entropy coding; the values stay quantised, which is why nothing is lost.
        // The arrays are valid until jpeg_finish_decompress.
        jvirt_barray_ptr* coefs = jpeg_read_coefficients(&s.src);
        if (!coefs)
            return false;
        if (k == 0) {
            // Has to precede the settings below: it copies the strip's height, not the page's, and
            // resets the marker and coding options to defaults.
            jpeg_copy_critical_parameters(&s.src, &s.dst);
            s.dst.image_height = in.height;
            s.dst.write_JFIF_header = FALSE;
            s.dst.write_Adobe_marker = FALSE;
            s.dst.optimize_coding = TRUE;
            // A seam must fall between whole rows of MCUs, or padding would end up inside the
            // page. With a vertical factor of 2 that is 16 rows: 64 rows per strip pass, 40 do
            // not. A single strip has no seam.
            const int blockRows = s.src.max_v_samp_factor * DCTSIZE;
            if (strips > 1 && in.rowsPerStrip % std::uint32_t(blockRows) != 0)
                return false;
            for (int c = 0; c < s.dst.num_components; ++c) {
                const jpeg_component_info& comp = s.src.comp_info[c];
                if (!comp.quant_table)
                    return false;
                std::memcpy(s.quant[c], comp.quant_table->quantval, sizeof s.quant[c]);
                // Blocks rounded up: at width 1000 with horizontal factors 2 and 1, the first
                // component needs 2015 / 16 = 125 blocks and the second 1015 / 16 = 63. The 64-bit
                // product cannot overflow.
                const JDIMENSION widthBlocks =
                    JDIMENSION((std::uint64_t(in.width) * comp.h_samp_factor +
                                s.src.max_h_samp_factor * 8 - 1) /
                               (s.src.max_h_samp_factor * 8));
                const JDIMENSION heightBlocks =
                    JDIMENSION((std::uint64_t(in.height) * comp.v_samp_factor +
                                s.src.max_v_samp_factor * 8 - 1) /
                               (s.src.max_v_samp_factor * 8));
                // Rounded up to whole MCUs, 125 to 126 at factor 2, because the compressor asks
                // for v_samp_factor block rows at a time, even at the bottom edge.
                const JDIMENSION padded = (heightBlocks + comp.v_samp_factor - 1) /
                                          comp.v_samp_factor * comp.v_samp_factor;
                const JDIMENSION paddedWidth = (widthBlocks + comp.h_samp_factor - 1) /
                                               comp.h_samp_factor * comp.h_samp_factor;
                // This only registers the array; memory comes with realize_virt_arrays, once all
                // components are registered. TRUE asks for zeroed blocks, so padding no strip
                // fills is defined.
                s.arrays[c] = (*s.dst.mem->request_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&s.dst), JPOOL_IMAGE, TRUE, paddedWidth, padded,
                    JDIMENSION(comp.v_samp_factor));
            }
            (*s.dst.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&s.dst));
        } else if (!SameLayout(s.src, s.dst, s.quant)) {
            return false;
        }
        for (int c = 0; c < s.src.num_components; ++c) {
            const jpeg_component_info& comp = s.src.comp_info[c];
            // The strip's first block row in the page array: row 64 with a largest factor of 2
            // gives 64 * 2 / 16 = 8 at factor 2 and 64 * 1 / 16 = 4 at factor 1.
            const JDIMENSION offset = JDIMENSION(std::uint64_t(row0) * comp.v_samp_factor /
                                                 (s.src.max_v_samp_factor * 8));
            for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r) {
                JBLOCKARRAY from = (*s.src.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&s.src), coefs[c], r, 1, FALSE);
                // TRUE announces a write, so libjpeg keeps the row if it has to swap the array
                // out.
                JBLOCKARRAY to = (*s.dst.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&s.dst), s.arrays[c], offset + r, 1, TRUE);
                std::memcpy(to[0], from[0], comp.width_in_blocks * sizeof(JBLOCK));
            }
        }
        // Frees this strip's coefficients and readies src for the next header, so it has to follow
        // the copying.
        jpeg_finish_decompress(&s.src);
    }
    // The pointer and size are final only after jpeg_finish_compress, which also does the actual
    // encoding of the arrays.
    jpeg_mem_dest(&s.dst, &s.out, &s.outSize);
    jpeg_write_coefficients(&s.dst, s.arrays);
    jpeg_finish_compress(&s.dst);
    return true;
}

bool Join(JoinState& s, const JpegStrips& in) {
    s.src.err = jpeg_std_error(&s.err.mgr);
    s.err.mgr.error_exit = OnError;
    s.err.mgr.emit_message = Quiet;
    s.dst.err = &s.err.mgr;
    // Zero on the first pass, 1 when OnError jumps here. Set before the objects are created, since
    // creating them can already fail.
    if (setjmp(s.err.jump))
        return false;
    jpeg_create_decompress(&s.src);
    s.srcMade = true;
    jpeg_create_compress(&s.dst);
    s.dstMade = true;
    return JoinStrips(s, in);
}

} // namespace

// The strips have to cover the page: three strips of 32 rows reach 96 and are refused for a height
// of 100. The product is taken in 64 bits so that it cannot wrap.
bool JoinJpegStrips(const JpegStrips& in, std::vector<std::uint8_t>& joined) {
    if (in.strips.empty() || in.width == 0 || in.height == 0 || in.rowsPerStrip == 0 ||
        std::uint64_t(in.rowsPerStrip) * in.strips.size() < in.height)
        return false;
    JoinState s;
    const bool ok = Join(s, in);
    if (s.srcMade)
        jpeg_destroy_decompress(&s.src);
    if (s.dstMade)
        jpeg_destroy_compress(&s.dst);
    // Copied before the buffer is freed; after a failed join the caller's vector is left
    // untouched.
    if (ok && s.out && s.outSize > 0)
        joined.assign(s.out, s.out + s.outSize);
    std::free(s.out);
    return ok && !joined.empty();
}

} // namespace ll::imaging::detail

#pragma once

namespace ll::imaging {

// Page work allocates and frees buffers of a megabyte or more many times per
// page. By default the C allocator hands such blocks straight back to the
// kernel (a mapping per block, a heap trimmed at each free), so every page
// pays again for fresh zeroed memory: a fault per 4 KB, a fifth of the
// processor time of a clean-up run. Called once at start-up, this keeps
// freed blocks (up to a bound) for the next page; the resident size stays
// at the peak of the pages in flight. Blocks of 32 MB and more are still
// mapped and returned one by one.
void KeepPageBuffersForReuse();

} // namespace ll::imaging

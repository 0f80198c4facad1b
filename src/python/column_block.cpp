#include "python/column_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The block starts with its header, padded to keep the caller's part 64-byte aligned.
constexpr size_t HEADER = 64;
// Below this, malloc's own reuse is cheaper than a mapping.
constexpr size_t MAPPED_FROM = size_t{1} << 22;

struct Header {
    void* base;     // what malloc or mmap returned
    size_t mapped;  // length of the mapping, or 0 for a malloc block
    size_t bytes;   // what the caller asked for
};
static_assert(sizeof(Header) <= HEADER, "the header fits its padding");

Header* header_of(void* block) {
    return reinterpret_cast<Header*>(static_cast<char*>(block) - HEADER);
}

// The caller's part of a block at base: past the header, 64-byte aligned (a mapping is
// page-aligned already; malloc's block has HEADER bytes more for the rounding).
void* with_header(void* base, size_t mapped, size_t bytes) {
    // Rounded up: between HEADER and 2 * HEADER - 1 bytes past base.
    const uintptr_t start = reinterpret_cast<uintptr_t>(base) + 2 * HEADER - 1;
    void* const block = reinterpret_cast<void*>(start / HEADER * HEADER);
    *header_of(block) = Header{base, mapped, bytes};
    return block;
}

size_t total_of(size_t bytes) {
    if (bytes > SIZE_MAX - 2 * HEADER) throw std::bad_alloc();
    return bytes + 2 * HEADER;
}

#ifdef __linux__
void* map(size_t total) {
    // Only written pages take memory: the size may be a generous bound.
    void* const p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, total, MADV_HUGEPAGE);
#endif
    return p;
}
#endif

}  // namespace

bool column_blocks_are_lazy() {
    // 32-bit address space is too small to reserve at the bound.
#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
    return true;
#else
    return false;
#endif
}

void* allocate_column_block(size_t bytes) {
    const size_t total = total_of(bytes);
#ifdef __linux__
    if (total >= MAPPED_FROM) {
        if (void* const p = map(total)) return with_header(p, total, bytes);
    }
#endif
    void* const base = std::malloc(total);
    if (base == nullptr) throw std::bad_alloc();
    return with_header(base, 0, bytes);
}

void* resize_column_block(void* block, size_t bytes) {
    const Header old = *header_of(block);
#ifdef __linux__
    if (old.mapped != 0) {
        const size_t total = total_of(bytes);
        void* const p = mremap(old.base, old.mapped, total, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return with_header(p, total, bytes);
    }
#endif
    void* const moved = allocate_column_block(bytes);
    std::memcpy(moved, block, old.bytes < bytes ? old.bytes : bytes);
    free_column_block(block);
    return moved;
}

void prefault_block(void* data, size_t bytes) {
#ifdef __linux__
    if (bytes < MAPPED_FROM) return;
    // Whole pages inside the block only: its neighbours are none of our business.
    const size_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
    if (end <= start) return;
    void* const first = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    madvise(first, end - start, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(first, end - start, MADV_POPULATE_WRITE);
#endif
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

void free_column_block(void* block) {
    if (block == nullptr) return;
    Header* const header = header_of(block);
#ifdef __linux__
    if (header->mapped != 0) {
        munmap(header->base, header->mapped);
        return;
    }
#endif
    std::free(header->base);
}

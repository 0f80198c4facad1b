#pragma once
#include <cstddef>
#include <memory>

// Memory of one result column, grown file by file as the read goes. Large blocks are
// mappings in huge pages where the system offers them: a fresh block is otherwise faulted in
// page by page, which costs more than decoding into it, and growing a mapping moves no data.

// True where a block may be allocated at an upper bound of its size at no cost beyond the
// pages written (Linux: mappings are reserved lazily); elsewhere blocks should grow instead.
bool column_blocks_are_lazy();

// At least bytes bytes, 64-byte aligned; throws std::bad_alloc when refused.
void* allocate_column_block(size_t bytes);
// The block grown or shrunk to bytes, its first bytes kept; may move. Throws std::bad_alloc
// when refused, leaving the block as it was.
void* resize_column_block(void* block, size_t bytes);
void free_column_block(void* block);

// Faults in the pages of a large block another allocator made (a numpy array's), in huge
// pages where offered, in one call instead of one fault per page; its bytes are unchanged.
void prefault_block(void* data, size_t bytes);

struct ColumnFree {
    void operator()(void* block) const { free_column_block(block); }
};

template <class T>
using ColumnArray = std::unique_ptr<T[], ColumnFree>;

template <class T>
ColumnArray<T> make_column(size_t count) {
    return ColumnArray<T>(static_cast<T*>(allocate_column_block(count * sizeof(T))));
}

template <class T>
void resize_column(ColumnArray<T>& column, size_t count) {
    if (!column) return;
    void* const moved = resize_column_block(column.get(), count * sizeof(T));
    static_cast<void>(column.release());
    column.reset(static_cast<T*>(moved));
}

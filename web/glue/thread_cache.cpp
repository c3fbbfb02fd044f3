// The threaded build's operator new and delete: small blocks kept by each thread for its next
// allocations of that size. The allocator that emscripten brings takes one lock for all threads,
// and the checker's threads, allocating at once, waited on it more than they worked.
#ifdef __EMSCRIPTEN_PTHREADS__
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t ALIGN = 16;    // what malloc gives
constexpr size_t HEADER = 16;   // the size class and the size, kept ahead of the block
constexpr size_t CLASSES = 64;  // blocks up to 1 KB are kept
constexpr unsigned KEPT = 64;   // of each class, by each thread at most

#ifdef BRISKTONE_HEAP_PEAK
// Built with -DBRISKTONE_HEAP_PEAK: the bytes the checker holds through operator new, told on
// the console at every new peak a multiple of 8 MB, to compare with the module's memory.
std::atomic<size_t> held{0}, peak{0};

void count_in(size_t bytes) {
    const size_t now = held.fetch_add(bytes) + bytes;
    size_t was = peak.load();
    while (now > was && !peak.compare_exchange_weak(was, now)) {
    }
    if (now > was && now >> 23 != was >> 23)
        std::printf("operator new: %zu MB held at most\n", now >> 20);
}
void count_out(size_t bytes) { held.fetch_sub(bytes); }
#else
void count_in(size_t) {}
void count_out(size_t) {}
#endif

struct free_block {
    free_block* next;
};

// A thread's blocks, given back to malloc when the thread ends.
struct thread_blocks {
    free_block* free[CLASSES] = {};
    unsigned count[CLASSES] = {};
    ~thread_blocks() {
        for (free_block*& f : free)
            while (f) {
                free_block* next = f->next;
                std::free(reinterpret_cast<char*>(f) - HEADER);
                f = next;
            }
    }
};

thread_local thread_blocks blocks;

void* take(size_t n) {
    const size_t c = (n + ALIGN - 1) / ALIGN;  // 0 for an empty block: class 1
    const size_t k = c == 0 ? 0 : c - 1;
    const size_t bytes = k < CLASSES ? (k + 1) * ALIGN : n;
    count_in(bytes);
    if (k < CLASSES && blocks.free[k]) {
        free_block* f = blocks.free[k];
        blocks.free[k] = f->next;
        --blocks.count[k];
        return f;
    }
    char* p = static_cast<char*>(std::malloc(bytes + HEADER));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(p) = k < CLASSES ? k + 1 : 0;
    reinterpret_cast<size_t*>(p)[1] = bytes;
    return p + HEADER;
}

void give(void* block) noexcept {
    if (!block) return;
    char* p = static_cast<char*>(block) - HEADER;
    const size_t c = *reinterpret_cast<size_t*>(p);
    count_out(reinterpret_cast<size_t*>(p)[1]);
    if (c == 0 || blocks.count[c - 1] >= KEPT) {
        std::free(p);
        return;
    }
    free_block* f = static_cast<free_block*>(block);
    f->next = blocks.free[c - 1];
    blocks.free[c - 1] = f;
    ++blocks.count[c - 1];
}

}  // namespace

void* operator new(size_t n) { return take(n); }
void* operator new[](size_t n) { return take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return take(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return take(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
#endif

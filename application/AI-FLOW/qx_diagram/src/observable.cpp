#include "observable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace model_memory {
namespace {
constexpr std::size_t classCount = 8; // blocks of 1 ... 8 lines; larger ones come from the general heap
constexpr std::size_t chunkSize = 64 * 1024;

struct FreeBlock
{
    FreeBlock *next;
};

// One chunk and one free list per kind and block size, so that objects of one kind lie together.
constexpr std::size_t kindCount = std::size_t(Kind::count);
struct Pool
{
    std::mutex mutex;
    FreeBlock *freeBlocks[kindCount][classCount] = {};
    std::byte *chunkNext[kindCount][classCount] = {};
    std::byte *chunkEnd[kindCount][classCount] = {};
    std::byte *regionNext = nullptr; // the unused rest of the current region
    std::byte *regionEnd = nullptr;
};

Pool &pool()
{
    // Never destroyed: objects that live until the end of the process release their blocks after static
    // destruction has begun.
    static Pool *const instance = new Pool;
    return *instance;
}

// Chunks are cut one after another out of regions of 2 MB, aligned to 2 MB, that the kernel is asked to back with
// one huge page each. A large diagram's objects then lie in physically contiguous memory: a walk over them spreads
// evenly over the cache's sets and needs one address translation per region, where 4 KB pages scattered at random
// made some sets overflow (the same zoom cost up to a third more in one process than in the next). Where huge pages
// are not to be had the region is made of ordinary pages and works the same.
constexpr std::size_t regionSize = 2 * 1024 * 1024;
static_assert(regionSize % chunkSize == 0);

std::byte *newRegion()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Map twice the size and keep the aligned middle.
    void *mapped = mmap(nullptr, 2 * regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto *start = static_cast<std::byte *>(mapped);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(start) % regionSize;
    std::byte *const aligned = misalignment == 0 ? start : start + (regionSize - misalignment);
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    if (std::byte *const tail = aligned + regionSize; tail < start + 2 * regionSize)
        munmap(tail, std::size_t(start + 2 * regionSize - tail));
    madvise(aligned, regionSize, MADV_HUGEPAGE);
    return aligned;
#else
    return static_cast<std::byte *>(::operator new(regionSize, std::align_val_t(lineSize)));
#endif
}

// A new chunk; the caller holds the pool's mutex.
std::byte *newChunk(Pool &p)
{
    if (p.regionNext == p.regionEnd) {
        p.regionNext = newRegion();
        p.regionEnd = p.regionNext + regionSize;
    }
    std::byte *const chunk = p.regionNext;
    p.regionNext += chunkSize;
    return chunk;
}

std::size_t linesOf(std::size_t size)
{
    return std::max<std::size_t>((size + lineSize - 1) / lineSize, 1);
}
} // namespace

// Under a sanitizer every block comes from the general heap, so that it still sees each block's use after release.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool pooled = false;
#else
constexpr bool pooled = true;
#endif

void *allocate(std::size_t size, Kind kind)
{
    const std::size_t lines = linesOf(size);
    if (!pooled || lines > classCount)
        return ::operator new(size, std::align_val_t(lineSize));
    const std::size_t k = std::size_t(kind);
    const std::size_t c = lines - 1;
    const std::size_t bytes = lines * lineSize;
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    if (FreeBlock *block = p.freeBlocks[k][c]) {
        p.freeBlocks[k][c] = block->next;
        return block;
    }
    if (std::size_t(p.chunkEnd[k][c] - p.chunkNext[k][c]) < bytes) {
        std::byte *const chunk = newChunk(p);
        p.chunkNext[k][c] = chunk;
        p.chunkEnd[k][c] = chunk + chunkSize;
    }
    void *block = p.chunkNext[k][c];
    p.chunkNext[k][c] += bytes;
    return block;
}

void release(void *block, std::size_t size, Kind kind) noexcept
{
    if (!block)
        return;
    const std::size_t lines = linesOf(size);
    if (!pooled || lines > classCount) {
        ::operator delete(block, std::align_val_t(lineSize));
        return;
    }
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    auto *free = static_cast<FreeBlock *>(block);
    free->next = p.freeBlocks[std::size_t(kind)][lines - 1];
    p.freeBlocks[std::size_t(kind)][lines - 1] = free;
}
} // namespace model_memory

// The listener list of one object, one cache line: a notification reads one line per object, so that a walk over
// thousands of objects waits for little memory per object. Nearly every list holds one listener (the view of the
// object): it lives inside the list. Further listeners live on the heap one by one (the list may grow while a
// listener runs without moving the entry being called). The list is the inline listener (while used) followed by
// `more`; the inline one is only taken while `more` is empty, so the entries stay in the order of their ids, which
// grow with each addition, and an id is found by binary search.
//
// The list outlives its object while subscriptions refer to it (they find it marked ownerGone) or while a
// notification that destroyed the object is still running (it calls the remaining listeners with their captures
// intact, then frees the list).
struct alignas(model_memory::lineSize) Observable::State
{
    struct Entry
    {
        ListenerId id = 0;
        Listener listener;
        bool removed = false;
    };
    using EntryList = std::vector<std::unique_ptr<Entry>>;

    Listener firstListener;
    EntryList *more = nullptr; // null while no further listener was added
    ListenerId firstId = 0;
    ListenerId nextId = 1;
    quint32 subscriptions = 0; // Subscription objects that refer to this list
    quint16 notifying = 0;     // depth of the running notifications
    bool firstUsed : 1 = false;
    bool firstRemoved : 1 = false;
    bool hasRemoved : 1 = false;
    bool ownerGone : 1 = false;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() { delete more; }

    static State *create() { return new (model_memory::allocate(sizeof(State), model_memory::Kind::listeners)) State; }
    static void destroy(State *state)
    {
        state->~State();
        model_memory::release(state, sizeof(State), model_memory::Kind::listeners);
    }

    size_t moreCount() const { return more ? more->size() : 0; }

    void add(ListenerId id, Listener listener)
    {
        if (!firstUsed && moreCount() == 0 && notifying == 0) {
            firstId = id;
            firstListener = std::move(listener);
            firstRemoved = false;
            firstUsed = true;
            return;
        }
        if (!more)
            more = new EntryList;
        more->push_back(std::make_unique<Entry>(Entry{id, std::move(listener)}));
    }

    void remove(ListenerId id)
    {
        if (firstUsed && firstId == id) {
            if (firstRemoved)
                return;
            if (notifying > 0) {
                // The listener may be running right now: only mark it, compact after the notification.
                firstRemoved = true;
                hasRemoved = true;
            } else {
                firstListener = nullptr;
                firstUsed = false;
            }
            return;
        }
        if (!more)
            return;
        const auto it = std::lower_bound(more->begin(), more->end(), id,
                                         [](const std::unique_ptr<Entry> &e, ListenerId key) { return e->id < key; });
        if (it == more->end() || (*it)->id != id || (*it)->removed)
            return;
        if (notifying > 0) {
            (*it)->removed = true;
            hasRemoved = true;
        } else {
            more->erase(it);
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        if (firstUsed && firstRemoved) {
            firstListener = nullptr;
            firstUsed = false;
        }
        if (more)
            std::erase_if(*more, [](const std::unique_ptr<Entry> &e) { return e->removed; });
        hasRemoved = false;
    }

    // The object is gone and no notification runs: the listeners (and what they captured) go now, the list itself
    // when no subscription refers to it any more.
    void ownerGoneAndIdle()
    {
        // Held while the listeners go: what they captured may end subscriptions to this list.
        ++subscriptions;
        {
            const Listener first = std::exchange(firstListener, nullptr);
            const std::unique_ptr<EntryList> entries(std::exchange(more, nullptr));
            firstUsed = false;
            firstRemoved = false;
        }
        if (--subscriptions == 0)
            destroy(this);
    }
};

static_assert(sizeof(Observable::State) == model_memory::lineSize);

Observable::Observable() : m_state(State::create()) {}

Observable::~Observable()
{
    m_state->ownerGone = true;
    if (m_state->notifying == 0)
        m_state->ownerGoneAndIdle();
}

Observable::ListenerId Observable::addListener(Listener listener)
{
    const ListenerId id = m_state->nextId++;
    m_state->add(id, std::move(listener));
    return id;
}

void Observable::removeListener(ListenerId id)
{
    m_state->remove(id);
}

Subscription Observable::subscribe(Listener listener)
{
    return Subscription(m_state, addListener(std::move(listener)));
}

void Observable::notifyListeners()
{
    // A listener may destroy this object: from then on only the list is used, which the destructor leaves alive
    // until the outermost notification ends. No reference count is touched: a zoom notifies every object of the
    // diagram, and read-modify-write steps on each would hold up the walk.
    State *state = m_state;
    struct Guard
    {
        State *state;
        ~Guard()
        {
            if (--state->notifying == 0) {
                state->compact();
                if (state->ownerGone)
                    state->ownerGoneAndIdle();
            }
        }
    };
    // Listeners added from here on are called from the next notification on.
    const bool callFirst = state->firstUsed && !state->firstRemoved;
    const size_t count = state->moreCount();
    ++state->notifying;
    const Guard guard{state};
    if (callFirst && state->firstListener)
        state->firstListener();
    for (size_t i = 0; i < count && i < state->moreCount(); ++i) {
        State::Entry &e = *(*state->more)[i];
        if (!e.removed && e.listener)
            e.listener();
    }
}

bool Observable::hasListeners() const
{
    const State &state = *m_state;
    return (state.firstUsed && !state.firstRemoved) ||
           (state.more &&
            std::any_of(state.more->begin(), state.more->end(), [](const auto &e) { return !e->removed; }));
}

Subscription::Subscription(Observable::State *state, Observable::ListenerId id) : m_state(state), m_id(id)
{
    ++m_state->subscriptions;
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::exchange(other.m_state, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription()
{
    reset();
}

void Subscription::reset()
{
    Observable::State *state = std::exchange(m_state, nullptr);
    const Observable::ListenerId id = std::exchange(m_id, 0);
    if (!state)
        return;
    // Also while the object is gone but its last notification still runs: the listener is not called any more.
    state->remove(id);
    if (--state->subscriptions == 0 && state->ownerGone && state->notifying == 0)
        Observable::State::destroy(state);
}

bool Subscription::isActive() const
{
    return m_id != 0 && m_state && !m_state->ownerGone;
}

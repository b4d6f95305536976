#include "observable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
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
constexpr std::size_t packedClassCount = lineSize / packedAlignment; // packed blocks of 8, 16, ... 64 bytes
// Not a power of two: chunks cut one after another out of a region (below) start at addresses that fall on
// different sets of the processor's caches. With 64 KB chunks in contiguous memory every chunk started on one of two
// sets of a 1 MB cache, and the objects of the kinds made together (an element, its listener list, its arrows) fought
// over the same few sets: reading a document of 1,000 elements took twice as long in most processes.
constexpr std::size_t chunkSize = 60 * 1024;

struct FreeBlock
{
    FreeBlock *next;
};

// One chunk and one free list per kind and block size, so that objects of one kind lie together.
constexpr std::size_t kindCount = std::size_t(Kind::count);
struct Pool
{
    std::mutex mutex;
    FreeBlock *freeBlocks[kindCount][classCount + packedClassCount] = {};
    std::byte *chunkNext[kindCount][classCount + packedClassCount] = {};
    std::byte *chunkEnd[kindCount][classCount + packedClassCount] = {};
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
static_assert(chunkSize % lineSize == 0 && regionSize >= chunkSize);

// From the general heap, which maps a block this large by itself. (A region mapped here directly, its unaligned
// ends unmapped again, made reading a 1,000-element document 2.5 times slower in about half of the processes.)
std::byte *newRegion()
{
    void *region = nullptr;
    if (posix_memalign(&region, regionSize, regionSize) != 0)
        throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(region, regionSize, MADV_HUGEPAGE);
#endif
    return static_cast<std::byte *>(region);
}

// A new chunk; the caller holds the pool's mutex.
std::byte *newChunk(Pool &p)
{
    if (std::size_t(p.regionEnd - p.regionNext) < chunkSize) {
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

// A block of class c (`bytes` long) of the kind k, from its free list or its chunk.
void *take(std::size_t k, std::size_t c, std::size_t bytes)
{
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

void giveBack(void *block, std::size_t k, std::size_t c) noexcept
{
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    auto *free = static_cast<FreeBlock *>(block);
    free->next = p.freeBlocks[k][c];
    p.freeBlocks[k][c] = free;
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
    return take(std::size_t(kind), lines - 1, lines * lineSize);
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
    giveBack(block, std::size_t(kind), lines - 1);
}

void *allocatePacked(std::size_t size, Kind kind)
{
    const std::size_t steps = std::max<std::size_t>((size + packedAlignment - 1) / packedAlignment, 1);
    if (!pooled || steps > packedClassCount)
        return allocate(size, kind);
    return take(std::size_t(kind), classCount + steps - 1, steps * packedAlignment);
}

void releasePacked(void *block, std::size_t size, Kind kind) noexcept
{
    const std::size_t steps = std::max<std::size_t>((size + packedAlignment - 1) / packedAlignment, 1);
    if (!block || !pooled || steps > packedClassCount) {
        release(block, size, kind);
        return;
    }
    giveBack(block, std::size_t(kind), classCount + steps - 1);
}
} // namespace model_memory

// The listener list of one object, half a cache line: a notification reads the lists of thousands of objects, and
// the lists of objects made one after another share a line. Nearly every list holds one listener (the view of the
// object, a lambda capturing `this`): it lives inside the list in its compact form. Further listeners, and listeners
// that do not fit that form, live in the list's heap part one by one (the list may grow while a listener runs without
// moving the entry being called). The list is the inline listener (while used) followed by the heap part's entries;
// the inline one is only taken while there are no entries, so the entries stay in the order of their ids, which grow
// with each addition, and an id is found by binary search. Ids are counted per list in 32 bits.
//
// The list outlives its object while subscriptions refer to it (they find it marked ownerGone) or while a
// notification that destroyed the object is still running (it calls the remaining listeners with their captures
// intact, then frees the list).
struct alignas(model_memory::lineSize / 2) Observable::State
{
    struct Entry
    {
        quint32 id = 0;
        bool removed = false;
        Listener listener;
    };
    using EntryList = std::vector<std::unique_ptr<Entry>>;
    // What a notification of a list with one inline listener does not read; made with the first entry (or the
    // 256th subscription).
    struct Extra
    {
        EntryList entries;
        quint32 firstId = 0;       // the inline listener's id
        quint32 subscriptions = 0; // those beyond the inline count's range
    };
    static constexpr quint8 inlineSubscriptionsMax = 255;

    InlineListener first{};   // while firstUsed
    Extra *extra = nullptr;   // null while no entry was added
    quint32 nextId = 1;       // without extra, the inline listener (if any) has nextId - 1
    quint16 notifying = 0;    // depth of the running notifications
    quint8 subscriptions = 0; // Subscription objects that refer to this list (up to inlineSubscriptionsMax)
    bool firstUsed : 1 = false;
    bool firstRemoved : 1 = false;
    bool hasRemoved : 1 = false;
    bool ownerGone : 1 = false;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() { delete extra; }

    static State *create()
    {
        return new (model_memory::allocatePacked(sizeof(State), model_memory::Kind::listeners)) State;
    }
    static void destroy(State *state)
    {
        state->~State();
        model_memory::releasePacked(state, sizeof(State), model_memory::Kind::listeners);
    }

    Extra &ensureExtra()
    {
        if (!extra)
            extra = new Extra{{}, nextId - 1, 0};
        return *extra;
    }
    quint32 firstId() const { return extra ? extra->firstId : nextId - 1; }
    size_t entryCount() const { return extra ? extra->entries.size() : 0; }

    ListenerId addInline(const InlineListener &listener)
    {
        if (firstUsed || entryCount() > 0 || notifying > 0) {
            return add(Listener([compact = listener]() mutable { compact.call(compact.captures); }));
        }
        const quint32 id = nextId++;
        if (extra)
            extra->firstId = id;
        first = listener;
        firstRemoved = false;
        firstUsed = true;
        return id;
    }

    ListenerId add(Listener listener)
    {
        EntryList &entries = ensureExtra().entries;
        const quint32 id = nextId++;
        entries.push_back(std::make_unique<Entry>(Entry{id, false, std::move(listener)}));
        return id;
    }

    void remove(ListenerId key)
    {
        if (key == 0 || key > std::numeric_limits<quint32>::max())
            return;
        const auto id = quint32(key);
        if (firstUsed && firstId() == id) {
            if (firstRemoved)
                return;
            if (notifying > 0) {
                // The listener may be running right now: only mark it, compact after the notification.
                firstRemoved = true;
                hasRemoved = true;
            } else {
                firstUsed = false;
            }
            return;
        }
        if (!extra)
            return;
        EntryList &entries = extra->entries;
        const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                         [](const std::unique_ptr<Entry> &e, quint32 key) { return e->id < key; });
        if (it == entries.end() || (*it)->id != id || (*it)->removed)
            return;
        if (notifying > 0) {
            (*it)->removed = true;
            hasRemoved = true;
        } else {
            entries.erase(it);
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        if (firstUsed && firstRemoved) {
            firstUsed = false;
            firstRemoved = false;
        }
        if (extra)
            std::erase_if(extra->entries, [](const std::unique_ptr<Entry> &e) { return e->removed; });
        hasRemoved = false;
    }

    void retain()
    {
        if (subscriptions < inlineSubscriptionsMax)
            ++subscriptions;
        else
            ++ensureExtra().subscriptions;
    }
    // True when no subscription refers to the list any more.
    bool release()
    {
        if (extra && extra->subscriptions > 0)
            --extra->subscriptions;
        else
            --subscriptions;
        return subscriptions == 0;
    }

    // The object is gone and no notification runs: the listeners (and what they captured) go now, the list itself
    // when no subscription refers to it any more.
    void ownerGoneAndIdle()
    {
        // Held while the listeners go: what they captured may end subscriptions to this list.
        retain();
        firstUsed = false;
        firstRemoved = false;
        if (extra) {
            const EntryList entries = std::exchange(extra->entries, {});
        }
        if (release())
            destroy(this);
    }
};

static_assert(sizeof(Observable::State) == model_memory::lineSize / 2);

Observable::Observable() : m_state(State::create()) {}

Observable::~Observable()
{
    m_state->ownerGone = true;
    if (m_state->notifying == 0)
        m_state->ownerGoneAndIdle();
}

Observable::ListenerId Observable::addListener(Listener listener)
{
    return m_state->add(std::move(listener));
}

Observable::ListenerId Observable::addInline(const InlineListener &listener)
{
    return m_state->addInline(listener);
}

void Observable::removeListener(ListenerId id)
{
    m_state->remove(id);
}

Subscription Observable::subscribe(Listener listener)
{
    return subscribed(addListener(std::move(listener)));
}

Subscription Observable::subscribed(ListenerId id)
{
    return Subscription(m_state, id);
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
    const size_t count = state->entryCount();
    ++state->notifying;
    const Guard guard{state};
    if (callFirst)
        state->first.call(state->first.captures); // in place: a mutable callable keeps what it changes
    for (size_t i = 0; i < count && i < state->entryCount(); ++i) {
        State::Entry &e = *state->extra->entries[i];
        if (!e.removed && e.listener)
            e.listener();
    }
}

bool Observable::hasListeners() const
{
    const State &state = *m_state;
    return (state.firstUsed && !state.firstRemoved) ||
           (state.extra && std::any_of(state.extra->entries.begin(), state.extra->entries.end(),
                                       [](const auto &e) { return !e->removed; }));
}

Subscription::Subscription(Observable::State *state, Observable::ListenerId id) : m_state(state), m_id(id)
{
    m_state->retain();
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
    if (state->release() && state->ownerGone && state->notifying == 0)
        Observable::State::destroy(state);
}

bool Subscription::isActive() const
{
    return m_id != 0 && m_state && !m_state->ownerGone;
}

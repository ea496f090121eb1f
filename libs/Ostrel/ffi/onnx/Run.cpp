#include "Run.h"

#include "Gemm.h"

#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace OstrelFfi::Onnx {

namespace {

// The run the current thread executes, if any. Workers of the pool have
// none, so whatever a chunk calls runs on the worker itself.
struct Current {
    Arena* arena = nullptr;
    WhisperRuntime::Detail::ThreadPool* pool = nullptr;
    bool sideBySide = false;
};
thread_local Current current;

} // namespace

Floats Arena::take(std::size_t n)
{
    // The smallest idle buffer that holds n floats, so that large ones stay
    // for large values; new storage where none does.
    auto best = m_idle.end();
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
        if (it->capacity() >= n && (best == m_idle.end() || it->capacity() < best->capacity()))
            best = it;
    Floats storage;
    if (best == m_idle.end()) {
        storage = Floats(n);
    } else {
        storage = std::move(*best);
        m_idle.erase(best);
        storage.resize(n);
    }
    if (storage.capacity() > 0) {
        m_out.emplace(storage.data(), storage.capacity());
        m_taken.insert(storage.data());
        m_outFloats += storage.capacity();
        m_mostOutFloats = std::max(m_mostOutFloats, m_outFloats);
    }
    return storage;
}

void Arena::give(Floats storage)
{
    if (const auto out = m_out.find(storage.data()); out != m_out.end()) {
        m_outFloats -= out->second;
        m_out.erase(out);
    }
    if (storage.capacity() > 0)
        m_idle.push_back(std::move(storage));
}

void Arena::keepWhatWasTaken()
{
    std::vector<Floats> kept;
    for (auto& storage : m_idle)
        if (m_taken.count(storage.data()))
            kept.push_back(std::move(storage));
    // Then, largest first, no more than was out at once: a run that found
    // no idle buffer of the right size took a new one while a larger one lay
    // idle.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.capacity() > b.capacity(); });
    std::size_t floats = 0;
    for (const auto& storage : kept)
        floats += storage.capacity();
    while (!kept.empty() && floats > m_mostOutFloats) {
        floats -= kept.back().capacity();
        kept.pop_back();
    }
    m_idle = std::move(kept);
    // What is still out (a run's outputs) has left with the caller.
    m_taken.clear();
    m_out.clear();
    m_outFloats = 0;
    m_mostOutFloats = 0;
}

void Arena::trim(std::size_t bytes)
{
    std::sort(m_idle.begin(), m_idle.end(), [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    while (!m_idle.empty() && idleBytes() > bytes)
        m_idle.pop_back();
}

std::size_t Arena::idleBytes() const
{
    std::size_t total = 0;
    for (const auto& storage : m_idle)
        total += storage.capacity() * sizeof(float);
    return total;
}

std::vector<std::uint8_t> Arena::takeBytes(std::size_t n)
{
    auto best = m_idleBytes.end();
    for (auto it = m_idleBytes.begin(); it != m_idleBytes.end(); ++it)
        if (it->capacity() >= n && (best == m_idleBytes.end() || it->capacity() < best->capacity()))
            best = it;
    std::vector<std::uint8_t> storage;
    if (best != m_idleBytes.end()) {
        storage = std::move(*best);
        m_idleBytes.erase(best);
    }
    // Shrinking writes nothing; only bytes beyond what was held are zeroed.
    storage.resize(n);
    return storage;
}

void Arena::giveBytes(std::vector<std::uint8_t> storage)
{
    constexpr std::size_t kept = 8;
    if (storage.capacity() == 0)
        return;
    m_idleBytes.push_back(std::move(storage));
    if (m_idleBytes.size() > kept) {
        const auto smallest = std::min_element(m_idleBytes.begin(), m_idleBytes.end(),
            [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        m_idleBytes.erase(smallest);
    }
}

RunScope::RunScope(Arena& arena, WhisperRuntime::Detail::ThreadPool* pool)
    : m_arena(current.arena)
    , m_pool(current.pool)
{
    current.arena = &arena;
    current.pool = pool;
}

RunScope::~RunScope()
{
    current.arena = m_arena;
    current.pool = m_pool;
}

Value uninitialisedFloats(std::vector<std::int64_t> shape)
{
    Value v;
    v.shape = std::move(shape);
    const auto n = std::size_t(v.count());
    v.f = current.arena ? current.arena->take(n) : Floats(n);
    return v;
}

Value uninitialisedBytes(std::vector<std::int64_t> shape, DataType type)
{
    Value v;
    v.type = type;
    v.shape = std::move(shape);
    const auto n = std::size_t(v.count());
    if (current.arena)
        v.q = current.arena->takeBytes(n);
    else
        v.q.resize(n);
    return v;
}

Value copyOfFloats(const Value& x)
{
    Value y = uninitialisedFloats(x.shape);
    std::copy(x.f.begin(), x.f.end(), y.f.begin());
    return y;
}

void recycle(Value& value)
{
    if (current.arena) {
        current.arena->give(std::move(value.f));
        if (value.isBytes())
            current.arena->giveBytes(std::move(value.q));
    }
    value = Value();
}

int runThreads()
{
    return current.pool ? current.pool->size() : 1;
}

void parallelFor(std::int64_t count, std::int64_t minChunk, const std::function<void(std::int64_t, std::int64_t)>& f)
{
    auto* pool = current.pool;
    if (!pool || pool->size() == 1 || count < 2 * std::max<std::int64_t>(minChunk, 1)) {
        if (count > 0)
            f(0, count);
        return;
    }
    // The calling thread takes part in the chunks; a chunk that asks for
    // threads again must not start a second job on the same pool.
    struct Restore {
        WhisperRuntime::Detail::ThreadPool* pool;
        ~Restore() { current.pool = pool; }
    } restore{pool};
    current.pool = nullptr;
    pool->parallelFor(count, minChunk, f);
}

void sideBySide(std::int64_t count, int threads, const std::function<void(std::int64_t)>& f)
{
    if (count <= 0)
        return;
    const auto marked = [&](std::int64_t task) {
        struct Mark {
            Current saved = current;
            Mark() { current = {nullptr, nullptr, true}; }
            ~Mark() { current = saved; }
        } mark;
        f(task);
    };
    const int size = int(std::min<std::int64_t>(std::max(threads, 1), count));
    if (size == 1) {
        for (std::int64_t task = 0; task < count; ++task)
            marked(task);
        return;
    }
    // Counts above the pool's task limit go in rounds.
    WhisperRuntime::Detail::ThreadPool pool(size);
    constexpr std::int64_t round = std::int64_t(1) << 20;
    std::vector<std::exception_ptr> failures;
    std::atomic<std::int64_t> firstFailure{count};
    for (std::int64_t from = 0; from < count && firstFailure.load() == count; from += round) {
        const int tasks = int(std::min(round, count - from));
        failures.assign(std::size_t(tasks), nullptr);
        pool.run(tasks, [&](int k) {
            const std::int64_t task = from + k;
            if (task > firstFailure.load(std::memory_order_relaxed))
                return;
            try {
                marked(task);
            } catch (...) {
                failures[std::size_t(k)] = std::current_exception();
                std::int64_t seen = firstFailure.load();
                while (task < seen && !firstFailure.compare_exchange_weak(seen, task)) {
                }
            }
        });
        for (const auto& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
    }
}

bool insideSideBySide()
{
    return current.sideBySide;
}

void parallelGemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, bool accumulate, float* c, std::int64_t ldc, bool transposeB)
{
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        if (!accumulate)
            for (std::int64_t i = 0; i < m; ++i)
                std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
        return;
    }
    const auto product = [&](std::int64_t rows, std::int64_t columns, const float* pa, const float* pb, float* pc) {
        gemm(rows, columns, k, pa, lda, pb, ldb, accumulate ? 1.0f : 0.0f, pc, ldc, transposeB);
    };
    // Blocks of at least 64 rows or columns along the longer side, so that
    // each product stays large enough for the BLAS to reach its speed.
    if (n >= m)
        parallelFor(n, 64, [&](std::int64_t first, std::int64_t last) {
            product(m, last - first, a, b + (transposeB ? first * ldb : first), c + first);
        });
    else
        parallelFor(m, 64, [&](std::int64_t first, std::int64_t last) {
            product(last - first, n, a + first * lda, b, c + first * ldc);
        });
}

} // namespace OstrelFfi::Onnx

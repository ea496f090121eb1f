#pragma once

// What one run of a model lends its kernels: float storage recycled from
// values that earlier nodes (or earlier runs) no longer need, so that an
// output is neither zero-filled nor faulted in anew, and the threads the
// run may use. Kernels reach both through the thread that runs the graph;
// outside a run they get plain storage and run on the calling thread.

#include "Value.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace WhisperRuntime::Detail {
class ThreadPool;
}

namespace OstrelFfi::Onnx {

class Arena {
public:
    // Storage for n floats whose contents are unspecified.
    Floats take(std::size_t n);
    void give(Floats storage);
    // Drops the largest idle buffers until at most `bytes` are kept.
    void trim(std::size_t bytes);
    // Keeps of the idle buffers those taken out since the last call (a
    // run's end), and of those no more than was out at once, and drops the
    // others: storage that kernels made outside the arena and handed back,
    // and buffers taken anew where an idle one was of the wrong size, would
    // otherwise pile up run after run, for as long as the model is kept.
    void keepWhatWasTaken();
    std::size_t idleBytes() const;
    // The same for the eight-bit values of quantized activations: a few of
    // the buffers handed back are kept, the largest.
    std::vector<std::uint8_t> takeBytes(std::size_t n);
    void giveBytes(std::vector<std::uint8_t> storage);

private:
    std::vector<Floats> m_idle;
    std::vector<std::vector<std::uint8_t>> m_idleBytes;
    // Since the last keepWhatWasTaken: the buffers taken out, those out now
    // (by their storage, with their capacities) and the floats out now and
    // at most.
    std::unordered_set<const float*> m_taken;
    std::unordered_map<const float*, std::size_t> m_out;
    std::size_t m_outFloats = 0;
    std::size_t m_mostOutFloats = 0;
};

// Makes an arena and a pool the current thread's for its lifetime.
class RunScope {
public:
    RunScope(Arena& arena, WhisperRuntime::Detail::ThreadPool* pool);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    Arena* m_arena;
    WhisperRuntime::Detail::ThreadPool* m_pool;
};

// A float tensor of `shape` whose values the caller writes, every one.
Value uninitialisedFloats(std::vector<std::int64_t> shape);
// An eight-bit tensor of `shape` whose values the caller writes, every one.
Value uninitialisedBytes(std::vector<std::int64_t> shape, DataType type);
// A float copy of x (of any type's float store) in recycled storage.
Value copyOfFloats(const Value& x);
// Hands a value's storage back for later nodes of the run.
void recycle(Value& value);

// Threads the current run may use (1 outside a run).
int runThreads();

// Calls f(task) for every task in [0, count), up to `threads` tasks at a
// time, each wholly on one thread: a model run inside a task splits none of
// its loops, so that independent inputs (the windows of a recording) run
// side by side instead of every node waiting for its slowest thread. Tasks
// are handed out one by one, so a thread the system sets aside delays only
// its own task. When tasks throw, the exception of the first of them is
// rethrown after the others have returned; tasks after it are skipped.
void sideBySide(std::int64_t count, int threads, const std::function<void(std::int64_t)>& f);
// Whether the calling thread runs a task of `sideBySide`.
bool insideSideBySide();

// Calls f(begin, end) over [0, count) in chunks of at least `minChunk`,
// spread over the run's threads. A call from inside such a chunk runs on
// its own thread.
void parallelFor(std::int64_t count, std::int64_t minChunk, const std::function<void(std::int64_t, std::int64_t)>& f);

// C = A B (+ C when accumulate), row-major, A m x k, B k x n with row
// strides lda, ldb, ldc; the columns of B and C are split over the run's
// threads, each block one sgemm on its own thread.
void parallelGemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const float* b,
    std::int64_t ldb, bool accumulate, float* c, std::int64_t ldc, bool transposeB = false);

} // namespace OstrelFfi::Onnx

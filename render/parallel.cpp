#include "render/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geom/counters.h"
#include "render/messages.h"
#include "render/preview.h"
#include "render/progress.h"
#include "render/random.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "shade/light.h"

namespace {

int threadCount = 1;

// The processors this process may run on.
int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// Sleeping on an atomic word until it no longer holds `seen`, and waking those
// that sleep on it: the kernel's futex calls themselves. (std::atomic's wait
// yields the processor a number of times before it sleeps, which on a busy
// machine can hand it to another process for a whole time slice.)
template <typename T>
void FutexWait(std::atomic<T>& word, T seen) {
    static_assert(sizeof(T) == sizeof(int));
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, static_cast<int>(seen),
            nullptr, nullptr, 0);
}

template <typename T>
void FutexWake(std::atomic<T>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
            0);
}

// One pixel to trace at a level.
struct Job {
    int x, y, level;
};

// The jobs are handed out in runs of this many, each traced by one thread from
// its first job to its last with its shadow caches emptied at the start: what a
// run's samples find in the caches then depends on the run alone, not on which
// thread traced what before it.
constexpr size_t RUN = 16;

// A leaf picked for a batch, with its mark and priority from before.
struct Picked {
    QuadNode* leaf;
    int16_t mark;
    float priority;
};

// The children a picked leaf's split gives it, made ahead (NodeMakeChildren).
struct Made {
    QuadNode* children[4];
};

// A batch: the leaves picked, with their marks and priorities from before they
// were picked, the pixels their splits need, and their children once made.
struct Batch {
    std::vector<Picked> picked;
    std::vector<Job> jobs;
    std::vector<Made> made;
    // The crew makes the children once the pixels are traced (set by Start).
    bool madeByCrew = false;
    bool empty() const { return picked.empty(); }
};

// The leaves whose children one thread makes at a time.
constexpr size_t MAKE_RUN = 16;

// What one thread counts while it traces: added into the process totals by the
// main thread after every batch, while the thread waits. Each on cache lines of
// its own, so that the threads' counting does not contend.
struct alignas(64) ThreadState {
    Stats stats;
    CounterBlock counters;
    ShadowThread* shadow = nullptr;

    void Use() {
        tRayStats = &stats;
        tCounterBlock = &counters;
        tShadow = shadow;
    }
    void Collect() {
        StatsAdd(gStats, stats);
        stats = Stats{};
        CounterBlockAdd(gCounterTotals, counters);
        counters = CounterBlock{};
        ShadowCountersCollect(*shadow);
    }
};

constexpr uint64_t GATE_CLOSED = uint64_t{1} << 31;
constexpr uint64_t GATE_ACTIVE = GATE_CLOSED - 1;

// Where a worker sleeps between batches: the round it is woken for, and
// whether it sleeps (so that a worker that is watching is not sent a wake-up).
struct alignas(64) Bell {
    std::atomic<unsigned> round{0};
    std::atomic<bool> asleep{false};
};

// The threads of one render: the main thread and threadCount - 1 workers.
class Crew {
  public:
    explicit Crew(int threads);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Traces every job, on every thread, and returns when all are done.
    void Run(const std::vector<Job>& jobs);
    // The same in two halves: the workers start on the jobs (whose storage must
    // stay as it is until Finish), and the main thread joins them and waits for the
    // end. Finish without a Start returns at once. With a batch, the jobs are
    // its own, and once they are all traced the threads make its leaves'
    // children (batch.made, batch.madeByCrew).
    void Start(const std::vector<Job>& jobs, Batch* batch = nullptr);
    void Start(Batch& batch) { Start(batch.jobs, &batch); }
    void Finish();

  private:
    static void* WorkerMain(void* self);
    void Work(size_t worker);
    void Ring(size_t worker, unsigned round);
    void MakeRuns();
    void TraceRuns();
    void AwaitTraced();
    bool Join(unsigned round);

    std::vector<ThreadState> states_;  // [0] the main thread's
    std::vector<pthread_t> workers_;
    // Bumped for every batch, after the batch's jobs are in place. The workers
    // watch it for a while before they sleep, as the main thread watches gate_:
    // batches follow each other closely, and waking a sleeping thread takes
    // longer than a batch's share of the work on many threads.
    std::atomic<unsigned> round_{0};
    // The current batch's round (high 32 bits), whether it is closed (bit 31)
    // and how many workers have joined it and not left yet (the rest). A worker
    // joins a round before it touches the batch and leaves when nothing is left
    // to take; the main thread closes the round once every run is traced and
    // every node made, and waits only for the workers that joined. One that
    // wakes too late (on a busy machine a thread may wait long for a
    // processor) finds the round closed and waits for the next: no batch
    // waits for a thread that took no part in it.
    std::atomic<uint64_t> gate_{0};
    std::atomic<unsigned> left_{0};  // bumped by the last worker to leave a closed round
    std::atomic<bool> waiting_{false};  // the main thread sleeps on left_
    std::atomic<bool> quit_{false};
    // A sleeping worker waits on a word of its own. The main thread wakes only
    // the first worker; every worker that starts a batch wakes the two after it
    // in a binary tree (worker w: 2w + 1 and 2w + 2), so that the cost of the
    // wake-up calls is shared out instead of lying on the main thread's path
    // from one batch to the next.
    std::vector<Bell> bells_;
    std::atomic<int> nextWorker_{0};
    // The jobs being traced: their storage, which a swap of vectors keeps.
    const Job* jobs_ = nullptr;
    size_t jobCount_ = 0;
    std::atomic<size_t> nextRun_{0};
    size_t runCount_ = 0;
    std::atomic<size_t> runsTraced_{0};
    // The leaves whose children are made once every job is traced.
    const Picked* makePicked_ = nullptr;
    Made* made_ = nullptr;
    size_t makeCount_ = 0;
    std::atomic<size_t> nextMake_{0};
    bool started_ = false;
    // The main thread's own counters while the crew exists.
    Stats* savedStats_ = nullptr;
    CounterBlock* savedCounters_ = nullptr;
    ShadowThread* savedShadow_ = nullptr;
};

Crew::Crew(int threads)
    : states_(static_cast<size_t>(threads)), bells_(static_cast<size_t>(threads - 1)) {
    ShadowsPrepareFrame();
    for (ThreadState& s : states_) s.shadow = ShadowThreadCreate();
    savedStats_ = tRayStats;
    savedCounters_ = tCounterBlock;
    savedShadow_ = tShadow;
    states_[0].Use();
    gTracingThreads = true;

    // The ray tree recurses once per level: the workers get at least the stack
    // the main thread has, so that what renders on one thread renders on many.
    size_t stack = 16u << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > stack)
        stack = static_cast<size_t>(limit.rlim_cur);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    workers_.resize(static_cast<size_t>(threads - 1));
    for (pthread_t& worker : workers_) {
        int failed = pthread_create(&worker, &attr, WorkerMain, this);
        if (failed != 0) ReportFatal("Cannot start a rendering thread (error %d).\n", failed);
    }
    pthread_attr_destroy(&attr);
}

Crew::~Crew() {
    quit_ = true;
    const unsigned last = round_.fetch_add(1) + 1;
    for (size_t w = 0; w < bells_.size(); w++) {
        bells_[w].round.store(last);
        FutexWake(bells_[w].round, 1);
    }
    for (pthread_t worker : workers_) pthread_join(worker, nullptr);
    gTracingThreads = false;
    for (ThreadState& s : states_) {
        s.Collect();
        ShadowThreadRelease(s.shadow);
    }
    tRayStats = savedStats_;
    tCounterBlock = savedCounters_;
    tShadow = savedShadow_;
}

void* Crew::WorkerMain(void* self) {
    Crew& crew = *static_cast<Crew*>(self);
    const size_t worker = static_cast<size_t>(crew.nextWorker_.fetch_add(1));
    crew.states_[worker + 1].Use();
    crew.Work(worker);
    return nullptr;
}

// How long a thread watches for the next batch, or for the end of the current
// one, before it sleeps: some tens of microseconds.
constexpr int WATCH_SPINS = 2000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Worker `worker`'s bell is rung for `round`: a sleeping worker is woken.
void Crew::Ring(size_t worker, unsigned round) {
    if (worker >= bells_.size()) return;
    Bell& bell = bells_[worker];
    bell.round.store(round);
    if (bell.asleep.load()) FutexWake(bell.round, 1);
}

void Crew::Work(size_t worker) {
    Bell& bell = bells_[worker];
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < WATCH_SPINS && round_.load() == seen; i++) Pause();
        if (round_.load() == seen) {
            // The bell is read after asleep is set and before round_ is looked
            // at again: a ring for a later round either comes after that read
            // (and ends the wait, or keeps it from starting) or before it, and
            // then round_ shows the new round already. A late ring for a round
            // already done only makes the worker look again.
            bell.asleep.store(true);
            unsigned rung = bell.round.load();
            while (round_.load() == seen) {
                FutexWait(bell.round, rung);
                rung = bell.round.load();
            }
            bell.asleep.store(false);
        }
        seen = round_.load();
        Ring(2 * worker + 1, seen);
        Ring(2 * worker + 2, seen);
        if (quit_.load()) return;
        if (!Join(seen)) continue;
        TraceRuns();
        if (makeCount_ > 0) {
            AwaitTraced();
            MakeRuns();
        }
        const uint64_t was = gate_.fetch_sub(1);
        if ((was & GATE_CLOSED) != 0 && (was & GATE_ACTIVE) == 1) {
            left_.fetch_add(1);
            if (waiting_.load()) FutexWake(left_, 1);
        }
    }
}

bool Crew::Join(unsigned round) {
    uint64_t gate = gate_.load();
    for (;;) {
        if ((gate >> 32) != round || (gate & GATE_CLOSED) != 0) return false;
        if (gate_.compare_exchange_weak(gate, gate + 1)) return true;
    }
}

void Crew::MakeRuns() {
    const Picked* picked = makePicked_;
    Made* made = made_;
    const size_t count = makeCount_;
    for (;;) {
        const size_t first = nextMake_.fetch_add(1) * MAKE_RUN;
        if (first >= count) return;
        const size_t end = std::min(first + MAKE_RUN, count);
        for (size_t i = first; i < end; i++) NodeMakeChildren(picked[i].leaf, made[i].children);
    }
}

// Until every run of the batch is traced: the last runs are being traced by
// other threads, so this is short, unless such a thread has lost its processor
// (on a busy machine), which the yields then give back.
void Crew::AwaitTraced() {
    for (int spins = 0; runsTraced_.load() < runCount_; spins++) {
        if (spins < WATCH_SPINS) {
            Pause();
        } else {
            sched_yield();
        }
    }
}

void Crew::TraceRuns() {
    const Job* jobs = jobs_;
    const size_t count = jobCount_;
    for (;;) {
        const size_t first = nextRun_.fetch_add(1) * RUN;
        if (first >= count) return;
        const size_t end = std::min(first + RUN, count);
        ShadowThreadForget();
        for (size_t i = first; i < end; i++) PixelTrace(jobs[i].x, jobs[i].y, jobs[i].level);
        runsTraced_.fetch_add(1);
    }
}

void Crew::Start(const std::vector<Job>& jobs, Batch* batch) {
    if (jobs.empty()) return;
    jobs_ = jobs.data();
    jobCount_ = jobs.size();
    nextRun_ = 0;
    runCount_ = (jobs.size() + RUN - 1) / RUN;
    runsTraced_ = 0;
    if (batch != nullptr) {
        batch->made.resize(batch->picked.size());
        batch->madeByCrew = true;
        makePicked_ = batch->picked.data();
        made_ = batch->made.data();
        makeCount_ = batch->picked.size();
    } else {
        makeCount_ = 0;
    }
    nextMake_ = 0;
    const unsigned round = round_.load() + 1;
    gate_.store(static_cast<uint64_t>(round) << 32);
    round_.store(round);
    started_ = true;
    Ring(0, round);
}

void Crew::Finish() {
    if (!started_) return;
    started_ = false;
    TraceRuns();
    if (makeCount_ > 0) {
        AwaitTraced();
        MakeRuns();
    }
    // Every run is traced and every node made (or being made by a worker that
    // joined): no one may join any more, and those that did are waited for.
    if ((gate_.fetch_or(GATE_CLOSED) & GATE_ACTIVE) != 0) {
        for (int i = 0; i < WATCH_SPINS && (gate_.load() & GATE_ACTIVE) != 0; i++) Pause();
        if ((gate_.load() & GATE_ACTIVE) != 0) {
            // As a worker's asleep flag: set before left_ and gate_ are read
            // again, so that the last worker to leave either sees it and wakes
            // the main thread, or has left before those reads.
            waiting_.store(true);
            unsigned seen = left_.load();
            while ((gate_.load() & GATE_ACTIVE) != 0) {
                FutexWait(left_, seen);
                seen = left_.load();
            }
            waiting_.store(false);
        }
    }
    for (ThreadState& s : states_) s.Collect();
}

void Crew::Run(const std::vector<Job>& jobs) {
    Start(jobs);
    Finish();
}

// The pixels that splitting `node` traces (NodeSplit, and NodeCreate for the
// children that are small), claimed and added to jobs in the order NodeSplit
// would trace them.
//
// PixelClaim's work, except that the pixels newly traced are counted here and
// added to the render's counts once per batch (AddClaimed): those counts lie
// beside fields that every thread reads while it traces, and a write to them
// per pixel would take that cache line away from the tracing threads each time.
size_t claimed[2] = {0, 0};

void Claim(int x, int y, int level, std::vector<Job>& jobs) {
    RenderState& r = gRender;
    uint8_t& sample = r.sampleMap[static_cast<size_t>(y) * static_cast<size_t>(r.width) +
                                  static_cast<size_t>(x)];
    if (sample >= SAMPLE_ONE + level) return;
    if (sample < SAMPLE_ONE) claimed[0]++;
    if (level == 1) claimed[1]++;
    sample = static_cast<uint8_t>(SAMPLE_ONE + level);
    jobs.push_back({x, y, level});
}

void AddClaimed() {
    gRender.traced[0] += claimed[0];
    gRender.traced[1] += claimed[1];
    claimed[0] = claimed[1] = 0;
}

void ClaimRect(int x, int y, int w, int h, std::vector<Job>& jobs) {
    if ((w + 1) * (h + 1) > 8) return;  // not small: only its corners are traced
    for (int row = y; row <= y + h; row++) {
        for (int column = x; column <= x + w; column++) Claim(column, row, gRender.pass, jobs);
    }
}

void ClaimSplit(const QuadNode* node, std::vector<Job>& jobs) {
    const int w = node->w, h = node->h;
    const int x0 = node->x, y0 = node->y;
    const int x1 = x0 + w, y1 = y0 + h;
    if (w == 0 && h == 0) {
        Claim(x0, y0, gRender.pass, jobs);
        return;
    }
    const int hw = w / 2, hh = h / 2;
    const int xm = x0 + hw, ym = y0 + hh;
    const bool splitX = w > 0, splitY = h > 0;
    const int corners[12][2] = {{xm, y0},     {x0, ym},         {xm, ym},     {x1, ym},
                                {xm, y1},     {xm + 1, y0},     {xm + 1, ym}, {x0, ym + 1},
                                {xm, ym + 1}, {xm + 1, ym + 1}, {x1, ym + 1}, {xm + 1, y1}};
    for (const auto& p : corners) {
        if (p[0] <= x1 && p[1] <= y1) Claim(p[0], p[1], 0, jobs);
    }
    ClaimRect(x0, y0, hw, hh, jobs);
    if (splitX) ClaimRect(xm + 1, y0, w - hw - 1, hh, jobs);
    if (splitY) ClaimRect(x0, ym + 1, hw, h - hh - 1, jobs);
    if (splitX && splitY) ClaimRect(xm + 1, ym + 1, w - hw - 1, h - hh - 1, jobs);
}

// Traces what the leaves' splits need, then splits them in order.
void SplitAll(Crew& crew, const std::vector<QuadNode*>& leaves, std::vector<Job>& jobs) {
    jobs.clear();
    for (const QuadNode* leaf : leaves) ClaimSplit(leaf, jobs);
    AddClaimed();
    crew.Run(jobs);
    for (QuadNode* leaf : leaves) NodeSplit(leaf);
}

// The leaves Deepen(root, level) splits, in its order.
void DeepenLeaves(QuadNode* node, int level, std::vector<QuadNode*>& out) {
    if (node->level == level) return;
    if (node->leaf) {
        out.push_back(node);
        return;
    }
    for (QuadNode* child : node->children) {
        if (child != nullptr) DeepenLeaves(child, level, out);
    }
}

void Uniform(Crew& crew) {
    RenderState& r = gRender;
    std::vector<Job> jobs;
    Claim(0, 0, 0, jobs);
    Claim(r.width - 1, 0, 0, jobs);
    Claim(r.width - 1, r.height - 1, 0, jobs);
    Claim(0, r.height - 1, 0, jobs);
    ClaimRect(0, 0, r.width - 1, r.height - 1, jobs);
    AddClaimed();
    crew.Run(jobs);
    r.root = NodeCreate(0, 0, r.width - 1, r.height - 1, 0, nullptr);
    // A coarse picture of 32 x 32 cells before any priority is used.
    std::vector<QuadNode*> leaves, batch;
    for (int level = 1; level <= 5; level++) {
        leaves.clear();
        DeepenLeaves(r.root, level, leaves);
        for (size_t i = 0; i < leaves.size(); i += RENDER_BATCH) {
            const size_t end = std::min(leaves.size(), i + RENDER_BATCH);
            batch.assign(leaves.begin() + static_cast<long>(i),
                         leaves.begin() + static_cast<long>(end));
            SplitAll(crew, batch, jobs);
        }
    }
}

// PriorityUpdate from node up, stopping at the first node whose mark and
// priority come out as they were: the nodes above it were worked out from
// those very values. Every change the parallel renderer makes to the tree goes
// up this way, so the nodes above a changed one always agree with it.
void Propagate(QuadNode* node) {
    const RenderState& r = gRender;
    for (; node != nullptr; node = node->parent) {
        bool open = false;
        bool allFull = true;
        float best = 0;
        for (const QuadNode* child : node->children) {
            if (child == nullptr) continue;
            if (child->mark != 2) allFull = false;
            if (!NodeInScope(child)) continue;
            if (!NodeFinished(child)) open = true;
            if (child->priority > best) best = child->priority;
        }
        const int16_t mark = static_cast<int16_t>(open ? 0 : allFull ? 2 : r.pass + 1);
        const float priority = open ? best : 0;
        if (mark == node->mark && priority == node->priority) return;
        node->mark = mark;
        node->priority = priority;
    }
}

// Picks up to RENDER_BATCH leaves in the order NextNode would give them if each
// were split before the next is chosen: a leaf picked counts as finished until
// its batch is split, so the descent passes on to the next. With `buttons` the
// buttons are polled first, as NextNode polls them. Then claims the pixels the
// splits need.
void Pick(Batch& batch, bool buttons) {
    RenderState& r = gRender;
    batch.picked.clear();
    batch.jobs.clear();
    auto take = [&](QuadNode* leaf) {
        batch.picked.push_back({leaf, leaf->mark, leaf->priority});
        leaf->mark = static_cast<int16_t>(r.pass + 1);
        leaf->priority = 0;
        Propagate(leaf->parent);
    };
    if (buttons && PreviewButtonDown(1)) {
        r.pass = 0;
        if (QuadNode* leaf = NodeUnderPointer(r.root)) take(leaf);
    } else if (buttons && PreviewButtonDown(3)) {
        r.pass = 1;
        if (QuadNode* leaf = NodeUnderPointer(r.root)) take(leaf);
    }
    while (batch.picked.size() < static_cast<size_t>(RENDER_BATCH)) {
        if (NodeFinished(r.root)) {
            // Finished for good only when nothing is waiting to be split.
            if (!batch.picked.empty() || !buttons || !r.regionOn) break;
            r.regionOn = false;
            RegionUpdate(r.root);
            continue;
        }
        QuadNode* leaf = NodeDescend(r.root);
        if (leaf == nullptr) break;
        take(leaf);
    }
    for (const Picked& p : batch.picked) ClaimSplit(p.leaf, batch.jobs);
    AddClaimed();
}

// Splits the batch's leaves (traced by now) in the order picked. A leaf in scope
// becomes an inner node whose mark and priority come from its new children,
// compared with those it had while picked; a leaf outside the region (one under
// the pointer) gets back what it had before it was picked, since its split
// leaves the priorities alone. The crew has made the children if the batch
// went to its Start; otherwise they are made here.
void Split(Batch& batch) {
    for (const Picked& p : batch.picked) {
        if (NodeInScope(p.leaf)) continue;
        p.leaf->mark = p.mark;
        p.leaf->priority = p.priority;
        Propagate(p.leaf->parent);
    }
    if (!batch.madeByCrew) {
        batch.made.resize(batch.picked.size());
        for (size_t i = 0; i < batch.picked.size(); i++)
            NodeMakeChildren(batch.picked[i].leaf, batch.made[i].children);
    }
    for (size_t i = 0; i < batch.picked.size(); i++) {
        QuadNode* leaf = batch.picked[i].leaf;
        const bool inScope = NodeInScope(leaf);
        NodeAdopt(leaf, batch.made[i].children);
        // A single pixel stays a leaf, finished as it was while picked.
        if (inScope && !leaf->leaf) Propagate(leaf);
    }
    batch.picked.clear();
    batch.jobs.clear();
    batch.made.clear();
    batch.madeByCrew = false;
}

bool AnyButtonDown() {
    return PreviewButtonDown(1) || PreviewButtonDown(2) || PreviewButtonDown(3);
}

// The refinement loop. On the normal pass, with no button held, the next batch
// is picked (from the tree as it stands, the leaves of the batch being traced
// still out of it) and its pixels claimed while the threads trace the current
// one, and the threads trace it while the main thread splits the current one.
// That reads only pixels of earlier batches, which no thread writes any more.
// The threads make a batch's new nodes as soon as its pixels are traced.
// The supersampling pass traces pixels again, so there each batch is split
// before the next is picked.
void Loop(Crew& crew) {
    RenderState& r = gRender;
    Batch current, next;
    Pick(current, true);
    crew.Start(current);
    while (!current.empty()) {
        const bool ahead = r.pass == 0 && !AnyButtonDown();
        if (ahead) Pick(next, false);
        crew.Finish();
        crew.Start(next);
        Split(current);
        if (PreviewExposed()) NodeRepaint(r.root);
        if (PreviewButtonDown(2)) {
            // The region changes the marks: nothing may be waiting to be split.
            crew.Finish();
            Split(next);
            RegionSelect();
        }
        if (next.empty()) {
            Pick(next, true);
            crew.Start(next);
        }
        std::swap(current, next);
    }
    crew.Finish();
    PreviewFlush();
    while (PreviewExposed()) NodeRepaint(r.root);
    PreviewFlush();
}

}  // namespace

bool ParseThreadCount(const char* text, int processors, int& count) {
    if (text == nullptr || *text == '\0') return false;
    long value = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > RENDER_THREADS_MAX) return false;
    }
    count = value == 0 ? processors : static_cast<int>(value);
    if (count > RENDER_THREADS_MAX) count = RENDER_THREADS_MAX;
    if (count < 1) count = 1;
    return true;
}

void RenderThreadsSetup() {
    const char* text = std::getenv("LUMDRAW_THREADS");
    if (text == nullptr) {
        threadCount = 1;
        return;
    }
    int count = 1;
    if (!ParseThreadCount(text, Processors(), count)) {
        ReportError("LUMDRAW_THREADS must be a whole number from 0 to %d, not \"%s\".\n",
                    RENDER_THREADS_MAX, PrintableName(text).c_str());
    }
    threadCount = count;
}

int RenderThreads() {
    return threadCount;
}

void SetRenderThreads(int threads) {
    threadCount = threads < 1 ? 1 : threads;
}

void ParallelRefine() {
    Crew crew(threadCount);
    ProgressBegin();
    Uniform(crew);
    Loop(crew);
    ProgressEnd();
}

void ParallelSupersample() {
    Crew crew(threadCount);
    ProgressBegin();
    gRender.pass = 1;
    Loop(crew);
    ProgressEnd();
}

// Rendering on several threads. LUMDRAW_THREADS=N in the environment asks for N
// threads (0: one per processor the program may run on); unset or 1 keeps the
// sequential renderer.
//
// The parallel renderer refines the same quadtree as the sequential one, in
// batches: the main thread picks up to RENDER_BATCH leaves in priority order
// (the leaf under the pointer first while a button is held), claims the pixels
// their splits need, lets every thread (itself included) trace them and then
// make the leaves' new nodes, links those in in the order picked, paints, serves
// the window and acts on the mouse at the next batch; on the normal pass the
// next batch is picked while the current one is traced. The batch size does not depend on the number of
// threads, and every sample draws its random numbers from a generator seeded
// from its own identity, so the picture is the same for every N >= 2, with or
// without a window.
#pragma once

// The leaves refined per batch.
constexpr int RENDER_BATCH = 256;
// The most threads LUMDRAW_THREADS may ask for.
constexpr int RENDER_THREADS_MAX = 1024;

// Reads LUMDRAW_THREADS once, at start-up: anything but a whole number from 0 to
// RENDER_THREADS_MAX is an error.
void RenderThreadsSetup();
// The number of threads the renderer uses (1: the sequential renderer).
int RenderThreads();
// Sets it directly (tests).
void SetRenderThreads(int threads);
// The value of LUMDRAW_THREADS as a count: false for text that is not a whole
// number from 0 to RENDER_THREADS_MAX. 0 becomes `processors`.
bool ParseThreadCount(const char* text, int processors, int& count);

// The parallel counterparts of RenderRefine and RenderSupersample: the uniform
// tree to level 5 and the refinement loop, or the loop at the supersampling
// level. They start the threads and stop them before they return.
void ParallelRefine();
void ParallelSupersample();

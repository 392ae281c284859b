// The program's pseudo-random generator: additive feedback on a 31-word state with
// the trinomial x^31 + x^3 + 1, seeded by a linear congruential fill. It is the
// program's own so that a scene gives the same picture on every platform.
#pragma once

#include <cstdint>

namespace rng {

void srandom(uint32_t seed);
// An integer in 0 .. 2^31 - 1.
long random();

// The generator's whole state, so that a run can start several frames from the
// same point of the sequence.
struct State {
    uint32_t words[31];
    int front, rear;
};
State SaveState();
void RestoreState(const State& state);

// A generator of its own for one pixel sample of the parallel renderer, seeded
// from the sample's identity, so that what the sample draws does not depend on
// which thread traces it or on what was traced before it. Its numbers are the
// top 31 bits of a 64-bit counter-based mix (the SplitMix64 finaliser).
struct SampleStream {
    uint64_t state = 0;
    long Next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<long>(z >> 33);
    }
};
// The stream for the sample identified by the five numbers (screen pixel, level,
// sample number, frame).
SampleStream SampleStreamFor(int x, int y, int level, int sample, int frame);
// The stream random() draws from on the calling thread; null (the start of
// every thread) means the program's generator above.
extern thread_local constinit SampleStream* tSampleStream;

}  // namespace rng

// random() / (2^31 - 1): a value in [0, 1].
inline double Uniform() {
    return static_cast<double>(rng::random()) / 2147483647.0;
}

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

}  // namespace rng

// random() / (2^31 - 1): a value in [0, 1].
inline double Uniform() { return static_cast<double>(rng::random()) / 2147483647.0; }

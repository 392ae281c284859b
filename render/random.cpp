#include "render/random.h"

#include <initializer_list>

namespace rng {
namespace {

// Degree and separation of the trinomial x^31 + x^3 + 1.
constexpr int DEG = 31;
constexpr int SEP = 3;

uint32_t state[DEG];
int front = SEP;  // index of the lagged term that receives the sum
int rear = 0;

}  // namespace

void srandom(uint32_t seed) {
    state[0] = seed;
    for (int i = 1; i < DEG; i++) state[i] = 1103515245u * state[i - 1] + 12345u;
    front = SEP;
    rear = 0;
    for (int i = 0; i < 10 * DEG; i++) random();
}

long random() {
    if (SampleStream* stream = tSampleStream) return stream->Next();
    state[front] += state[rear];
    long result = static_cast<long>((state[front] >> 1) & 0x7fffffff);
    if (++front >= DEG) front = 0;
    if (++rear >= DEG) rear = 0;
    return result;
}

thread_local constinit SampleStream* tSampleStream = nullptr;

SampleStream SampleStreamFor(int x, int y, int level, int sample, int frame) {
    // Each number is folded in through a full mix, so that neighbouring pixels
    // and samples start from unrelated states.
    SampleStream mix{0x6c756d64726177ull};  // any fixed start
    for (int v : {x, y, level, sample, frame}) {
        mix.state ^= static_cast<uint32_t>(v);
        mix.state = static_cast<uint64_t>(mix.Next());
        mix.state = (mix.state << 31) ^ static_cast<uint64_t>(mix.Next());
    }
    return mix;
}

State SaveState() {
    State saved{};
    for (int i = 0; i < DEG; i++) saved.words[i] = state[i];
    saved.front = front;
    saved.rear = rear;
    return saved;
}

void RestoreState(const State& saved) {
    for (int i = 0; i < DEG; i++) state[i] = saved.words[i];
    front = saved.front;
    rear = saved.rear;
}

}  // namespace rng

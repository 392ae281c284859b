#include "texture/noise.h"

#include <bit>
#include <cmath>
#include <utility>

#include "render/random.h"

uint16_t PermTable[PERM_SIZE];
double LatticeValues[LATTICE_VALUES];

namespace {

// The byte table of CRC-16/ARC (reflected polynomial 0xA001).
struct CrcTable {
    uint16_t entry[256];
    constexpr CrcTable() : entry() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
            entry[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

uint16_t CrcDouble(uint16_t crc, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int b = 0; b < 8; ++b) {  // least significant byte first: little-endian order
        uint8_t byte = static_cast<uint8_t>(bits >> (8 * b));
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc.entry[(crc ^ byte) & 0xFF]);
    }
    return crc;
}

// The lattice cell of a coordinate already offset by 1000000: its integer part
// toward zero. The range the noise serves keeps it well inside int; anything
// beyond (a huge or non-finite point) is folded by the noise's period first, so
// that the conversion stays defined.
inline int Cell(double& x) {
    if (!(x > -2.0e9 && x < 2.0e9)) {
        x = std::fmod(x, static_cast<double>(PERM_SIZE));
        if (x != x) x = 0;
    }
    return static_cast<int>(x);
}

// The eight corners of p's cell: their hashed table indices and the weights.
struct Corners {
    int h[8];  // index (i - ix) + 2 (j - iy) + 4 (k - iz)
    double fx, fy, fz, sx, sy, sz;
};

inline void FindCorners(const Vector& p, Corners& c) {
    double x = p.x + 1000000, y = p.y + 1000000, z = p.z + 1000000;
    int ix = Cell(x), iy = Cell(y), iz = Cell(z);
    c.fx = x - ix;
    c.fy = y - iy;
    c.fz = z - iz;
    c.sx = c.fx * c.fx * (3 - 2 * c.fx);
    c.sy = c.fy * c.fy * (3 - 2 * c.fy);
    c.sz = c.fz * c.fz * (3 - 2 * c.fz);
    const int px[2] = {PermTable[ix & 4095], PermTable[(ix + 1) & 4095]};
    const int jy[2] = {iy & 4095, (iy + 1) & 4095};
    const int kz[2] = {iz & 4095, (iz + 1) & 4095};
    for (int dj = 0; dj < 2; ++dj) {
        for (int di = 0; di < 2; ++di) {
            const int pij = PermTable[px[di] ^ jy[dj]];
            c.h[di + 2 * dj] = PermTable[pij ^ kz[0]] & 255;
            c.h[di + 2 * dj + 4] = PermTable[pij ^ kz[1]] & 255;
        }
    }
}

// The corner value of component `offset` (0, 4 or 8) at corner n.
inline double CornerValue(const Corners& c, int n, int offset) {
    const double* g = &LatticeValues[c.h[n] + offset];
    const double dx = (n & 1) ? c.fx - 1 : c.fx;
    const double dy = (n & 2) ? c.fy - 1 : c.fy;
    const double dz = (n & 4) ? c.fz - 1 : c.fz;
    return 0.5 * g[0] + g[1] * dx + g[2] * dy + g[3] * dz;
}

// The trilinear blend of one component over the eight corners.
inline double Blend(const Corners& c, int offset) {
    double v[8];
    for (int n = 0; n < 8; ++n) v[n] = CornerValue(c, n, offset);
    const double x00 = v[0] + c.sx * (v[1] - v[0]);
    const double x10 = v[2] + c.sx * (v[3] - v[2]);
    const double x01 = v[4] + c.sx * (v[5] - v[4]);
    const double x11 = v[6] + c.sx * (v[7] - v[6]);
    const double y0 = x00 + c.sy * (x10 - x00);
    const double y1 = x01 + c.sy * (x11 - x01);
    return y0 + c.sz * (y1 - y0);
}

}  // namespace

void NoiseTablesInit() {
    rng::srandom(1);
    for (int i = 0; i < PERM_SIZE; ++i) PermTable[i] = static_cast<uint16_t>(i);
    const double top = std::pow(2.0, 31) - 1;
    for (int i = PERM_SIZE - 1; i >= 1; --i) {
        const double r = static_cast<double>(rng::random()) / top;
        int j = static_cast<int>(PERM_SIZE * r);
        if (j > PERM_SIZE - 1) j = PERM_SIZE - 1;  // the draw 2^31 - 1 gives r = 1
        std::swap(PermTable[i], PermTable[j]);
    }
    for (int i = 0; i < LATTICE_VALUES; ++i) {
        Vector v(i, i, i);
        LatticeValues[i] = LatticeHash(v) * 0.000030517578125 - 1;
    }
}

int LatticeHash(Vector& v) {
    v = 0.12345 * v;
    uint16_t crc = 0;
    crc = CrcDouble(crc, v.x);
    crc = CrcDouble(crc, v.y);
    crc = CrcDouble(crc, v.z);
    return crc;
}

double LatticeNoise(const Vector& p) {
    Corners c;
    FindCorners(p, c);
    return Blend(c, 0);
}

void LatticeNoiseVec(const Vector& p, Vector& out) {
    Corners c;
    FindCorners(p, c);
    out = Vector(Blend(c, 0), Blend(c, 4), Blend(c, 8));
}

double NoiseOctaves(const Vector& p, int n) { return FractalSum(p, 0.5, 2.0, n); }

double AbsOctaveSum(const Vector& p, int n) {
    double sum = 0, a = 1;
    Vector q = p;
    // Once the amplitude has underflowed to 0 the remaining octaves add nothing,
    // so a huge octave count written in a scene does not run on for ever.
    for (int i = 0; i < n && a != 0; ++i) {
        sum += a * std::fabs(LatticeNoise(q));
        q = 2.0 * q;
        a *= 0.5;
    }
    return sum;
}

double FractalSum(const Vector& p, double omega, double lambda, int n) {
    double sum = 0, a = 1;
    Vector q = p;
    for (int i = 0; i < n && a != 0; ++i) {  // as in AbsOctaveSum
        sum += a * LatticeNoise(q);
        q = lambda * q;
        a *= omega;
    }
    return sum;
}

void FractalSumVec(const Vector& p, double omega, double lambda, int n, Vector& out) {
    out = Vector(0, 0, 0);
    double a = 1;
    Vector q = p;
    for (int i = 0; i < n; ++i) {
        Vector d;
        LatticeNoiseVec(q, d);
        out += a * d;
        a *= omega;
        if (a < EPSILON) break;
        q = lambda * q;
    }
}

// The noise against a second reading of its definition, written here from
// scratch: the tables from the generator seeded with 1 and a bitwise CRC, and the
// noise as the sum over its eight corners with their weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/random.h"
#include "texture/noise.h"

namespace {

// CRC-16/ARC bit by bit: reflected polynomial 0xA001, initial value 0.
uint16_t Crc16(const unsigned char* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the low end because the polynomial is reflected and bits leave from
        // the right. A single byte 1 goes 0x0001, 0xA001, 0xF001 and so on, to 0xC0C1 after eight
        // steps.
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Hashes the 24 bytes of the three scaled doubles, x first. The bytes are cut out by shifts,
// lowest first, so the result does not depend on the byte order of the machine.
int ReferenceHash(double x, double y, double z) {
    const double v[3] = {0.12345 * x, 0.12345 * y, 0.12345 * z};
    unsigned char bytes[24];
    for (int c = 0; c < 3; ++c) {
        uint64_t bits;
        std::memcpy(&bits, &v[c], 8);
        for (int b = 0; b < 8; ++b) bytes[8 * c + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    return Crc16(bytes, 24);
}

struct Reference {
    std::vector<int> perm = std::vector<int>(4096);
    // The highest index used is 266: hash 255, plus 8 for component 2, plus 3 for its last
    // gradient value.
    std::vector<double> values = std::vector<double>(267);

    Reference() {
        // Both tables depend on the exact sequence of draws, so the generator is restarted here.
        // It is shared, and later draws elsewhere continue from where this leaves it.
        rng::srandom(1);
        for (int i = 0; i < 4096; ++i) perm[i] = i;
        // A shuffle from the top down. The partner j is drawn over the whole table, not only up to
        // i, so changing the range, the direction or the number of draws gives another
        // permutation.
        for (int i = 4095; i >= 1; --i) {
            double r = rng::random() / (std::pow(2.0, 31) - 1);
            int j = static_cast<int>(4096 * r);
            std::swap(perm[i], perm[j]);
        }
        // Maps a 16-bit hash from 0..65535 onto [-1, 1). Entry 0 hashes 24 zero bytes, which gives
        // 0 and so the value -1.
        for (int i = 0; i < 267; ++i) values[i] = ReferenceHash(i, i, i) / 32768.0 - 1;
    }

    // Component c of the noise: the corner values weighted by the smooth weights.
    double Noise(double px, double py, double pz, int c = 0) const {
        // The shift makes the casts below round down for negative coordinates too, as long as they
        // stay above -1000000. For -3.7 it gives 999996.3, hence cell 999996 and fraction 0.3.
        const double x = px + 1000000, y = py + 1000000, z = pz + 1000000;
        const int ix = static_cast<int>(x), iy = static_cast<int>(y), iz = static_cast<int>(z);
        // Goes from 0 to 1 with zero slope at both ends, so neighbouring cells join smoothly.
        auto s = [](double f) { return f * f * (3 - 2 * f); };
        const double sx = s(x - ix), sy = s(y - iy), sz = s(z - iz);
        double sum = 0;
        for (int i = ix; i <= ix + 1; ++i)
            for (int j = iy; j <= iy + 1; ++j)
                for (int k = iz; k <= iz + 1; ++k) {
                    // Masked coordinates and table entries both lie in 0..4095, so each XOR is
                    // again a valid index. The mask is also what makes the noise repeat every 4096
                    // units.
                    const int h = perm[perm[perm[i & 4095] ^ (j & 4095)] ^ (k & 4095)] & 255;
                    const double* g = &values[h + 4 * c];
                    // Half the first value plus a gradient times the offset from this corner. At
                    // the corner itself the offset is zero and only the half value is left.
                    const double corner = 0.5 * g[0] + g[1] * (x - i) + g[2] * (y - j) + g[3] * (z - k);
                    const double w = (i == ix ? 1 - sx : sx) * (j == iy ? 1 - sy : sy) *
                                     (k == iz ? 1 - sz : sz);
                    sum += w * corner;
                }
        return sum;
    }
};

class Noise : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NoiseTablesInit(); }
    // Built once, on first use, and then shared by the tests. Its constructor reseeds the
    // generator.
    static const Reference& Ref() {
        static const Reference r;
        return r;
    }
};

const Vector kPoints[] = {{0.5, 0.25, 0.125}, {-3.7, 12.2, 0.01}, {100.3, -250.9, 7.77},
                          {1e-3, 2e-3, -5e-3}, {-999.5, 31.25, 4095.9}, {3, -4, 5}};

TEST_F(Noise, TablesFollowTheirDefinition) {
    const Reference& r = Ref();
    std::vector<bool> seen(4096, false);
    for (int i = 0; i < PERM_SIZE; ++i) {
        // Checked before the entry is used as an index into seen. With 4096 entries, finding each
        // value at least once means that none is repeated.
        ASSERT_EQ(PermTable[i], r.perm[i]) << i;
        seen[PermTable[i]] = true;
    }
    for (bool s : seen) ASSERT_TRUE(s);  // a permutation
    for (int i = 0; i < LATTICE_VALUES; ++i) {
        ASSERT_EQ(LatticeValues[i], r.values[i]) << i;
        ASSERT_GE(LatticeValues[i], -1.0);
        ASSERT_LT(LatticeValues[i], 1.0);
    }
}

TEST_F(Noise, HashIsCrc16ArcOfTheScaledVector) {
    const unsigned char check[] = "123456789";
    EXPECT_EQ(Crc16(check, 9), 0xBB3D);  // the reference CRC's check value
    // Not const, because LatticeHash scales its argument in place.
    Vector v(1.5, -2, 1e6);
    EXPECT_EQ(LatticeHash(v), ReferenceHash(1.5, -2, 1e6));
    EXPECT_EQ(v, Vector(0.12345 * 1.5, 0.12345 * -2, 0.12345 * 1e6));  // written back
}

TEST_F(Noise, ValuesAreThoseOfTheDefinition) {
    for (const Vector& p : kPoints) {
        EXPECT_NEAR(LatticeNoise(p), Ref().Noise(p.x, p.y, p.z), 1e-12);
        Vector v;
        LatticeNoiseVec(p, v);
        // Exact, unlike the other two components: the first one must be the scalar noise itself.
        EXPECT_EQ(v.x, LatticeNoise(p));
        EXPECT_NEAR(v.y, Ref().Noise(p.x, p.y, p.z, 1), 1e-12);
        EXPECT_NEAR(v.z, Ref().Noise(p.x, p.y, p.z, 2), 1e-12);
    }
}

TEST_F(Noise, LatticePointGivesHalfItsCornerValue) {
    const Reference& r = Ref();
    for (int x : {0, 3, -7, 250}) {
        const int i = x + 1000000, j = 2 + 1000000, k = -5 + 1000000;
        const int h = r.perm[r.perm[r.perm[i & 4095] ^ (j & 4095)] ^ (k & 4095)] & 255;
        // At whole coordinates the full weight falls on one corner, and its gradient terms vanish.
        EXPECT_DOUBLE_EQ(LatticeNoise(Vector(x, 2, -5)), 0.5 * r.values[h]);
    }
}

TEST_F(Noise, RepeatsEvery4096Units) {
    for (const Vector& p : {Vector(0.3, 0.6, 0.9), Vector(-12.4, 3.3, 7.5)}) {
        const double n = LatticeNoise(p);
        EXPECT_NEAR(LatticeNoise(p + Vector(4096, 0, 0)), n, 1e-9);
        EXPECT_NEAR(LatticeNoise(p + Vector(0, 4096, 0)), n, 1e-9);
        EXPECT_NEAR(LatticeNoise(p + Vector(0, 0, -4096)), n, 1e-9);
        // Half the period must give another value, or the repeat would be shorter than 4096.
        EXPECT_NE(LatticeNoise(p + Vector(2048, 0, 0)), n);
    }
}

TEST_F(Noise, OctaveSums) {
    const Vector p(0.37, -1.21, 2.5);
    double octaves = 0, abs = 0, fractal = 0;
    for (int i = 0; i < 6; ++i) {
        // Octave i runs at frequency 2^i with weight 0.5^i. The fractal sum uses 2.5^i and 0.6^i
        // instead.
        const Vector q = std::pow(2.0, i) * p;
        octaves += std::pow(0.5, i) * LatticeNoise(q);
        abs += std::pow(0.5, i) * std::fabs(LatticeNoise(q));
        fractal += std::pow(0.6, i) * LatticeNoise(std::pow(2.5, i) * p);
    }
    EXPECT_NEAR(NoiseOctaves(p, 6), octaves, 1e-12);
    EXPECT_NEAR(AbsOctaveSum(p, 6), abs, 1e-12);
    EXPECT_NEAR(FractalSum(p, 0.6, 2.5, 6), fractal, 1e-12);
    EXPECT_EQ(NoiseOctaves(p, 1), LatticeNoise(p));
    // A count of zero or less is an empty sum, not an error.
    for (int n : {0, -3}) {
        EXPECT_EQ(NoiseOctaves(p, n), 0.0);
        EXPECT_EQ(AbsOctaveSum(p, n), 0.0);
        EXPECT_EQ(FractalSum(p, 0.6, 2.5, n), 0.0);
    }
}

// The vector sum stops once the next amplitude falls below EPSILON.
TEST_F(Noise, FractalSumVecAmplitudeCutOff) {
    const Vector p(0.37, -1.21, 2.5);
    auto octave = [&](int i, double omega, double lambda) {
        Vector d;
        LatticeNoiseVec(std::pow(lambda, i) * p, d);
        return std::pow(omega, i) * d;
    };
    auto expectNear = [](const Vector& a, const Vector& b) {
        EXPECT_NEAR(a.x, b.x, 1e-12);
        EXPECT_NEAR(a.y, b.y, 1e-12);
        EXPECT_NEAR(a.z, b.z, 1e-12);
    };
    Vector out;
    FractalSumVec(p, 0.5, 2, 4, out);
    expectNear(out, octave(0, 0.5, 2) + octave(1, 0.5, 2) + octave(2, 0.5, 2) + octave(3, 0.5, 2));
    // omega = EPSILON: after the second octave the amplitude is 1e-10.
    FractalSumVec(p, EPSILON, 2, 5, out);
    expectNear(out, octave(0, EPSILON, 2) + octave(1, EPSILON, 2));
    // Below it: one octave.
    FractalSumVec(p, 0.9e-5, 2, 5, out);
    Vector first;
    LatticeNoiseVec(p, first);
    EXPECT_EQ(out, first);
    // The vector still holds the previous result, so this also shows that zero octaves overwrite
    // it.
    FractalSumVec(p, 0.5, 2, 0, out);
    EXPECT_EQ(out, Vector(0, 0, 0));
}

TEST_F(Noise, RebuildingGivesTheSameTables) {
    const Vector p(1.1, 2.2, 3.3);
    const double before = LatticeNoise(p);
    // Leaves the generator in another state, to show that the rebuild does its own seeding.
    rng::srandom(77);
    NoiseTablesInit();
    EXPECT_EQ(LatticeNoise(p), before);
}

TEST_F(Noise, FarAndNonFinitePointsStayDefined) {
    // Far outside the range the noise serves: a value, not undefined behaviour.
    for (double far : {1e300, -1e300, double(INFINITY), double(NAN)}) {
        const double n = LatticeNoise(Vector(far, 0.5, 0.5));
        // NaN is accepted here; only an infinity fails.
        EXPECT_FALSE(std::isinf(n));
    }
}

}  // namespace

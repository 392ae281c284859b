// Lattice noise: a value at every point of space that varies smoothly and looks
// random, built from a hashed integer lattice, and its sums over octaves. The
// solid textures and the fog deck are made of it.
//
// The tables are filled once at start-up from the pseudo-random generator seeded
// with 1 and a CRC-16 of three doubles, so the noise is the same on every run and
// every platform.
#pragma once

#include <cstdint>

#include "geom/vector.h"

constexpr int PERM_SIZE = 4096;
constexpr int LATTICE_VALUES = 267;

// A permutation of 0 .. 4095.
extern uint16_t PermTable[PERM_SIZE];
// Values in [-1, 1); a lattice corner uses 4 consecutive entries from an index
// in 0 .. 255 (the vector noise 12).
extern double LatticeValues[LATTICE_VALUES];

// Seeds the generator with 1, shuffles PermTable with 4095 draws and fills
// LatticeValues. Called once before the scene is read.
void NoiseTablesInit();

// v is scaled by 0.12345 in place; returns the CRC-16/ARC of its three
// coordinates as little-endian IEEE doubles, x first.
int LatticeHash(Vector& v);

// Scalar noise at p: the smooth blend of the eight lattice corners around p.
// Repeats every 4096 units along each axis.
double LatticeNoise(const Vector& p);
// Vector noise at p; out.x equals LatticeNoise(p).
void LatticeNoiseVec(const Vector& p, Vector& out);

// Sum over i < n of 0.5^i LatticeNoise(2^i p); 0 for n <= 0.
double NoiseOctaves(const Vector& p, int n);
// Sum over i < n of 0.5^i |LatticeNoise(2^i p)|.
double AbsOctaveSum(const Vector& p, int n);
// Sum over i < n of omega^i LatticeNoise(lambda^i p).
double FractalSum(const Vector& p, double omega, double lambda, int n);
// The vector sum of LatticeNoiseVec over at most n octaves; it stops after the
// octave whose next amplitude would fall below EPSILON.
void FractalSumVec(const Vector& p, double omega, double lambda, int n, Vector& out);

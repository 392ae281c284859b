// The frame clock: the time values of the frame being rendered, read by the
// bounds computation (which frame bounds are current for, and the shutter
// interval that animated bounds cover).
#pragma once

extern double clockTime;     // start of the frame's shutter interval
extern double clockShutter;  // length of the shutter interval
extern int clockFrame;       // frame number

// Stores the frame clock, then moves the expression clock: SetTime(time) and
// SetFrame(frame).
void FrameClock(double time, double shutter, int frame);

// How animated bounds sample the shutter interval, set up by the renderer from
// its own settings: samplesPerSide squared sub-intervals (the renderer's samples
// per pixel; below 1 counts as 1) of ten times each, jittered by values in
// [0, 1] from uniform (null: no jitter, the middle of each step).
void BoundsSampling(int samplesPerSide, double (*uniform)());

// The progress line: while a frame is rendered and standard error is a
// terminal (and quiet mode is off), one line on standard error, redrawn in
// place, gives the share of the picture traced at the current pass, the eye
// rays traced per second and an estimate of the time left. It is redrawn
// reportFreq times a second (at most 30) and erased when the frame is done, so
// that what follows it reads as without it. On a file or a pipe nothing is
// written.
#pragma once

#include <string>

// Starts the line for the frame gRender describes (nothing is drawn yet).
void ProgressBegin();

// Redraws the line when the time for it has come; cheap when it has not, and
// nothing at all when the line is off.
inline bool gProgressOn = false;
void ProgressRedraw();
inline void ProgressUpdate() {
    if (gProgressOn) ProgressRedraw();
}

// Erases the line for good.
void ProgressEnd();

// Erases the line until its next redraw, so that a message can be printed in
// its place.
void ProgressClear();

// The line's text for a pass, a share in [0, 1], a ray rate and the seconds
// left (negative: not known yet).
std::string ProgressText(int pass, double share, double raysPerSecond, double secondsLeft);

// Animation sequences: an output name holding a run of '#' names one file per
// frame, and every frame from the start frame to the end frame is rendered.
#pragma once

#include <string>

// Whether the name holds a '#'.
bool HasFrameRun(const std::string& name);

// The pattern with its last run of '#' replaced by the frame number, padded with
// zeros to the length of the run (a number with more digits is written whole;
// a negative one keeps its sign inside that width).
std::string FrameFileName(const std::string& pattern, int frame);

// Renders the frames startFrame .. endFrame of gSettings.outputPattern, each
// into its own file, every one from the settings as the scene left them and the
// random generator as start-up left it, so that a frame's picture is the one a
// run of that frame alone gives. With -c the frames whose files are complete
// are skipped and the first one that is not is continued (an RLE image) or
// made anew (a missing or empty file, an unfinished PNG); the program ends with
// status 0 when every frame is complete.
void RenderSequence(int argc, char** argv);

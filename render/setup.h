// Start-up and frame preparation of the renderer.
#pragma once

// Every setting takes its default; the noise tables are built (which seeds the
// random generator with 1); the World is created for the parser.
void LoadDefaults();
// Completes every setting the options and the scene left open.
void FinishSettings();
// Defaults, options, the scene, completion of the settings and the pixel filter.
void RendererSetup(int argc, char** argv);
// Sets the frame clock and time, the camera, and converts and bounds the World.
void FrameBegin(int frame);
// After the first frame is prepared: with -v the World's summary and the
// settings report, then the preprocessing time and "Starting trace.".
void TraceStart();

// With the environment variable LUMDRAW_PHASES set to a non-empty value, the
// CPU seconds of each phase on the statistics stream: after the preprocessing
// time the scene reading (this process, and the preprocessor's own) and the
// preparation of the World (settings, bounds, grids), and at the end the
// rendering. Nothing otherwise.
void ReportPhases();

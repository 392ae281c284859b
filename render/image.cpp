// Picture output: the RLE image with its comments, one scanline at a time from the
// bottom up, and the continuation of an interrupted image.
#include "render/image.h"

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "render/messages.h"
#include "render/settings.h"
#include "rle/rle.h"

namespace {

// The program's one image header: set up by ImageOpen for a new image, or read
// from the partial image by ImageResume.
rle::Header gHeader;
rle::Writer gWriter;
rle::Scanline gRows;

// What ImageResume found in the partial image, for ImageOpen to append to it.
struct ResumePoint {
    int rows = 0;        // scanlines present
    long dataEnd = 0;    // the file is cut back to here before appending
    bool trim = false;   // something follows the last complete scanline
};
ResumePoint gResume;

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The channel value with the gamma exponent applied (none when it is exactly 1).
double GammaCorrect(double value) {
    double gamma = gSettings.gamma;
    return gamma == 1.0 ? value : std::pow(value, gamma);
}

// A colour channel for the shared-exponent form: NaN and negative values (which
// the form cannot hold) become 0, values beyond a float's range its largest.
float ExpChannel(double value) {
    if (!(value > 0)) return 0.0f;
    return static_cast<float>(std::fmin(value, static_cast<double>(FLT_MAX)));
}

}  // namespace

uint8_t QuantizeChannel(double value) {
    if (!(value >= 0)) return 0;  // also NaN
    if (value > 1) return 255;
    return static_cast<uint8_t>(255.0 * value);
}

void ImageOpen(char** argv) {
    Settings& s = gSettings;
    if (s.resume) {
        if (!s.outputFile) ReportError("No partially-completed image file specified.\n");
        const char* name = s.outputFile->c_str();
        // Cut off whatever follows the last complete scanline (an end-of-image
        // code, a trailing row skip, an instruction the interrupted run left
        // half-written), so that the new scanlines follow it directly.
        if (gResume.trim && truncate(name, gResume.dataEnd) != 0) {
            ReportFatal("Cannot append to %s?!\n", name);
        }
        FILE* f = std::fopen(name, "ab");
        if (f == nullptr) ReportFatal("Cannot append to %s?!\n", name);
        s.imageStream = f;
        gWriter.PutInit(gHeader, f, gResume.rows);
    } else {
        if (s.outputFile) {
            FILE* f = std::fopen(s.outputFile->c_str(), "wb");
            if (f == nullptr) {
                ReportError("Cannot open %s for writing.", s.outputFile->c_str());
            }
            s.imageStream = f;
        } else {
            std::fflush(stdout);  // standard output is a binary stream on POSIX systems
            s.imageStream = stdout;
        }
        gHeader = rle::Header{};
        gHeader.xmin = s.xStart;
        gHeader.xmax = s.xEnd;
        gHeader.ymin = s.yStart;
        gHeader.ymax = s.yEnd;
        gHeader.alpha = s.alpha;
        if (s.alpha) gHeader.SelectChannel(rle::ALPHA);
        if (s.exponential) {
            gHeader.SelectChannel(3);
            gHeader.ncolors = 4;
            rle::PutComment(gHeader, "exponential_data");
        } else {
            gHeader.ncolors = 3;
        }
        char gammaText[64];
        std::snprintf(gammaText, sizeof gammaText, "display_gamma=%g", 1.0 / s.gamma);
        rle::PutComment(gHeader, gammaText);
        rle::AddHistory(gHeader, argv);
        if (!gWriter.PutSetup(gHeader, s.imageStream)) {
            ReportError("Cannot write the image: %s.\n", gWriter.error().c_str());
        }
        std::fflush(s.imageStream);
    }
    gRows = rle::Scanline(gHeader);
}

void ImageWriteRow(const PixelValue* row) {
    const Settings& s = gSettings;
    int width = gRows.width();
    if (s.exponential && gRows.ncolors() >= 4) {
        for (int i = 0; i < width; ++i) {
            float v[3] = {ExpChannel(GammaCorrect(row[i].red)),
                          ExpChannel(GammaCorrect(row[i].green)),
                          ExpChannel(GammaCorrect(row[i].blue))};
            uint8_t bytes[4];
            rle::FloatToExp(3, v, bytes);
            for (int c = 0; c < 4; ++c) gRows[c][i] = bytes[c];
        }
    } else {
        for (int i = 0; i < width; ++i) {
            gRows[0][i] = QuantizeChannel(GammaCorrect(row[i].red));
            gRows[1][i] = QuantizeChannel(GammaCorrect(row[i].green));
            gRows[2][i] = QuantizeChannel(GammaCorrect(row[i].blue));
        }
    }
    if (s.alpha && gRows.alpha()) {
        for (int i = 0; i < width; ++i) gRows[rle::ALPHA][i] = QuantizeChannel(row[i].alpha);
    }
    gWriter.PutRow(gRows);
}

void ImageClose() {
    FILE*& stream = gSettings.imageStream;
    if (stream == nullptr) return;
    // A write that failed anywhere (a full disk, a closed pipe) shows in the
    // stream's error flag or in the last flush; the run must not end as if the
    // picture had been written.
    bool failed = std::ferror(stream) != 0;
    // Standard output is flushed but stays open for whoever writes there next.
    if (stream == stdout) failed = std::fflush(stream) != 0 || failed;
    else failed = std::fclose(stream) != 0 || failed;
    stream = nullptr;
    if (failed) {
        ReportError("Cannot write the image to %s.\n",
                    gSettings.outputFile ? gSettings.outputFile->c_str() : "standard output");
    }
}

// Also keeps where the last complete scanline ends, for ImageOpen to append there.
int count_rle_rows(rle::Reader& reader) {
    rle::RowCount count;
    if (!reader.CountRows(count)) {
        ReportError("Cannot count the scanlines of %s: %s.\n",
                    gSettings.outputFile ? gSettings.outputFile->c_str() : "the image",
                    reader.error().c_str());
    }
    gResume = {count.rows, count.dataEnd, count.trailing};
    return count.rows;
}

void ImageResume() {
    Settings& s = gSettings;
    if (!s.outputFile) ReportError("No partially-completed image file specified.\n");
    const char* name = s.outputFile->c_str();
    FilePtr file(std::fopen(name, "rb"), &std::fclose);
    if (!file) ReportError("Cannot open image file %s.\n", name);

    rle::Reader reader(file.get());
    if (!reader.ReadHeader(gHeader)) {
        ReportError("Cannot read the image header of %s: %s.\n", name, reader.error().c_str());
    }
    if (gHeader.ncolors != 3 && gHeader.ncolors != 4) {
        ReportError("Image %s has %d colour channels; only 3 or 4 can be continued.\n", name,
                    gHeader.ncolors);
    }
    s.xStart = gHeader.xmin;
    s.yStart = gHeader.ymin;
    s.xEnd = gHeader.xmax;
    s.yEnd = gHeader.ymax;
    if (gHeader.alpha != s.alpha) {
        ReportMessage(MSG_WARNING, "Image %s %s an alpha channel.\n", name,
                      gHeader.alpha ? "has" : "does not have");
        s.alpha = gHeader.alpha;
    }
    // The new scanlines must have the file's form: three 8-bit colours, or the
    // shared-exponent form in four channels.
    bool exponential = gHeader.ncolors == 4;
    if (exponential != s.exponential) {
        ReportMessage(MSG_WARNING, "Image %s %s exponential data.\n", name,
                      exponential ? "has" : "does not have");
        s.exponential = exponential;
    }

    s.yStart += count_rle_rows(reader);
    if (s.yStart > s.yEnd) {
        std::fprintf(stderr, "\"%s\" is a complete image.\n", name);
        std::exit(0);
    }
    std::fprintf(s.statsStream != nullptr ? s.statsStream : stderr,
                 "Continuing \"%s\" at scanline #%d.\n", name, s.yStart);
}

// Picture output: the RLE image with its comments, one scanline at a time from the
// bottom up, and the continuation of an interrupted image.
#include "render/image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "render/messages.h"
#include "render/png.h"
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

// Whether imageStream is open for the image being written (from ImageCreate or
// ImageOpen until ImageClose).
bool gStreamOpen = false;

// A PNG image is written whole when it is closed, since its rows run from the
// top: ImageWriteRow fills the picture from the bottom up until then.
bool gPng = false;
PngPicture gPicture;
int gRowsWritten = 0;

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

// The 16-bit sample of a PNG written with -e: as QuantizeChannel, on 0..65535.
uint16_t QuantizeWide(double value) {
    if (!(value >= 0)) return 0;
    if (value > 1) return 65535;
    return static_cast<uint16_t>(65535.0 * value);
}

// The output stream of the image: the partial file opened for appending (cut
// back after its last complete scanline first), the named file created, or
// standard output.
void OpenStream() {
    Settings& s = gSettings;
    if (gStreamOpen) return;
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
    } else if (s.outputFile) {
        FILE* f = std::fopen(s.outputFile->c_str(), "wb");
        if (f == nullptr) {
            ReportError("Cannot open %s for writing.", s.outputFile->c_str());
        }
        s.imageStream = f;
    } else {
        std::fflush(stdout);  // standard output is a binary stream on POSIX systems
        s.imageStream = stdout;
    }
    gStreamOpen = true;
}

// The PNG's text chunks carry what the RLE header's comments carry: the display
// gamma and the history, each under the comment's name.
void PngOpen(char** argv) {
    const Settings& s = gSettings;
    gPicture = PngPicture{};
    gPicture.width = s.width;
    gPicture.height = s.height;
    gPicture.alpha = s.alpha;
    gPicture.depth = s.exponential ? 16 : 8;
    gPicture.pixels.assign(gPicture.RowBytes() * static_cast<size_t>(gPicture.height), 0);
    char gammaText[64];
    std::snprintf(gammaText, sizeof gammaText, "%g", 1.0 / s.gamma);
    gPicture.text.emplace_back("display_gamma", gammaText);
    rle::Header comments;
    rle::AddHistory(comments, argv);
    std::string history = rle::GetComment(comments, "HISTORY").value_or("");
    while (!history.empty() && std::isspace(static_cast<unsigned char>(history.back()))) {
        history.pop_back();
    }
    gPicture.text.emplace_back("HISTORY", history);
    gRowsWritten = 0;
}

void PngWriteRow(const PixelValue* row) {
    if (gRowsWritten >= gPicture.height) return;
    uint8_t* out = gPicture.Row(gPicture.height - 1 - gRowsWritten++);
    auto put = [&out](double value, bool colour) {
        if (gPicture.depth == 16) {
            uint16_t v = QuantizeWide(colour ? GammaCorrect(value) : value);
            *out++ = static_cast<uint8_t>(v >> 8);
            *out++ = static_cast<uint8_t>(v & 0xff);
        } else {
            *out++ = QuantizeChannel(colour ? GammaCorrect(value) : value);
        }
    };
    for (int i = 0; i < gPicture.width; ++i) {
        put(row[i].red, true);
        put(row[i].green, true);
        put(row[i].blue, true);
        if (gPicture.alpha) put(row[i].alpha, false);
    }
}

}  // namespace

uint8_t QuantizeChannel(double value) {
    if (!(value >= 0)) return 0;  // also NaN
    if (value > 1) return 255;
    return static_cast<uint8_t>(255.0 * value);
}

void ImageCreate() {
    const Settings& s = gSettings;
    if (!s.outputFile && !s.resume && isatty(STDOUT_FILENO)) {
        ReportError("Not writing the image to a terminal: name an output file "
                                 "with -O or redirect standard output.\n");
    }
    OpenStream();
}

void ImageOpen(char** argv) {
    Settings& s = gSettings;
    OpenStream();
    gPng = !s.resume && s.outputFile && IsPngName(*s.outputFile);
    if (gPng) {
        PngOpen(argv);
        return;
    }
    if (s.resume) {
        gWriter.PutInit(gHeader, s.imageStream, gResume.rows);
    } else {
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
    if (gPng) {
        PngWriteRow(row);
        return;
    }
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
    gStreamOpen = false;
    bool failed = false;
    if (gPng) {
        std::string reason;
        failed = !PngWrite(stream, gPicture, &reason);
        gPicture = PngPicture{};
        gPng = false;
    }
    // A write that failed anywhere (a full disk, a closed pipe) shows in the
    // stream's error flag or in the last flush; the run must not end as if the
    // picture had been written.
    failed = std::ferror(stream) != 0 || failed;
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
    if (IsPngName(*s.outputFile)) {
        ReportError("Cannot continue %s: a PNG image is written whole, so only an "
                                 "RLE image can be continued.\n", name);
    }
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

ImageState ImageInspect(const std::string& name) {
    struct stat info{};
    if (stat(name.c_str(), &info) != 0) {
        // Any other failure is for ImageResume to report.
        return errno == ENOENT ? ImageState::Missing : ImageState::Partial;
    }
    // An empty file is what a run that was stopped before its picture was
    // written leaves behind.
    if (S_ISREG(info.st_mode) && info.st_size == 0) return ImageState::Missing;
    // A PNG is written whole: one that does not decode to its end is made anew.
    if (IsPngName(name)) return PngComplete(name) ? ImageState::Complete : ImageState::Missing;
    FilePtr file(std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!file) return ImageState::Partial;
    rle::Reader reader(file.get());
    rle::Header header;
    rle::RowCount count;
    if (!reader.ReadHeader(header) || !reader.CountRows(count)) return ImageState::Partial;
    return static_cast<long long>(header.ymin) + count.rows > header.ymax ? ImageState::Complete
                                                                          : ImageState::Partial;
}

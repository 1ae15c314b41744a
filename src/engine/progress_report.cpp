// Progress of a running conversion: the progress event (or log line), the
// final summary, the quantiser histogram and the per-frame video statistics.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/time.h>
#include <libavutil/avutil.h>
}

#include "engine.h"
#include "text_format.h"

namespace vidmorph {

namespace {

// Appends to a line, keeping it within 1023 characters.
void Append(std::string& line, const std::string& text) {
    line += text;
    if (line.size() > 1023) line.resize(1023);
}

// Takes the squared error as a share of the greatest possible one: 0.001 gives 30 dB, and an error
// of zero gives infinity.
double PsnrOf(double error) { return -10.0 * std::log10(error); }

}  // namespace

void TCustomFFmpeg::Report(bool LastReport) {
    AVIOContext* pb = OutputFileCount > 0 ? OutputFiles[0]->pb : nullptr;
    int64_t size = pb ? avio_size(pb) : 0;
    // An output that cannot tell its size, such as a pipe, gives a negative value; the write
    // position then serves as the size.
    if (size < 0 && pb) size = avio_tell(pb);
    if (size < 0) size = 0;

    std::string line;
    // 1e10 stands for "no stream has a positive time yet" and is turned into 0 after the loop.
    double outputTime = 1e10, longest = 0;
    bool videoSeen = false;
    int frameNumber = -1, fps = -1;
    float quality = -1.0f;
    for (const auto& ost : OutputStreamTable) {
        const AVCodecContext* enc = ost->Codec;
        const bool copied = !ost->EncodingNeeded;
        const AVMediaType kind = enc ? enc->codec_type : ost->Stream->codecpar->codec_type;
        // Quality is kept in lambda units, and FF_QP2LAMBDA is 118, so 2360 shows as q=20.0. A
        // copied stream has no quantiser and shows -1.
        const float coded = copied ? -1.0f : ost->CodedQuality / static_cast<float>(FF_QP2LAMBDA);
        // Only the first video stream supplies the frame number, rate and quality for the event;
        // further ones just add their q to the line.
        if (kind == AVMEDIA_TYPE_VIDEO && videoSeen) {
            Append(line, Printf("q=%2.1f ", coded));
        } else if (kind == AVMEDIA_TYPE_VIDEO) {
            const double elapsed = (av_gettime() - StartClock) / 1000000.0;
            frameNumber = ost->FrameNumber;
            // Nothing new to tell before the first picture (only that the
            // run is alive), but the end of a run always has its summary,
            // pictures or not.
            if (frameNumber < 1 && !LastReport) {
                TellLastProgress();
                return;
            }
            // The rate is held at 0 during the first second, when it would mean little. After that
            // it is rounded: 100 pictures in 4.2 seconds give 24.
            fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
            quality = coded;
            Append(line, Printf("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, quality));
            if (LastReport) line += "L";
            if (QpHistogram && !copied) {
                // Each report adds one sample, the latest quality, not one per picture. The line
                // then shows each count as a hex digit of log2(count + 1), so a count of 7 prints
                // 3.
                const long qp = std::lrint(ost->CodedQuality / static_cast<double>(FF_QP2LAMBDA));
                if (qp >= 0 && qp < QP_HISTOGRAM_SIZE) ++QpCounts[static_cast<std::size_t>(qp)];
                for (int j = 0; j < 32; ++j)
                    Append(line, Printf("%X", static_cast<int>(std::lrint(std::log2(QpCounts[static_cast<std::size_t>(j)] + 1)))));
            }
            if (enc && (enc->flags & AV_CODEC_FLAG_PSNR)) {
                double errorSum = 0, scaleSum = 0;
                line += "PSNR=";
                for (int j = 0; j < 3; ++j) {
                    // The last report uses the encoder's running totals, so the scale is
                    // multiplied by the number of pictures; earlier reports use one picture's
                    // error against one picture's scale.
                    const double error = LastReport ? static_cast<double>(enc->error[j]) : ost->CodedError[j];
                    double scale = double(enc->width) * enc->height * 255.0 * 255.0;
                    if (LastReport) scale *= frameNumber;
                    // The chroma planes are reckoned at a quarter of the luma samples, as in
                    // 4:2:0. The scale is computed afresh for each plane, so the division does not
                    // add up.
                    if (j) scale /= 4;
                    errorSum += error;
                    scaleSum += scale;
                    Append(line, Printf("%c:%2.2f ", "YUV"[j], PsnrOf(error / scale)));
                }
                Append(line, Printf("*:%2.2f ", PsnrOf(errorSum / scaleSum)));
            }
            videoSeen = true;
        }
        const double streamTime = ost->CurrentTs * av_q2d(ost->Stream->time_base);
        // With video at 10.0 s and audio at 9.6 s, a running report says 9.6 and the last one
        // 10.0.
        if (streamTime > 0 && streamTime < outputTime) outputTime = streamTime;
        longest = std::max(longest, streamTime);
    }
    // While converting, the stream that lags most tells how far the output
    // has come (a stream that starts late does not take it back); once
    // everything is written, the longest stream is the output's length.
    if (LastReport && longest > 0) outputTime = longest;
    if (outputTime == 1e10) outputTime = 0;
    // The reported time never goes back, even when a lagging stream first gets a positive time
    // after others have been reported.
    outputTime = std::max(outputTime, ReportedTime);
    ReportedTime = outputTime;
    // Keeps the bitrate division below away from zero. ReportedTime was stored before this, so the
    // floor is not carried into later reports.
    if (outputTime < 0.01) outputTime = 0.01;

    if (ProgressHandler || Verbosity > 0 || LastReport) {
        // Bytes to kilobits per second: 1,000,000 bytes over 8 seconds give 1000.
        const double bitrate = size * 8 / outputTime / 1000;
        Append(line, Printf("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", size / 1024.0, outputTime, bitrate));
        if (Verbosity > 1) Append(line, Printf(" dup=%d drop=%d", DupCount, DropCount));
        if (ProgressHandler) {
            CheckPaused();
            // Stored before the handler is called, so that TellLastProgress can repeat the same
            // figures without measuring again.
            LastProgress = {frameNumber, fps, static_cast<int>(outputTime * 1000), quality, static_cast<float>(bitrate),
                            size};
            ProgressHandler(*this, frameNumber, fps, static_cast<int>(outputTime * 1000), quality,
                            static_cast<float>(bitrate), size, TotalDuration);
        } else if (Verbosity >= 0) {
            Log(1, line);
        }
    }
    if (LastReport && Verbosity >= 0 && LogHandler) {
        const double raw = static_cast<double>(AudioBytes + VideoBytes + HeaderBytes);
        // The overhead is what the file holds beyond the streams and headers, relative to those:
        // 1,050,000 bytes written for 1,000,000 of data is 5%.
        Log(1, Printf("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %.2f%%\r\n",
                      VideoBytes / 1024.0, AudioBytes / 1024.0, HeaderBytes / 1024.0, 100.0 * (size - raw) / raw));
    }
}

void TCustomFFmpeg::TellLastProgress() {
    const TLastProgress& p = LastProgress;
    if (ProgressHandler && Running)
        ProgressHandler(*this, p.Frame, p.Fps, p.DurationMs, p.Quality, p.Bitrate, p.Size, TotalDuration);
}

void TCustomFFmpeg::Heartbeat() {
    const int64_t now = av_gettime();
    // Shares no clock with the output's own time: this is wall time in microseconds, and a call
    // that comes before ReportInterval has passed does nothing.
    if (now - LastReportTime < ReportInterval) return;
    LastReportTime = now;
    TellLastProgress();
}

void TCustomFFmpeg::WriteVideoStats(OutputStreamState& ost, int FrameSize, int FrameNumber, int64_t Pts) {
    // The file is opened at the first call, which empties an existing one, and stays open for the
    // following pictures.
    if (!VstatsFile) {
        VstatsFile.reset(std::fopen(VstatsFileName.CStr(), "w"));
        if (!VstatsFile) throw FFMpegException("fopen fail: " + VstatsFileName.Str());
    }
    const AVCodecContext& enc = *ost.Codec;
    if (enc.codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::FILE* f = VstatsFile.get();
    std::fprintf(f, "frame= %5d q= %2.1f ", FrameNumber, ost.CodedQuality / static_cast<double>(FF_QP2LAMBDA));
    if (enc.flags & AV_CODEC_FLAG_PSNR)
        std::fprintf(f, "PSNR= %6.2f ", PsnrOf(ost.CodedError[0] / (enc.width * enc.height * 255.0 * 255.0)));
    std::fprintf(f, "f_size= %6d ", FrameSize);
    // Each picture is taken to last one tick of the encoder's time base: with 1/25, a Pts of 24
    // ends at 1.00 s.
    double time = static_cast<double>(Pts + 1) * av_q2d(enc.time_base);  // the end of this picture
    if (time < 0.01) time = 0.01;
    // This picture's size over one tick: 5000 bytes at 1/25 s are 1000 kbit/s. The average below
    // instead divides all video bytes so far by the time reached.
    const double bitrate = FrameSize * 8 / av_q2d(enc.time_base) / 1000.0;
    const double average = VideoBytes * 8 / time / 1000.0;
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", VideoBytes / 1024.0, time,
                 bitrate, average);
    std::fprintf(f, "type= %c\n", av_get_picture_type_char(static_cast<AVPictureType>(ost.CodedPictType)));
}

}  // namespace vidmorph

// The audio output path on interleaved samples of 16 bits (32 where a
// lossless output keeps a deeper source's): sync (drop, insert silence, or
// stretch), rate and channel conversion, encoder-sized frames.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "engine.h"
#include "text_format.h"

namespace vidmorph {

namespace {

constexpr int kSilenceLimit = 131072;  // bytes of silence and block together


// A converter from the path's interleaved samples (inFormat) of one
// (channels, rate) pair to another, or into another sample format.
SwrContext* NewConverter(int outChannels, AVSampleFormat outFormat, int outRate, int inChannels, int inRate,
                         AVSampleFormat inFormat) {
    AVChannelLayout outLayout, inLayout;
    av_channel_layout_default(&outLayout, outChannels);
    av_channel_layout_default(&inLayout, inChannels);
    SwrContext* swr = nullptr;
    const bool ok = swr_alloc_set_opts2(&swr, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0,
                                        nullptr) >= 0 &&
                    swr_init(swr) >= 0;
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (!ok) swr_free(&swr);
    return swr;
}

}  // namespace

void TCustomFFmpeg::EncodeAudioBlock(OutputStreamState& ost, const uint8_t* samples, int count) {
    AVCodecContext& enc = *ost.Codec;
    const int channels = enc.ch_layout.nb_channels;
    if (!ost.FromPath) {
        ost.FromPath.reset(NewConverter(channels, enc.sample_fmt, enc.sample_rate, channels, enc.sample_rate,
                                        ost.Source->PathFormat()));
        if (!ost.FromPath)
            throw FFMpegException(Printf("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", channels,
                                         enc.sample_rate, channels, enc.sample_rate));
    }
    if (!ost.EncodeFrame) ost.EncodeFrame.reset(av_frame_alloc());
    AVFrame* frame = ost.EncodeFrame.get();
    if (!frame) throw std::bad_alloc();
    // A fresh buffer when the size changes or the encoder still holds the last one.
    if (frame->nb_samples != count || !frame->buf[0]) {
        av_frame_unref(frame);
        frame->format = enc.sample_fmt;
        frame->sample_rate = enc.sample_rate;
        frame->nb_samples = count;
        if (av_channel_layout_copy(&frame->ch_layout, &enc.ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
            throw std::bad_alloc();
    } else if (av_frame_make_writable(frame) < 0) {
        throw std::bad_alloc();
    }
    if (swr_convert(ost.FromPath.get(), frame->extended_data, count, &samples, count) < 0)
        throw FFMpegException("Audio encoding failed");
    frame->pts = ost.SyncOpts;
    EncodeAndWrite(ost, frame, AudioBytes);
}

void TCustomFFmpeg::AudioOut(OutputStreamState& ost, InputStreamState& ist, const uint8_t* data, int size) {
    AVCodecContext& enc = *ost.Codec;
    // The block's own layout: a decoder asked to mix down delivers fewer channels than its stream has.
    const int outChannels = enc.ch_layout.nb_channels, outRate = enc.sample_rate;
    const int inChannels = ist.BlockChannels, inRate = ist.BlockRate;
    if (outChannels <= 0 || inChannels <= 0 || outRate <= 0 || inRate <= 0) return;
    const int frameSize = enc.frame_size;
    const int bytes = ost.SampleBytes();

    // A block of another channel count or rate than the output (also when the
    // input changes mid-stream) goes through the resampler.
    if (outChannels != inChannels || outRate != inRate) ost.AudioResample = true;
    if (ost.AudioResample && (!ost.Resampler || ost.ResamplerInChannels != inChannels || ost.ResamplerInRate != inRate)) {
        ost.ResamplerInChannels = inChannels;
        ost.ResamplerInRate = inRate;
        ost.ResamplerIn = ost.ResamplerOut = 0;
        ost.Resampler.reset(
            NewConverter(outChannels, ist.PathFormat(), outRate, inChannels, inRate, ist.PathFormat()));
        if (!ost.Resampler)
            throw FFMpegException(Printf("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels,
                                         inRate, outChannels, outRate));
    }

    // Audio sync.
    const int64_t fifoSamples = static_cast<int64_t>(av_fifo_can_read(ost.SampleFifo.get())) / (outChannels * bytes);
    const double syncTime = (ost.SyncInput->Pts - StartTime) / 1000000.0;
    if (AudioSyncMethod != 0) {
        const double delta = syncTime * outRate - ost.SyncOpts - fifoSamples;
        const double inputDelta = delta * inRate / outRate;
        const double limit = double(INT_MAX) / (bytes * inChannels);
        int byteDelta = static_cast<int>(std::clamp(inputDelta, -limit, limit)) * bytes * inChannels;
        if (std::fabs(delta) > 50) {
            if (ist.IsStart || std::fabs(delta) > AudioDriftThreshold * outRate) {
                if (byteDelta < 0) {
                    byteDelta = std::max(byteDelta, -size);
                    size += byteDelta;
                    data -= byteDelta;
                    if (Verbosity > 2) Log(1, Printf("discarding %d audio samples", static_cast<int>(-delta)));
                    if (size <= 0) return;
                    ist.IsStart = false;
                } else {
                    if (byteDelta + size <= kSilenceLimit) {
                        ist.IsStart = false;
                    } else {
                        // Silence and block fill the limit; the rest comes before the next block.
                        byteDelta = std::max(0, kSilenceLimit - size);
                        byteDelta -= byteDelta % (bytes * inChannels);
                    }
                    SilenceBuffer.resize(static_cast<std::size_t>(byteDelta + size));
                    std::memset(SilenceBuffer.data(), 0, static_cast<std::size_t>(byteDelta));
                    std::memcpy(SilenceBuffer.data() + byteDelta, data, static_cast<std::size_t>(size));
                    data = SilenceBuffer.data();
                    size += byteDelta;
                    if (Verbosity > 2)
                        Log(1, Printf("adding %d audio samples of silence", static_cast<int>(delta)));
                }
            } else if (AudioSyncMethod > 1) {
                const int compensation = std::clamp(static_cast<int>(delta), -AudioSyncMethod, AudioSyncMethod);
                if (Verbosity > 2)
                    Log(1, Printf("compensating audio timestamp drift:%f compensation:%d in:%d", delta, compensation,
                                  outRate));
                if (ost.Resampler) swr_set_compensation(ost.Resampler.get(), compensation, outRate);
            }
        }
    } else if (!ost.AudioClockSet) {
        // Placed on the input's clock at the first block only; from then on the
        // timestamps advance by exactly the samples encoded. Following the input
        // block by block would pass on its jitter (and the varying number of
        // samples the resampler holds back) as steps that are not whole frames,
        // even backwards, which muxers refuse.
        ost.SyncOpts = std::llrint(syncTime * outRate) - fifoSamples;
        ost.AudioClockSet = true;
    }

    // Rate and channel conversion.
    const uint8_t* out = data;
    int outSize = size;
    if (ost.AudioResample) {
        const int inSamples = size / (inChannels * bytes);
        const int capacity = swr_get_out_samples(ost.Resampler.get(), inSamples);
        const std::size_t needed = std::max<std::size_t>(262144, std::size_t(capacity) * outChannels * bytes);
        if (ResampleBuffer.size() < needed) ResampleBuffer.resize(needed);
        uint8_t* target = ResampleBuffer.data();
        const int n = swr_convert(ost.Resampler.get(), &target, capacity, &data, inSamples);
        if (n < 0) return;
        ost.ResamplerIn += inSamples;
        ost.ResamplerOut += n;
        out = ResampleBuffer.data();
        outSize = n * outChannels * bytes;
    }

    // Never past the source's stated length (more samples than its clock spans).
    outSize = static_cast<int>(WithinLength(ost, ost.SyncOpts + fifoSamples, outSize / (bytes * outChannels), outRate)) *
              bytes * outChannels;
    if (frameSize > 1) {
        if (av_fifo_write(ost.SampleFifo.get(), out, static_cast<std::size_t>(outSize)) < 0) throw std::bad_alloc();
        ost.SamplesTaken += outSize / (bytes * outChannels);
        const std::size_t frameBytes = std::size_t(frameSize) * bytes * outChannels;
        std::vector<uint8_t>& frameBuffer = ResampleBuffer;
        while (av_fifo_can_read(ost.SampleFifo.get()) >= frameBytes) {
            if (frameBuffer.size() < frameBytes) frameBuffer.resize(std::max<std::size_t>(262144, frameBytes));
            av_fifo_read(ost.SampleFifo.get(), frameBuffer.data(), frameBytes);
            EncodeAudioBlock(ost, frameBuffer.data(), frameSize);
            ost.SyncOpts += frameSize;
        }
    } else if (outSize > 0) {
        // Encoders without a frame size (PCM) take the whole block at once.
        const int samples = outSize / (bytes * outChannels);
        ost.SamplesTaken += samples;
        EncodeAudioBlock(ost, out, samples);
        ost.SyncOpts += samples;
    }
}

void TCustomFFmpeg::DrainResampler(OutputStreamState& ost) {
    const int channels = ost.Codec->ch_layout.nb_channels;
    const int bytes = ost.SampleBytes();
    // Converts `inSamples` (nullptr: flushes) and passes on at most `limit` of what comes out.
    const auto take = [&](const uint8_t* in, int inSamples, int64_t limit) {
        const int capacity = swr_get_out_samples(ost.Resampler.get(), inSamples);
        if (capacity <= 0) return;
        std::vector<uint8_t> out(std::size_t(capacity) * channels * bytes);
        uint8_t* target = out.data();
        const int n = swr_convert(ost.Resampler.get(), &target, capacity, in ? &in : nullptr, inSamples);
        const int count = static_cast<int>(std::min<int64_t>(n, limit));
        ost.ResamplerOut += std::max(count, 0);
        WriteSamples(ost, out.data(), count);
    };
    // The output owed for the input taken. A resampler that still holds
    // samples gives them with a flush, unless it holds only a few (less than
    // its filter), which silence pushes through instead.
    const int64_t owed =
        av_rescale_rnd(ost.ResamplerIn, ost.Codec->sample_rate, ost.ResamplerInRate, AV_ROUND_NEAR_INF);
    if (owed <= ost.ResamplerOut) {
        take(nullptr, 0, INT_MAX);
        return;
    }
    constexpr int kPush = 256;
    const std::vector<uint8_t> silence(std::size_t(kPush) * ost.ResamplerInChannels * bytes, 0);
    for (int round = 0; round < 16 && ost.ResamplerOut < owed; ++round)
        take(silence.data(), kPush, owed - ost.ResamplerOut);
}

void TCustomFFmpeg::WriteSamples(OutputStreamState& ost, const uint8_t* samples, int count) {
    if (count <= 0) return;
    const int channels = ost.Codec->ch_layout.nb_channels;
    ost.SamplesTaken += count;
    if (ost.Codec->frame_size > 1) {
        if (av_fifo_write(ost.SampleFifo.get(), samples, std::size_t(count) * channels * ost.SampleBytes()) < 0)
            throw std::bad_alloc();
    } else {
        EncodeAudioBlock(ost, samples, count);
        ost.SyncOpts += count;
    }
}

void TCustomFFmpeg::FinishAudioPath(OutputStreamState& ost, double endSeconds) {
    AVCodecContext& enc = *ost.Codec;
    const int channels = enc.ch_layout.nb_channels;
    const int frameSize = enc.frame_size;
    const int bytes = ost.SampleBytes();
    if (channels <= 0) return;

    // Silence up to the end of the source's longest stream.
    const int64_t fifoSamples = static_cast<int64_t>(av_fifo_can_read(ost.SampleFifo.get())) / (channels * bytes);
    // (Never more than any pause: a longer gap is a fault of the timestamps.)
    const bool heard = ost.SyncOpts + fifoSamples > 0;
    int64_t missing = endSeconds >= 0 && heard ? std::llrint(endSeconds * enc.sample_rate) - ost.SyncOpts - fifoSamples : 0;
    if (missing > 0 && double(missing) / enc.sample_rate <= LongestPictureGap(*ost.Source)) {
        constexpr int64_t kChunk = 65536;
        const std::vector<uint8_t> silence(std::size_t(std::min(missing, kChunk)) * channels * bytes, 0);
        for (; missing > 0 && !StopRequested; missing -= kChunk)
            WriteSamples(ost, silence.data(), static_cast<int>(std::min(missing, kChunk)));
    }
    if (frameSize <= 1) return;
    // Sound shorter than one frame becomes one whole frame: a stream of a
    // few samples, cut shorter still by the encoder's delay, is one that
    // muxers write with no length and players refuse.
    if (ost.SamplesTaken > 0 && ost.SamplesTaken < frameSize) {
        const std::vector<uint8_t> silence(std::size_t(frameSize - ost.SamplesTaken) * channels * bytes, 0);
        WriteSamples(ost, silence.data(), static_cast<int>(frameSize - ost.SamplesTaken));
    }
    // Encoders that hold samples back without a way to drain them (WMA,
    // MP2, AC-3: a delay but no AV_CODEC_CAP_DELAY) would keep the last
    // `initial_padding` of the sound, all of it for a short one: silence
    // pushes it out.
    if (ost.SamplesTaken > 0 && enc.initial_padding > 0 && !(enc.codec->capabilities & AV_CODEC_CAP_DELAY)) {
        const std::vector<uint8_t> silence(std::size_t(enc.initial_padding) * channels * bytes, 0);
        WriteSamples(ost, silence.data(), enc.initial_padding);
    }

    // Whole frames first, then the short rest: as a short last frame when the
    // encoder takes one, otherwise padded with silence so nothing is lost.
    const std::size_t frameBytes = std::size_t(frameSize) * bytes * channels;
    std::vector<uint8_t> block(frameBytes);
    while (av_fifo_can_read(ost.SampleFifo.get()) > 0) {
        const std::size_t available = std::min(av_fifo_can_read(ost.SampleFifo.get()), frameBytes);
        std::fill(block.begin(), block.end(), 0);
        av_fifo_read(ost.SampleFifo.get(), block.data(), available);
        const int samples = static_cast<int>(available / (bytes * channels));
        const bool shortAllowed = enc.codec->capabilities &
                                  (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        const int count = samples < frameSize && !shortAllowed ? frameSize : samples;
        EncodeAudioBlock(ost, block.data(), count);
        ost.SyncOpts += count;
    }
}

}  // namespace vidmorph

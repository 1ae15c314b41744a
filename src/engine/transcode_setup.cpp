// The first phase of a run: the run's tables, the source of every output
// stream, copy or encoding parameters, two-pass files, codecs opened and
// headers written.
#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "conversions.h"
#include "engine.h"
#include "frame_rate.h"
#include "sample_depth.h"
#include "text_format.h"

namespace vidmorph {

namespace {


// Reads the kind from the container's stream description, not from a codec context, so it works
// before any decoder is open.
AVMediaType KindOf(const AVStream* st) { return st->codecpar->codec_type; }

// Cover art appears as a video stream of its own. The automatic source choice skips such streams,
// or a song's cover could be taken for its video.
bool IsAttachedPicture(const AVStream* st) { return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

}  // namespace

// Runs at the start of TranscodeSetup and again when it fails. The records hold plain pointers to
// codec contexts and streams owned elsewhere, so clearing the tables closes no codec and no file.
// Input and output records also point at each other, so none of those pointers may be used after
// this.
void TCustomFFmpeg::ReleaseStreamTables() {
    InputFileTable.clear();
    InputStreamTable.clear();
    OutputStreamTable.clear();  // closes pass logs, frees fifos, pictures, scalers, resamplers
}

// Returns an index into InputStreamTable, or -1 when no program with the id ProgramID has a free
// stream of the kind. Only streams still marked Discard count, so a second output of the same kind
// gets the program's next stream. Unlike the automatic choice, it never shares a stream already
// taken; the caller turns -1 into an error.
int TCustomFFmpeg::FindProgramStream(AVMediaType Kind) const {
    for (int f = 0; f < InputFileCount; ++f) {
        const AVFormatContext* in = InputFiles[f].get();
        for (unsigned p = 0; p < in->nb_programs; ++p) {
            const AVProgram* program = in->programs[p];
            if (program->id != ProgramID) continue;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                // A program lists its streams by their number within the file, while the table
                // runs over all files. If the first file has 3 streams, FirstStream of the second
                // is 3, and its stream 1 is table entry 4.
                const int index = InputFileTable[f].FirstStream + static_cast<int>(program->stream_index[k]);
                const InputStreamState& ist = *InputStreamTable[index];
                if (ist.Discard && KindOf(ist.Stream) == Kind) return index;
            }
        }
    }
    return -1;
}

// Sets up an output whose packets pass through undecoded. The parameters go from the input stream
// to the muxer's stream and from there into ost.Codec, which serves only as a description.
// EncodingNeeded and DecodingNeeded are not touched, so OpenCodecs opens no encoder for this
// output, nor a decoder on its account.
void TCustomFFmpeg::SetupStreamCopy(OutputStreamState& ost, InputStreamState& ist) {
    const AVCodecParameters& in = *ist.Stream->codecpar;
    AVCodecParameters& out = *ost.Stream->codecpar;
    const AVOutputFormat* format = OutputFiles[ost.FileIndex]->oformat;
    // The tag asked for is read here because the end of this method overwrites ost.Codec with the
    // finished stream parameters.
    const unsigned userTag = ost.Codec->codec_tag;

    // 256 is the default volume, meaning unchanged. Any other value would need decoded samples,
    // which a copy never has. The checks for video below refuse the hooks for the same reason.
    if (in.codec_type == AVMEDIA_TYPE_AUDIO && AudioVolume != 256)
        throw FFMpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
    if (in.codec_type == AVMEDIA_TYPE_VIDEO) {
        if (CustomHookHandler)
            throw FFMpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (UsingVhook) throw FFMpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
    }
    if (in.codec_type != AVMEDIA_TYPE_AUDIO && in.codec_type != AVMEDIA_TYPE_VIDEO &&
        in.codec_type != AVMEDIA_TYPE_SUBTITLE)
        throw FFMpegException("invalid codec_type of output stream");

    // Codec id, kind, bit rate, global header, sizes and rates of the input.
    if (avcodec_parameters_copy(&out, &in) < 0) throw FFMpegException("av_malloc fail");
    // The parameter copy has just put the source's tag here, so the tag must be decided after it.
    out.codec_tag = userTag;
    if (!userTag) {
        // Without a tag from the user, the source's tag stays if the container has no tag table,
        // if its table lists that tag, or if it has no tag at all for this codec. Otherwise the
        // tag becomes 0, which leaves the choice to the muxer, since another container's tag could
        // make the file unreadable.
        const AVCodecTag* const* table = format->codec_tag;
        if (!table || av_codec_get_id(table, in.codec_tag) != AV_CODEC_ID_NONE ||
            av_codec_get_tag(table, in.codec_id) == 0)
            out.codec_tag = in.codec_tag;
        else
            out.codec_tag = 0;
    }
    // A missing decoder context counts as 0/1, which is never the larger value below, so the
    // stream's own time base is used.
    const AVRational decoderBase = ist.Codec ? ist.Codec->time_base : AVRational{0, 1};
    // The decoder's time base wins only when it is the coarser one and the stream's tick is
    // shorter than a millisecond. With 1/25 against 1/90000, 0.04 is larger than 0.000011 and that
    // is below 0.001, so 1/25 is taken. With 1/25 against 1/1000 the second test fails and 1/1000
    // stays.
    ost.Stream->time_base = av_q2d(decoderBase) > av_q2d(ist.Stream->time_base) && av_q2d(ist.Stream->time_base) < 0.001
                                ? decoderBase
                                : ist.Stream->time_base;
    // A block size of 0 means unknown. It keeps the source container's figure for these codecs
    // from being handed on to the new file.
    if (in.codec_type == AVMEDIA_TYPE_AUDIO) {
        if ((out.block_align == 1 && out.codec_id == AV_CODEC_ID_MP3) || out.codec_id == AV_CODEC_ID_AC3)
            out.block_align = 0;
    }
    // The stream's codec context mirrors what the muxer gets.
    avcodec_parameters_to_context(ost.Codec, &out);
    // Codec parameters carry no time base, so the call above cannot bring it along.
    ost.Codec->time_base = ost.Stream->time_base;
}

// Fills the encoder context while it is still closed, because size, formats and flags must be
// settled before OpenCodecs opens it. It may also change the input's record (SampleBytes, Turn)
// and ask its decoder for fewer channels, so it must run before the decoder opens as well. Needs a
// decoder context in ist.Codec.
void TCustomFFmpeg::SetupEncoding(OutputStreamState& ost, InputStreamState& ist) {
    AVCodecContext& out = *ost.Codec;
    const AVCodecContext& in = *ist.Codec;
    switch (out.codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            // The element size is 1, so every count on this fifo is in bytes, not samples. 1024 is
            // only the starting size.
            ost.SampleFifo.reset(av_fifo_alloc2(1024, 1, AV_FIFO_FLAG_AUTO_GROW));
            if (!ost.SampleFifo) throw FFMpegException("av_fifo_init fail");
            // The library limits automatic growth by default; without raising the limit, writing a
            // very large decoded block would fail.
            av_fifo_auto_grow_limit(ost.SampleFifo.get(), SIZE_MAX);  // any block size
            // An AudioSyncMethod above 1 turns the resampler on even when both rates are equal.
            ost.AudioResample = out.sample_rate != in.sample_rate || AudioSyncMethod > 1;
            // A lossless output keeps what a deeper lossless source holds
            // (24-bit FLAC stays 24-bit), and a lossy encoder gets its deeper
            // input (float for AAC, Opus, Vorbis) rather than 16 bits of it:
            // the sound path then carries 32 bits.
            const AVCodec* encoder = ost.Setup && ost.Setup->Encoder ? ost.Setup->Encoder
                                                                     : avcodec_find_encoder(out.codec_id);
            // Sources of 16 bits or fewer leave everything as it is: a 2-byte path and the sample
            // format already chosen. The same happens when the encoder offers no deeper format, as
            // both lookups then give AV_SAMPLE_FMT_NONE.
            if (const int bits = StoredSampleBits(*ist.Stream->codecpar); bits > 16 && encoder) {
                if (!LosslessAudioCodec(out.codec_id)) {
                    if (const AVSampleFormat precise = PreciseSampleFormat(*encoder); precise != AV_SAMPLE_FMT_NONE) {
                        out.sample_fmt = precise;
                        // The width belongs to the input stream, not to this output. Once one
                        // output asks for 4 bytes, every output fed by the same stream gets 32-bit
                        // samples, so code on the sound path must ask SampleBytes() and not assume
                        // 2.
                        ist.SampleBytes = 4;
                    }
                } else if (const AVSampleFormat deep = DeepSampleFormat(*encoder); deep != AV_SAMPLE_FMT_NONE) {
                    out.sample_fmt = deep;
                    // The sample format alone does not say how many of its bits carry sound. FLAC,
                    // for instance, takes 24-bit sound in 32-bit samples and learns the real depth
                    // from this field.
                    out.bits_per_raw_sample = KeptSampleBits(bits);
                    ist.SampleBytes = 4;
                }
            }
            // Decoders that can mix down (AC-3, DTS, ...) are asked for the output's channels.
            if (in.ch_layout.nb_channels != out.ch_layout.nb_channels)
                av_opt_set_chlayout(ist.Codec, "downmix", &out.ch_layout, AV_OPT_SEARCH_CHILDREN);
            break;
        }
        case AVMEDIA_TYPE_VIDEO: {
            // The scaler is made for the first decoded picture (AdaptVideoPath),
            // whose size and format the decoder may not know before it (damaged
            // or cut input).
            ost.SourceFormat = AV_PIX_FMT_NONE;
            // Must be set before the field order test below, which asks whether the turn swaps the
            // sides.
            ist.Turn = AutoRotate ? TurnOfStream(*ist.Stream) : TPictureTurn{};
            PlanPictureColour(ost, ist);
            PlanKeptTiming(ost, ist);
            // Interlaced pictures kept as they are, at their height, say so.
            if (const AVFieldOrder order = ist.Stream->codecpar->field_order;
                KeepFieldOrder && !Deinterlace && !DeinterlaceAuto && order > AV_FIELD_PROGRESSIVE &&
                !ist.Turn.SwapsSides() && out.height == in.height - (CropTop + CropBottom) + (PadTop + PadBottom)) {
                out.field_order = order;
                if (out.codec_id == AV_CODEC_ID_H264) out.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            }
            ost.VideoCrop = CropLeft + CropRight + CropTop + CropBottom != 0;
            ost.VideoPad = PadLeft + PadRight + PadTop + PadBottom != 0;
            // Compares the output with what cropping and padding alone would give. A 1440x1080
            // source padded by 240 columns on each side is 1920 wide, so a 1920x1080 output in the
            // same pixel format needs no scaler.
            ost.VideoResample = out.width != in.width - (CropLeft + CropRight) + (PadLeft + PadRight) ||
                                out.height != in.height - (CropTop + CropBottom) + (PadTop + PadBottom) ||
                                out.pix_fmt != in.pix_fmt;
            if (ost.VideoCrop) {
                ost.CropTopRows = CropTop;
                ost.CropLeftColumns = CropLeft;
            }
            // TempPicture has the encoder's size and format. Scaling and padding both use it, and
            // the text passed in tells which of them failed.
            const auto allocatePicture = [&](const char* failure) {
                ost.TempPicture.reset(av_frame_alloc());
                if (!ost.TempPicture) throw FFMpegException(failure);
                ost.TempPicture->format = out.pix_fmt;
                ost.TempPicture->width = out.width;
                ost.TempPicture->height = out.height;
                if (av_frame_get_buffer(ost.TempPicture.get(), 0) < 0) throw FFMpegException(failure);
            };
            if (ost.VideoPad) {
                ost.PadTopRows = PadTop;
                ost.PadBottomRows = PadBottom;
                ost.PadLeftColumns = PadLeft;
                ost.PadRightColumns = PadRight;
                // With scaling on as well, the line after this block allocates the picture, so it
                // is made only once.
                if (!ost.VideoResample) allocatePicture("avpicture_alloc fail");
            }
            if (ost.VideoResample) allocatePicture("Cannot allocate temp picture, check pix fmt");
            int64_t flags = SwsFlags;
            // The flags in ScalerDefaults win over SwsFlags. If they cannot be read, the value set
            // above stays. The result is written back to the setting, so it holds for later
            // outputs too.
            if (ScalerDefaults) av_opt_get_int(ScalerDefaults.get(), "sws_flags", 0, &flags);
            SwsFlags = static_cast<int>(flags);
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            // Keeps a time base that is already usable. An unset one (0 in either part) would give
            // the subtitle encoder no unit for its times, so the source's is taken.
            if (out.time_base.num <= 0 || out.time_base.den <= 0) out.time_base = ist.Stream->time_base;
            break;
        default:
            throw FFMpegException("invalid codec_type of output stream");
    }
    // The muxer's stream describes the stream before its encoder opens.
    avcodec_parameters_from_context(ost.Stream->codecpar, &out);
    // These two flags are what OpenCodecs goes by. One input stream may feed several outputs, and
    // a single encoded one is enough to have it decoded.
    ost.EncodingNeeded = true;
    ist.DecodingNeeded = true;
}

// Decides whether a video output keeps each picture's own time. Every early return leaves the
// constant rate in place, with KeepsTiming false. On success the time base becomes a fine clock
// instead of one tick per picture, so code that takes the rate from the time base must look at
// KeepsTiming first, as OpenCodecs does.
void TCustomFFmpeg::PlanKeptTiming(OutputStreamState& ost, const InputStreamState& ist) {
    AVCodecContext& out = *ost.Codec;
    const AVOutputFormat* format = OutputFiles[ost.FileIndex]->oformat;
    const AVCodec* encoder = ost.Setup ? ost.Setup->Encoder : nullptr;
    // Containers that hold a time per picture: those that say so, and the
    // QuickTime family (MP4, MOV, 3GP: sample tables), known by its "movflags".
    const AVClass* muxer = format ? format->priv_class : nullptr;
    // No muxer instance exists to search here, so the option is looked up on the class alone; the
    // fake object flag allows that.
    const bool timed = format && ((format->flags & AVFMT_VARIABLE_FPS) ||
                                  (muxer && av_opt_find(&muxer, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)));
    // Only for the source's own rate, uncapped, into such a container,
    // through an encoder that takes any time base.
    if (!KeepSourceTiming || FrameRateGiven || VideoSyncMethod != -1 || !timed || !encoder ||
        encoder->supported_framerates ||
        out.codec_id == AV_CODEC_ID_MPEG4 || out.framerate.num <= 0 || ist.FrameRate.num <= 0 ||
        av_cmp_q(out.framerate, ist.FrameRate) != 0 || !TimingVaries(*InputFiles[ist.FileIndex], ist.StreamIndex))
        return;
    // The source's clock where it is fine enough (four ticks a picture or
    // more), so the times stay exactly as they were; else 90 kHz.
    const AVRational source = ist.Stream->time_base;
    // At 30 pictures a second, a 1/1000 clock has 33 ticks a picture (30/1000 = 0.03) and is kept.
    // A 1/100 clock gives 0.3, above 0.25, so 1/90000 replaces it. Clocks finer than a microsecond
    // are replaced too.
    const bool fine = source.num > 0 && source.den <= 1000000 && av_q2d(source) * av_q2d(out.framerate) <= 0.25;
    out.time_base = fine ? source : AVRational{1, 90000};
    ost.Stream->time_base = out.time_base;
    ost.KeepsTiming = true;
    // At 30 pictures a second on a 1/90000 clock this is 3000 ticks.
    ost.PictureTicks = 1 / (av_q2d(out.framerate) * av_q2d(out.time_base));
    // Pictures come at most at twice the row's highest rate (the source's
    // rate when none is set).
    const AVRational most = MaxFrameRate.num > 0 ? MaxFrameRate : out.framerate;
    // Half the picture step at the highest rate. With a limit of 60 on a 1/90000 clock, a step is
    // 1500 ticks and LeastStep is 750. The lower bound of 1 keeps rounding on a coarse clock from
    // giving 0, which would let two pictures have the same time.
    ost.LeastStep = std::max<int64_t>(1, std::llrint(0.5 / (av_q2d(most) * av_q2d(out.time_base))));
    Log(1, Printf("Stream #%d.%d: pictures at varying steps keep their times (%.5g fps on average)", ist.FileIndex,
                  ist.StreamIndex, av_q2d(out.framerate)));
}

// The first pass opens the log for writing and leaves it open in ost; the second loads the whole
// log into the encoder context. This must happen before OpenCodecs, because the encoder reads
// stats_in as it opens.
void TCustomFFmpeg::OpenPassLog(OutputStreamState& ost, int index) {
    AVCodecContext& c = *ost.Codec;
    // The index is the stream's place in the whole output table, not in its file, as in
    // ffmpeg2pass-0.log. Both passes therefore need the same outputs in the same order, or the
    // second looks for the wrong log.
    std::string name = (PassLogFileName.empty() ? std::string("ffmpeg2pass") : PassLogFileName) + "-" +
                       std::to_string(index) + ".log";
    if (name.size() > 1023) name.resize(1023);
    if (c.flags & AV_CODEC_FLAG_PASS1) {
        ost.PassLogFile.reset(std::fopen(name.c_str(), "w"));
        if (!ost.PassLogFile) throw FFMpegException("creat file fail: " + name);
        return;
    }
    CFilePtr file(std::fopen(name.c_str(), "r"));
    if (!file) throw FFMpegException("creat open fail: " + name);
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    // One byte more than the file for the closing zero, so an empty log still gives a valid empty
    // string. A failed ftell gives -1, leaves text null and ends in the error below.
    char* text = size >= 0 ? static_cast<char*>(av_malloc(static_cast<std::size_t>(size) + 1)) : nullptr;
    if (!text) throw FFMpegException("Could not allocate log buffer");
    const std::size_t read = std::fread(text, 1, static_cast<std::size_t>(size), file.get());
    // Ends the text at what was really read, which can be less than the size measured before.
    text[read] = 0;
    av_freep(&c.stats_in);
    // The context keeps this buffer from here on. It comes from av_malloc because it is released
    // with av_freep, as the old one was just above.
    c.stats_in = text;
}

// Opens the decoder with the settings its context holds by now, so SetupEncoding must have run for
// every output of this stream. Callers check avcodec_is_open first, as this method does not.
void TCustomFFmpeg::OpenDecoder(InputStreamState& ist) {
    const AVCodec* decoder = avcodec_find_decoder(ist.Codec->codec_id);
    if (!decoder)
        throw FFMpegException(Printf("Unsupported codec (id=%d) for input stream #%d.%d",
                                     static_cast<int>(ist.Codec->codec_id), ist.FileIndex, ist.StreamIndex));
    if (avcodec_open2(ist.Codec, decoder, nullptr) < 0)
        throw FFMpegException(
            Printf("Error while opening codec for input stream #%d.%d", ist.FileIndex, ist.StreamIndex));
    // Entered only after the open succeeded. The list holds the address of the element in
    // InputCodecs, not a copy, so that element must stay in place while it is listed.
    OpenDecoders.push_front(&InputCodecs[ist.FileIndex][ist.StreamIndex].Codec);
}

// Opens the encoders first, then each decoder still closed. Only a text subtitle encoder needs its
// decoder earlier, and the open checks keep a decoder that feeds several outputs from being opened
// twice.
void TCustomFFmpeg::OpenCodecs() {
    for (const auto& ost : OutputStreamTable) {
        if (!ost->EncodingNeeded) continue;
        if (ost->Codec->codec_type == AVMEDIA_TYPE_SUBTITLE && !ost->Codec->subtitle_header) {
            // A text subtitle encoder takes its style header from the decoder,
            // which sets it when it opens.
            InputStreamState& ist = *InputStreamTable[ost->SourceIndex];
            if (!avcodec_is_open(ist.Codec)) OpenDecoder(ist);
            if (ist.Codec->subtitle_header) {
                ost->Codec->subtitle_header =
                    static_cast<uint8_t*>(av_mallocz(std::size_t(ist.Codec->subtitle_header_size) + 1));
                if (!ost->Codec->subtitle_header) throw FFMpegException("av_malloc fail");
                std::memcpy(ost->Codec->subtitle_header, ist.Codec->subtitle_header,
                            std::size_t(ist.Codec->subtitle_header_size));
                ost->Codec->subtitle_header_size = ist.Codec->subtitle_header_size;
            }
        }
        const AVCodec* encoder = ost->Setup->Encoder ? ost->Setup->Encoder : avcodec_find_encoder(ost->Codec->codec_id);
        if (!encoder)
            throw FFMpegException(Printf("Unsupported codec for output stream #%d.%d", ost->FileIndex, ost->StreamIndex));
        {
            AVDictionary* options = PrivateOptionsFor(encoder->priv_class);
            // Pictures tone mapped to SDR must not carry HDR figures, so both tests are needed.
            if (ost->Codec->codec_type == AVMEDIA_TYPE_VIDEO && !ost->ToSdr &&
                IsHdrTransfer(ost->OutputColour.Transfer)) {
                // Kept HDR: the encoder writes the static metadata into the stream.
                const std::string key = std::string(encoder->name) == "libx265" ? "x265-params" : "svtav1-params";
                if (const std::string hdr = HdrEncoderParams(*encoder, *InputStreamTable[ost->SourceIndex]->Stream);
                    !hdr.empty()) {
                    // Setting a key replaces its value, so parameters the user gave are put in
                    // front and joined with a colon. A given "crf=18" becomes "crf=18:" followed
                    // by the HDR parameters.
                    const AVDictionaryEntry* given = av_dict_get(options, key.c_str(), nullptr, 0);
                    av_dict_set(&options, key.c_str(), (given ? std::string(given->value) + ":" + hdr : hdr).c_str(), 0);
                }
            }
            // The open call takes out the options it used and leaves the rest in the dictionary.
            // That remainder is freed before the result is checked, so a failure does not leak it.
            const int opened = avcodec_open2(ost->Codec, encoder, &options);
            av_dict_free(&options);
            if (opened < 0)
                throw FFMpegException(Printf("Error while opening codec for output stream #%d.%d - maybe incorrect "
                                             "parameters such as bit_rate, rate, width or height",
                                             ost->FileIndex, ost->StreamIndex),
                                      TEndReason::EncoderFailed);
            OpenEncoders.push_front(ost->Setup);
        }
        // The encoder's global headers exist only once it is open, so this cannot be counted
        // earlier.
        HeaderBytes += ost->Codec->extradata_size;
        // The muxer's stream takes the parameters the open encoder settled on.
        if (avcodec_parameters_from_context(ost->Stream->codecpar, ost->Codec) < 0)
            throw FFMpegException("av_malloc fail");
        // An encoder may change its time base while opening, so it is handed over only now. The
        // muxer may still choose another when the header is written.
        ost->Stream->time_base = ost->Codec->time_base;
        // At a constant rate one tick is one picture, so 1/25 turned over gives 25 pictures a
        // second. With kept timing the same step would turn a 1/90000 clock into 90000.
        if (ost->Codec->codec_type == AVMEDIA_TYPE_VIDEO)
            ost->Stream->avg_frame_rate = ost->KeepsTiming ? ost->Codec->framerate : av_inv_q(ost->Codec->time_base);
    }
    for (const auto& ist : InputStreamTable)
        if (ist->DecodingNeeded && !avcodec_is_open(ist->Codec)) OpenDecoder(*ist);
}

// The steps depend on each other: sources are picked from finished tables, parameters need the
// sources, codecs open with finished parameters, and headers need what the open encoders settled
// on. A failure at any step empties the tables and passes the exception on, so the caller never
// sees half-built ones.
void TCustomFFmpeg::TranscodeSetup() {
    try {
        ReleaseStreamTables();
        // Input tables.
        for (int f = 0; f < InputFileCount; ++f) {
            // Each file starts where the one before it ends. Files with 3, 2 and 4 streams start
            // at 0, 3 and 5.
            const int first = f == 0 ? 0 : InputFileTable[f - 1].FirstStream + InputFileTable[f - 1].StreamCount;
            InputFileTable.push_back({false, first, static_cast<int>(InputFiles[f]->nb_streams)});
            for (unsigned s = 0; s < InputFiles[f]->nb_streams; ++s) {
                auto ist = std::make_unique<InputStreamState>();
                ist->FileIndex = f;
                ist->StreamIndex = static_cast<int>(s);
                ist->Stream = InputFiles[f]->streams[s];
                ist->Codec = InputCodecs[f][s].Codec.get();
                ist->FrameRate = InputCodecs[f][s].FrameRate;
                // Wall clock time in microseconds, the point from which reading at the source's
                // own pace is measured. It stays 0 for streams without rate emulation.
                if (InputCodecs[f][s].RateEmulation) ist->ReadStart = av_gettime();
                InputStreamTable.push_back(std::move(ist));
            }
        }

        // Output count and stream maps.
        int outputStreams = 0;
        for (int f = 0; f < OutputFileCount; ++f) {
            if (OutputFiles[f]->nb_streams == 0) throw FFMpegException("Output file does not contain any stream");
            outputStreams += static_cast<int>(OutputFiles[f]->nb_streams);
        }
        // Mapping is all or nothing: map number n belongs to output stream n, counted through all
        // output files.
        if (StreamMapCount > 0 && StreamMapCount != outputStreams)
            throw FFMpegException("Number of stream maps must match number of output streams");
        // The file number is tested before it is used as an index, so the order of these
        // conditions matters. The loops below use the maps without further checks.
        const auto exists = [&](int file, int stream) {
            return file >= 0 && file < InputFileCount && stream >= 0 && stream < InputFileTable[file].StreamCount;
        };
        for (int m = 0; m < StreamMapCount; ++m) {
            const TStreamMap& map = StreamMaps[m];
            if (!exists(map.FileIndex, map.StreamIndex))
                throw FFMpegException(Printf("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
            if (!exists(map.SyncFileIndex, map.SyncStreamIndex))
                throw FFMpegException(
                    Printf("Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
        }

        // Output table.
        for (int f = 0; f < OutputFileCount; ++f) {
            for (unsigned s = 0; s < OutputFiles[f]->nb_streams; ++s) {
                auto ost = std::make_unique<OutputStreamState>();
                ost->FileIndex = f;
                ost->StreamIndex = static_cast<int>(s);
                ost->Stream = OutputFiles[f]->streams[s];
                ost->Setup = &OutputCodecs[f][s];
                ost->Codec = ost->Setup->Codec.get();
                OutputStreamTable.push_back(std::move(ost));
            }
        }

        // The source of every output stream.
        for (int n = 0; n < outputStreams; ++n) {
            OutputStreamState& ost = *OutputStreamTable[n];
            const AVMediaType kind = ost.Codec->codec_type;
            const auto describeOutput = [&] {
                av_dump_format(OutputFiles[ost.FileIndex].get(), ost.FileIndex, OutputFiles[ost.FileIndex]->url, 1);
            };
            int source = -1;
            // The chosen number counts streams of the first input only. It is checked for range
            // before the table is read.
            if (const int chosen = ost.Setup->SourceStream; chosen >= 0 && StreamMapCount == 0) {
                if (InputFileCount == 0 || chosen >= InputFileTable[0].StreamCount ||
                    KindOf(InputStreamTable[InputFileTable[0].FirstStream + chosen]->Stream) != kind)
                    throw FFMpegException(Printf("Input stream #0.%d is no stream of the kind of output stream #%d.%d",
                                                 chosen, ost.FileIndex, ost.StreamIndex));
                source = InputFileTable[0].FirstStream + chosen;
            } else if (StreamMapCount > 0) {
                const TStreamMap& map = StreamMaps[n];
                source = InputFileTable[map.FileIndex].FirstStream + map.StreamIndex;
                if (KindOf(InputStreamTable[source]->Stream) != kind) {
                    describeOutput();
                    throw FFMpegException(Printf("Codec type mismatch for mapping #%d.%d -> #%d.%d", map.FileIndex,
                                                 map.StreamIndex, ost.FileIndex, ost.StreamIndex));
                }
            } else if (ProgramID != 0) {
                source = FindProgramStream(kind);
            } else {
                // Takes the first stream of the kind that no output has yet. With two sound
                // streams and three sound outputs, the first two outputs take one each, and the
                // third shares the second stream through the loop below.
                for (int i = 0; i < static_cast<int>(InputStreamTable.size()) && source < 0; ++i) {
                    const InputStreamState& ist = *InputStreamTable[i];
                    if (ist.Discard && KindOf(ist.Stream) == kind && !IsAttachedPicture(ist.Stream)) source = i;
                }
                // None left: share the last stream of the kind.
                for (int j = static_cast<int>(InputStreamTable.size()) - 1; j >= 0 && source < 0; --j) {
                    const InputStreamState& ist = *InputStreamTable[j];
                    if (KindOf(ist.Stream) == kind && !IsAttachedPicture(ist.Stream)) source = j;
                }
            }
            if (source < 0) {
                describeOutput();
                throw FFMpegException(Printf("Could not find input stream matching output stream #%d.%d",
                                             ost.FileIndex, ost.StreamIndex));
            }
            ost.SourceIndex = source;
            // Marks the stream as taken for the outputs that follow, so the order of this loop
            // decides who gets which stream.
            InputStreamTable[source]->Discard = false;
            if (StreamMapCount > 0) {
                const TStreamMap& map = StreamMaps[n];
                // A map may name a different stream to keep time with than the one that supplies
                // the content.
                ost.SyncInput = InputStreamTable[InputFileTable[map.SyncFileIndex].FirstStream + map.SyncStreamIndex].get();
            } else {
                ost.SyncInput = InputStreamTable[source].get();
            }
        }

        // Codec parameters.
        for (int n = 0; n < outputStreams; ++n) {
            OutputStreamState& ost = *OutputStreamTable[n];
            InputStreamState& ist = *InputStreamTable[ost.SourceIndex];
            // A language already set on the output wins over the source's.
            if (!av_dict_get(ost.Stream->metadata, "language", nullptr, 0)) {
                if (const AVDictionaryEntry* lang = av_dict_get(ist.Stream->metadata, "language", nullptr, 0))
                    av_dict_set(&ost.Stream->metadata, "language", lang->value, 0);
            }
            // Here the stream goes out as an ordinary one. With the flag left on, a muxer could
            // store it as cover art.
            ost.Stream->disposition = ist.Stream->disposition & ~AV_DISPOSITION_ATTACHED_PIC;
            if (ost.Setup->SourceStream >= 0) {
                // A chosen track keeps its title; the first chosen of its
                // output is its one default.
                if (const AVDictionaryEntry* title = av_dict_get(ist.Stream->metadata, "title", nullptr, 0);
                    title && !av_dict_get(ost.Stream->metadata, "title", nullptr, 0))
                    av_dict_set(&ost.Stream->metadata, "title", title->value, 0);
                // Looks for an earlier output in the same file, of the same kind and also chosen
                // by keyword. With audio_streams=1,3 the output of stream 1 finds none and becomes
                // the default, while that of stream 3 loses the flag even if its source had it.
                bool first = true;
                for (int k = 0; k < n; ++k)
                    if (const OutputStreamState& other = *OutputStreamTable[k];
                        other.FileIndex == ost.FileIndex && other.Setup->SourceStream >= 0 &&
                        other.Codec->codec_type == ost.Codec->codec_type)
                        first = false;
                // Subtitles keep the source's flags: a default one would show without being asked for.
                if (ost.Codec->codec_type == AVMEDIA_TYPE_AUDIO) {
                    if (first)
                        ost.Stream->disposition |= AV_DISPOSITION_DEFAULT;
                    else
                        ost.Stream->disposition &= ~AV_DISPOSITION_DEFAULT;
                }
            }
            if (ost.Setup->StreamCopy)
                SetupStreamCopy(ost, ist);
            else
                SetupEncoding(ost, ist);
            // Copies never set EncodingNeeded, so they have no pass log even when their context
            // carries a pass flag.
            if (ost.EncodingNeeded && (ost.Codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
                OpenPassLog(ost, n);
        }
        // Every input stream knows the outputs it feeds, so the packet loop
        // never searches the output table.
        for (const auto& ost : OutputStreamTable) {
            InputStreamState& ist = *InputStreamTable[ost->SourceIndex];
            ost->Source = &ist;
            (ost->EncodingNeeded ? ist.EncodedOutputs : ist.CopiedOutputs).push_back(ost.get());
        }

        // Descriptions and stream mapping.
        for (int f = 0; f < OutputFileCount; ++f) av_dump_format(OutputFiles[f].get(), f, OutputFiles[f]->url, 1);
        if (Verbosity >= 0 && LogHandler) {
            Log(1, "Stream mapping:");
            for (const auto& ost : OutputStreamTable) {
                const InputStreamState& ist = *InputStreamTable[ost->SourceIndex];
                Log(1, Printf("  Stream #%d.%d -> #%d.%d", ist.FileIndex, ist.StreamIndex, ost->FileIndex,
                              ost->StreamIndex));
                if (ost->SyncInput != &ist)
                    Log(1, Printf(" [sync #%d.%d]", ost->SyncInput->FileIndex, ost->SyncInput->StreamIndex));
            }
        }

        // Codecs.
        OpenCodecs();
        LengthLimit = StatedLength();
        // Each input's clock starts over for this run. NextPts has no value yet, as nothing has
        // been decoded to predict it from.
        for (const auto& ist : InputStreamTable) {
            ist->Pts = 0;
            ist->NextPts = AV_NOPTS_VALUE;
            ist->IsStart = true;
        }

        // Metadata maps.
        for (int m = 0; m < MetadataMapCount; ++m) {
            const TMetadataMap& map = MetadataMaps[m];
            if (map.OutputFileIndex < 0 || map.OutputFileIndex >= OutputFileCount)
                throw FFMpegException(Printf("Invalid output file index %d map_meta_data(%d,%d)", map.OutputFileIndex,
                                             map.OutputFileIndex, map.InputFileIndex));
            if (map.InputFileIndex < 0 || map.InputFileIndex >= InputFileCount)
                throw FFMpegException(Printf("Invalid input file index %d map_meta_data(%d,%d)", map.InputFileIndex,
                                             map.OutputFileIndex, map.InputFileIndex));
            const AVDictionary* from = InputFiles[map.InputFileIndex]->metadata;
            AVDictionary** to = &OutputFiles[map.OutputFileIndex]->metadata;
            // Only these keys are copied, and each replaces what the output already has under it.
            // Keys the input lacks leave the output's value alone.
            for (const char* key :
                 {"title", "artist", "author", "copyright", "comment", "album", "date", "year", "track", "genre"}) {
                if (const AVDictionaryEntry* entry = av_dict_get(from, key, nullptr, 0))
                    av_dict_set(to, key, entry->value, 0);
            }
        }

        // Without a map of its own, an output carries its source's title, dates and chapters.
        for (int f = 0; f < OutputFileCount && InputFileCount > 0; ++f) {
            bool mapped = false;
            // One map naming this output is enough to skip the whole transfer from the first
            // input, chapters included.
            for (int m = 0; m < MetadataMapCount; ++m) mapped |= MetadataMaps[m].OutputFileIndex == f;
            if (!mapped) CarrySourceMetadata(*InputFiles[0], InputStartedAt[0], *OutputFiles[f]);
        }

        // Headers.
        for (int f = 0; f < OutputFileCount; ++f) {
            AVDictionary* options = PrivateOptionsFor(OutputFiles[f]->oformat->priv_class);
            AskForColourBoxes(*OutputFiles[f], options);
            // Must come after OpenCodecs, since many containers store the encoder's global headers
            // here. Options the muxer did not use remain in the dictionary and are freed whatever
            // the result.
            const int written = avformat_write_header(OutputFiles[f].get(), &options);
            av_dict_free(&options);
            // A specific reason is passed on as it is; only the general Failed is reported as
            // EncoderFailed.
            if (const TEndReason reason = OutputErrorReason(written); written < 0)
                throw FFMpegException(
                    Printf("Could not write header for output file #%d (incorrect codec parameters ?)", f),
                    reason == TEndReason::Failed ? TEndReason::EncoderFailed : reason);
        }

        // Session description for RTP outputs.
        bool allRtp = OutputFileCount > 0;
        for (int f = 0; f < OutputFileCount; ++f) allRtp = allRtp && std::string(OutputFiles[f]->oformat->name) == "rtp";
        if (allRtp && LogHandler) {
            std::vector<AVFormatContext*> files;
            for (int f = 0; f < OutputFileCount; ++f) files.push_back(OutputFiles[f].get());
            char sdp[2048] = {};
            av_sdp_create(files.data(), OutputFileCount, sdp, sizeof sdp);
            Log(1, "SDP: " + Trim(sdp));
        }

        // The clock of the packet loop.
        StartClock = av_gettime();
        LastReportTime = StartClock;
        LastProgress = {};
        ReportedTime = 0;
    } catch (...) {
        ReleaseStreamTables();
        throw;
    }
}

}  // namespace vidmorph

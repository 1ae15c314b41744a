#include "frame_rate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <vector>

#include "av_holders.h"
#include "io_names.h"

namespace vidmorph {

namespace {

bool Usable(AVRational rate) {
    return rate.num > 0 && rate.den > 0 && av_cmp_q(rate, kLeastPlausibleFrameRate) >= 0 &&
           av_cmp_q(rate, kMostPlausibleFrameRate) <= 0;
}

// Pictures whose timestamps make the measured rate.
constexpr int kMeasuredPictures = 120;
// Packets of all streams read at most while looking for them.
constexpr int kMeasuredPackets = 2000;

// The start times of the first pictures of video stream `index`, in
// display order and in the stream's time base, read through a second
// opening of the file; empty when they cannot be read (not a regular file).
std::vector<int64_t> FirstPictureTimes(const AVFormatContext& file, int index) {
    if (!file.url || !file.iformat || (file.iformat->flags & AVFMT_NOFILE)) return {};
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.url, error)) return {};
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, IoUrl(file.url).c_str(), file.iformat, nullptr) < 0) return {};
    const InputFormatPtr second(raw);
    const PacketPtr pkt(av_packet_alloc());
    if (!pkt) return {};
    std::vector<int64_t> times;
    for (int read = 0; read < kMeasuredPackets && static_cast<int>(times.size()) < kMeasuredPictures; ++read) {
        if (av_read_frame(second.get(), pkt.get()) < 0) break;
        const int64_t time = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (pkt->stream_index == index && time != AV_NOPTS_VALUE) times.push_back(time);
        av_packet_unref(pkt.get());
    }
    // Streams a demuxer finds while reading (FLV) come in the same order.
    if (index >= static_cast<int>(second->nb_streams) ||
        second->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        av_cmp_q(second->streams[index]->time_base, file.streams[index]->time_base) != 0)
        return {};
    std::sort(times.begin(), times.end());
    return times;
}

// The steps between successive `times` (sorted), those of no length left out.
std::vector<int64_t> StepsBetween(const std::vector<int64_t>& times) {
    std::vector<int64_t> steps;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
    return steps;
}

// The median of `steps` (not empty); reorders them.
int64_t MedianStep(std::vector<int64_t>& steps) {
    std::nth_element(steps.begin(), steps.begin() + (steps.size() - 1) / 2, steps.end());
    return steps[(steps.size() - 1) / 2];
}

// The rate of the typical step between the first pictures of video stream
// `index` (the median of the steps between their timestamps in display
// order); {0, 1} when it cannot be measured. Unlike count ÷ duration it does
// not count how long the last picture lasts, nor a gap now and then.
AVRational MeasuredStepRate(const AVFormatContext& file, int index) {
    std::vector<int64_t> steps = StepsBetween(FirstPictureTimes(file, index));
    const AVRational timeBase = file.streams[index]->time_base;
    if (steps.empty() || timeBase.num <= 0 || timeBase.den <= 0) return {0, 1};
    const int64_t step = MedianStep(steps);
    AVRational rate;
    av_reduce(&rate.num, &rate.den, timeBase.den, step * timeBase.num, INT_MAX);
    return rate;
}

// The standard rates, preferred when a rate must change.
constexpr AVRational kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

bool IsStandard(AVRational rate) {
    return std::any_of(std::begin(kStandardRates), std::end(kStandardRates),
                       [&](AVRational s) { return av_cmp_q(s, rate) == 0; });
}

// |a - b| / b.
double Distance(AVRational a, AVRational b) { return std::fabs(av_q2d(a) / av_q2d(b) - 1.0); }

// The entry of `list` (ending with {0, 0}) nearest to `rate`, among its
// standard rates when it has some (MPEG-1/2 list rates they write only with
// unofficial extensions); the earlier entry wins a tie.
AVRational NearestListed(AVRational rate, const AVRational* list) {
    bool standard = false;
    for (const AVRational* p = list; p->den; ++p) standard = standard || IsStandard(*p);
    AVRational best{0, 0};
    for (const AVRational* p = list; p->den; ++p)
        if ((!standard || IsStandard(*p)) && (best.den == 0 || Distance(*p, rate) < Distance(best, rate))) best = *p;
    return best;
}

}  // namespace

AVRational ChooseFrameRate(AVRational containerRate, AVRational averageRate, AVRational timeBase) {
    const bool container = Usable(containerRate), average = Usable(averageRate);
    if (container && average) return Distance(containerRate, averageRate) > 0.1 ? averageRate : containerRate;
    if (average) return averageRate;
    if (container && !(timeBase.num > 0 && av_cmp_q(containerRate, av_inv_q(timeBase)) == 0)) return containerRate;
    return {0, 1};
}

AVRational SourceFrameRate(const AVFormatContext& file, int index) {
    if (index < 0 || index >= static_cast<int>(file.nb_streams)) return {0, 1};
    const AVStream& st = *file.streams[index];
    AVRational average = st.avg_frame_rate;
    // A stated average far from the container's rate is often count ÷
    // duration thrown off by a long last picture (a phone clip of 41
    // pictures at 1/30 s whose last one lasts longer states 27): the typical
    // step between the pictures stands in for it.
    if (!Usable(average) || (Usable(st.r_frame_rate) && Distance(st.r_frame_rate, average) > 0.1))
        if (const AVRational measured = MeasuredStepRate(file, index); Usable(measured)) average = measured;
    return ChooseFrameRate(st.r_frame_rate, average, st.time_base);
}

bool TimingVaries(const AVFormatContext& file, int index) {
    if (index < 0 || index >= static_cast<int>(file.nb_streams)) return false;
    AVStream* st = file.streams[index];
    // An index of every picture (MP4 and MOV hold one: their sample tables)
    // tells the whole file's timing without reading it; else the first
    // pictures tell.
    std::vector<int64_t> times;
    const int entries = avformat_index_get_entries_count(st);
    if (entries > 1 && st->nb_frames > 0 && entries >= st->nb_frames) {
        times.reserve(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i)
            if (const AVIndexEntry* entry = avformat_index_get_entry(st, i);
                entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
                times.push_back(entry->timestamp);
        std::sort(times.begin(), times.end());
    } else {
        times = FirstPictureTimes(file, index);
    }
    std::vector<int64_t> steps = StepsBetween(times);
    if (steps.size() < 2) return false;
    std::vector<int64_t> sorted = steps;
    const int64_t median = MedianStep(sorted);
    // Rounding to the clock's ticks (33 and 34 ms for 29.97 fps in
    // milliseconds) is no variation; a step a twentieth off the usual is.
    const double allowed = std::max(1.5, median * 0.05);
    return std::any_of(steps.begin(), steps.end(),
                       [&](int64_t step) { return std::fabs(double(step - median)) > allowed; });
}

AVRational WithinFrameRate(AVRational rate, AVRational most) {
    if (most.num <= 0 || most.den <= 0 || rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, most) <= 0) return rate;
    // A rate a hundredth above the ceiling (a phone's 30.01) is the ceiling itself.
    const int64_t divisor = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(av_q2d(rate) / (av_q2d(most) * 1.01))));
    AVRational within;
    av_reduce(&within.num, &within.den, rate.num, int64_t{rate.den} * divisor, INT_MAX);
    return av_cmp_q(within, most) > 0 ? most : within;
}

AVRational EncoderFrameRate(const AVCodec* encoder, AVCodecID id, AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0) return rate;
    if (encoder && encoder->supported_framerates) return NearestListed(rate, encoder->supported_framerates);
    // The encoder's time base is 1/rate: its denominator is the rate's numerator.
    constexpr int kMpeg4Limit = 65535;
    if (id != AV_CODEC_ID_MPEG4) return rate;
    AVRational reduced;
    av_reduce(&reduced.num, &reduced.den, rate.num, rate.den, INT_MAX);
    if (reduced.num <= kMpeg4Limit) return reduced;
    AVRational standard = kStandardRates[0];
    for (const AVRational& s : kStandardRates)
        if (Distance(s, rate) < Distance(standard, rate)) standard = s;
    if (Distance(standard, rate) <= 0.01) return standard;
    AVRational nearest;
    av_reduce(&nearest.num, &nearest.den, rate.num, rate.den, kMpeg4Limit);
    return nearest;
}

}  // namespace vidmorph

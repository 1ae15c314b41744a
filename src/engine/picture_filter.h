// A chain of libavfilter filters that takes one picture and gives one
// picture (turning, fitting, tone mapping): made for pictures of one size,
// format and colour, and made again when they change.
#pragma once

#include <memory>
#include <string>

#include "av_holders.h"
#include "picture_colour.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace vidmorph {

class TPictureFilter {
public:
    // A chain of `AChain` (libavfilter's syntax) for pictures like
    // `ASample` of colour `AColour`; nullptr with AError set when the
    // libraries refuse it.
    static std::unique_ptr<TPictureFilter> Make(const AVFrame& ASample, const TPictureColour& AColour,
                                                const std::string& AChain, std::string& AError);
    ~TPictureFilter();
    TPictureFilter(const TPictureFilter&) = delete;
    TPictureFilter& operator=(const TPictureFilter&) = delete;

    // Whether the chain was made for pictures like this one.
    bool Takes(const AVFrame& APicture, const TPictureColour& AColour) const;
    // The chain's picture for `APicture` (held until the next call);
    // nullptr when the chain gave none.
    const AVFrame* Run(const AVFrame& APicture, const TPictureColour& AColour);

private:
    TPictureFilter() = default;
    struct GraphDeleter {
        void operator()(AVFilterGraph* g) const noexcept;
    };
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    FramePtr in_, out_;
    int width_ = 0, height_ = 0, format_ = -1;
    TPictureColour colour_;
};

}  // namespace vidmorph

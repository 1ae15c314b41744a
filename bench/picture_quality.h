// How close a converted file's pictures are to its source's: the mean SSIM
// and PSNR of libavfilter's ssim and psnr filters over every picture pair,
// both taken as 8-bit 4:2:0 at the output's size.
#pragma once

#include <optional>
#include <string>

namespace vidmorph::bench {

struct TPictureQuality {
    double Ssim = 0;  // 0 to 1, over Y, U and V
    double Psnr = 0;  // dB, over Y, U and V
    int Pictures = 0;
};

// The figures for AConverted against ASource, pictures paired in order;
// nullopt (AError set) when either cannot be read.
std::optional<TPictureQuality> MeasurePictureQuality(const std::string& ASource, const std::string& AConverted,
                                                     std::string& AError);

}  // namespace vidmorph::bench

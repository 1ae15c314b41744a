// The bitmap the custom frame hook (OnCustomHook) draws on: 24 bits per
// pixel, blue, green, red, scan lines top row first. Its canvas lock is held
// while the hook runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vidmorph {

class TBitmap {
public:
    // A cleared (black) bitmap; sizes below 1 give an empty one.
    TBitmap(int AWidth, int AHeight)
        : width_(AWidth > 0 && AHeight > 0 ? AWidth : 0),
          height_(AWidth > 0 && AHeight > 0 ? AHeight : 0),
          pixels_(static_cast<std::size_t>(width_) * 3 * static_cast<std::size_t>(height_)) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BytesPerLine() const { return width_ * 3; }
    // Row `ARow` (0 = top): Width() pixels of blue, green, red bytes.
    uint8_t* ScanLine(int ARow) { return pixels_.data() + static_cast<std::size_t>(ARow) * BytesPerLine(); }
    const uint8_t* ScanLine(int ARow) const {
        return pixels_.data() + static_cast<std::size_t>(ARow) * BytesPerLine();
    }
    // Held around every hook call; a thread that reads the bitmap outside
    // the hook takes it too.
    std::mutex& Canvas() { return canvas_; }

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
    std::mutex canvas_;
};

}  // namespace vidmorph

#pragma once
// A rectangle of printer dots, one byte a dot (1 black, 0 white), rows top to bottom.
#include <cstdint>
#include <vector>

namespace vp {

struct Dots {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;

    Dots() = default;
    Dots(int w, int h) : width(w), height(h), data(std::size_t(w) * std::size_t(h), 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(int x, int y) const { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint8_t &at(int x, int y) { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    std::uint8_t *row(int y) { return data.data() + std::size_t(y) * std::size_t(width); }
    const std::uint8_t *row(int y) const { return data.data() + std::size_t(y) * std::size_t(width); }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Ink of `src` added (OR) into `dst` at (x, y); what falls outside `dst` is dropped.
void blit(Dots &dst, const Dots &src, int x, int y);
// Each dot becomes sx by sy dots.
Dots scaled(const Dots &src, int sx, int sy);
// Turned by 180 degrees, or by 90 degrees clockwise.
Dots turned180(const Dots &src);
Dots turned90(const Dots &src);
// Black and white swapped.
void invert(Dots &d);

} // namespace vp

#pragma once
// PNG row filtering for the writer: BGRA rows in, filtered RGBA scanlines
// out, each row with the filter (None, Sub or Up) the sum heuristic picks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::detail {

// PNG's filter type bytes. Only None, Sub and Up are tried. In the
// interleaved output Paeth and Average lose on every row: on the rows that
// alternate the two pictures they predict one picture's pixel from the
// other's, and on the rows of repeated pixel pairs they match Sub on the
// copies and miss by the same margin on the rest. Measured on photo pairs,
// the sum heuristic never picked them; scoring them cost more than deflate
// itself.
enum FilterType : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2 };

// Remembers the previous row, which the Up filter predicts from; so one
// filter per image, fed its rows in order.
class RowFilter {
public:
    explicit RowFilter(int width);

    // Forgets the previous row: the next row is filtered as the image's first.
    void StartOfImage();

    // Writes the filter type byte and 4 * width filtered bytes to `out`.
    void FilterRow(const std::uint8_t* bgra, std::uint8_t* out);

private:
    void ToRgba(const std::uint8_t* bgra, std::uint8_t* rgba) const;
    std::uint8_t ChooseFilter() const;
    void Apply(std::uint8_t type, std::uint8_t* out) const;

    std::size_t bytes_;
    std::vector<std::uint8_t> previous_;
    std::vector<std::uint8_t> current_;
};

}  // namespace imaging::detail

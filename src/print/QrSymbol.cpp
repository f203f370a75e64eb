#include "print/QrSymbol.h"

#include <qrcodegen.hpp>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

bool isQrAlphanumeric(QChar ch) {
    static const QString kSet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:");
    return kSet.contains(ch);
}

std::vector<qrcodegen::QrSegment> segmentsFor(const QString& content, QrMode mode) {
    using qrcodegen::QrSegment;
    switch (mode) {
    case QrMode::Numeric:
        return {QrSegment::makeNumeric(content.toLatin1().constData())};
    case QrMode::Alphanumeric:
        return {QrSegment::makeAlphanumeric(content.toLatin1().constData())};
    case QrMode::Latin1Bytes: {
        const QByteArray bytes = content.toLatin1();
        return {QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
    }
    case QrMode::Utf8Bytes: {
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + content.toUtf8();
        return {QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
    }
    }
    return {};
}

// qrcodegen picks the mask by scoring all eight on its own grid of bit vectors, which took most
// of a receipt's layout. The same scores, counted as the library counts them (ISO/IEC 18004
// 7.8.3), on a flat grid pick the same mask in a fraction of the time; QrSymbolTest holds the
// result against the library's own choice in every version.
struct ModuleGrid {
    int size = 0;
    std::vector<unsigned char> cells; // row-major, 1 = dark

    explicit ModuleGrid(int side)
        : size(side)
        , cells(std::size_t(side) * std::size_t(side), 0) {}
    unsigned char& at(int x, int y) { return cells[std::size_t(y) * std::size_t(size) + x]; }
    [[nodiscard]] unsigned char at(int x, int y) const {
        return cells[std::size_t(y) * std::size_t(size) + x];
    }
};

// The modules of the format information (ISO/IEC 18004 7.9.1), both copies: visit(x, y, bit).
template <class Visit> void forEachFormatModule(int size, Visit visit) {
    for (int i = 0; i <= 5; ++i)
        visit(8, i, i);
    visit(8, 7, 6);
    visit(8, 8, 7);
    visit(7, 8, 8);
    for (int i = 9; i < 15; ++i)
        visit(14 - i, 8, i);
    for (int i = 0; i < 8; ++i)
        visit(size - 1 - i, 8, i);
    for (int i = 8; i < 15; ++i)
        visit(8, size - 15 + i, i);
}

// The 15 format bits of level L with `mask`: BCH(15,5) with generator 0x537, masked by 0x5412.
int formatBitsAtLevelL(int mask) {
    const int data = 1 << 3 | mask; // level L is 01
    int remainder = data;
    for (int i = 0; i < 10; ++i)
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return (data << 10 | remainder) ^ 0x5412;
}

// The centres of the alignment patterns on each axis (ISO/IEC 18004 Annex E).
std::vector<int> alignmentCentres(int version, int size) {
    if (version == 1)
        return {};
    const int count = version / 7 + 2;
    const int step = (version * 8 + count * 3 + 5) / (count * 4 - 4) * 2;
    std::vector<int> centres(std::size_t(count), 6);
    for (int i = count - 1, centre = size - 7; i >= 1; --i, centre -= step)
        centres[std::size_t(i)] = centre;
    return centres;
}

// 1 where a module belongs to a function pattern, which no mask changes.
ModuleGrid functionModules(int version, int size) {
    ModuleGrid function(size);
    for (int i = 0; i < size; ++i)
        function.at(6, i) = function.at(i, 6) = 1; // timing patterns
    // Finder patterns with their separators and the format areas beside them.
    for (const auto& [cx, cy] : {std::pair{3, 3}, {size - 4, 3}, {3, size - 4}})
        for (int y = std::max(cy - 4, 0); y <= std::min(cy + 4, size - 1); ++y)
            for (int x = std::max(cx - 4, 0); x <= std::min(cx + 4, size - 1); ++x)
                function.at(x, y) = 1;
    const std::vector<int> centres = alignmentCentres(version, size);
    const std::size_t last = centres.size() - 1;
    for (std::size_t i = 0; i < centres.size(); ++i)
        for (std::size_t j = 0; j < centres.size(); ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0))
                continue; // under a finder pattern
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    function.at(centres[i] + dx, centres[j] + dy) = 1;
        }
    forEachFormatModule(size, [&function](int x, int y, int) { function.at(x, y) = 1; });
    function.at(8, size - 8) = 1; // the dark module
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) { // the two version information blocks
            const int along = size - 11 + i % 3;
            function.at(along, i / 3) = function.at(i / 3, along) = 1;
        }
    }
    return function;
}

// `grid` := `unmasked` with data mask `pattern` (ISO/IEC 18004 7.8.2) applied and the format
// bits of `mask` drawn. The dark module is a function module: it comes from `unmasked` as it is.
template <class Pattern>
void applyPattern(const ModuleGrid& unmasked, const ModuleGrid& function, int mask, Pattern inverts,
                  ModuleGrid& grid) {
    const int size = unmasked.size;
    for (int y = 0; y < size; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(size);
        for (int x = 0; x < size; ++x)
            grid.cells[row + x] =
                unmasked.cells[row + x] ^
                static_cast<unsigned char>(!function.cells[row + x] && inverts(x, y));
    }
    const int bits = formatBitsAtLevelL(mask);
    forEachFormatModule(size, [&](int x, int y, int i) { grid.at(x, y) = (bits >> i) & 1; });
}

void applyMask(const ModuleGrid& unmasked, const ModuleGrid& function, int mask, ModuleGrid& grid) {
    const auto apply = [&](auto inverts) { applyPattern(unmasked, function, mask, inverts, grid); };
    switch (mask) {
    case 0:
        return apply([](int x, int y) { return (x + y) % 2 == 0; });
    case 1:
        return apply([](int, int y) { return y % 2 == 0; });
    case 2:
        return apply([](int x, int) { return x % 3 == 0; });
    case 3:
        return apply([](int x, int y) { return (x + y) % 3 == 0; });
    case 4:
        return apply([](int x, int y) { return (x / 3 + y / 2) % 2 == 0; });
    case 5:
        return apply([](int x, int y) { return x * y % 2 + x * y % 3 == 0; });
    case 6:
        return apply([](int x, int y) { return (x * y % 2 + x * y % 3) % 2 == 0; });
    default:
        return apply([](int x, int y) { return ((x + y) % 2 + x * y % 3) % 2 == 0; });
    }
}

// The runs of one row or column for the finder-like pattern rule (1:1:3:1:1 with light space
// of four on one side), the light border beyond the symbol counted as part of the outer runs.
class RunHistory {
public:
    explicit RunHistory(int size)
        : m_size(size) {}
    void add(int length) {
        if (m_runs[0] == 0)
            length += m_size; // the light border before the first run
        std::copy_backward(m_runs.begin(), m_runs.end() - 1, m_runs.end());
        m_runs[0] = length;
    }
    [[nodiscard]] int finderPatterns() const {
        const int n = m_runs[1];
        const bool core =
            n > 0 && m_runs[2] == n && m_runs[3] == n * 3 && m_runs[4] == n && m_runs[5] == n;
        return (core && m_runs[0] >= n * 4 && m_runs[6] >= n ? 1 : 0) +
               (core && m_runs[6] >= n * 4 && m_runs[0] >= n ? 1 : 0);
    }
    [[nodiscard]] int finishAndCount(bool dark, int length) {
        if (dark) {
            add(length);
            length = 0;
        }
        add(length + m_size); // the light border after the last run
        return finderPatterns();
    }

private:
    int m_size;
    std::array<int, 7> m_runs{};
};

constexpr long kPenaltyRun = 3;      // N1, five modules of one colour in a row, +1 for each more
constexpr long kPenaltyBlock = 3;    // N2, a 2 × 2 block of one colour
constexpr long kPenaltyFinder = 40;  // N3, a finder-like pattern
constexpr long kPenaltyBalance = 10; // N4, each 5 % of imbalance between dark and light

// Runs and finder-like patterns along every line; module(line, i) is module i of that line.
template <class Module> long linePenalty(int size, Module module) {
    long result = 0;
    for (int line = 0; line < size; ++line) {
        bool runDark = false;
        int run = 0;
        RunHistory history(size);
        for (int i = 0; i < size; ++i) {
            const bool dark = module(line, i);
            if (dark == runDark) {
                ++run;
                result += run == 5 ? kPenaltyRun : (run > 5 ? 1 : 0);
                continue;
            }
            history.add(run);
            if (!runDark)
                result += history.finderPatterns() * kPenaltyFinder;
            runDark = dark;
            run = 1;
        }
        result += history.finishAndCount(runDark, run) * kPenaltyFinder;
    }
    return result;
}

long penaltyScore(const ModuleGrid& grid) {
    const int size = grid.size;
    long result = linePenalty(size, [&grid](int y, int x) { return grid.at(x, y) != 0; });
    result += linePenalty(size, [&grid](int x, int y) { return grid.at(x, y) != 0; });
    for (int y = 0; y + 1 < size; ++y)
        for (int x = 0; x + 1 < size; ++x) {
            const unsigned char dark = grid.at(x, y);
            if (dark == grid.at(x + 1, y) && dark == grid.at(x, y + 1) &&
                dark == grid.at(x + 1, y + 1))
                result += kPenaltyBlock;
        }
    const long dark = std::count(grid.cells.begin(), grid.cells.end(), 1);
    const long total = long(size) * size;
    // The smallest k with (45 - 5k) % <= dark / total <= (55 + 5k) %.
    const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    return result + k * kPenaltyBalance;
}

// The symbol with the mask of the lowest penalty (the first of equal ones), from one encoding
// with mask 0.
ModuleGrid bestMaskedModules(const qrcodegen::QrCode& maskZero) {
    const int size = maskZero.getSize();
    const ModuleGrid function = functionModules(maskZero.getVersion(), size);
    ModuleGrid unmasked(size); // mask 0 inverted the data modules where x + y is even
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            unmasked.at(x, y) =
                maskZero.getModule(x, y) != (!function.at(x, y) && (x + y) % 2 == 0);
    ModuleGrid best(size);
    ModuleGrid candidate(size);
    long lowest = std::numeric_limits<long>::max();
    for (int mask = 0; mask < 8; ++mask) {
        applyMask(unmasked, function, mask, candidate);
        const long penalty = penaltyScore(candidate);
        if (penalty < lowest) {
            lowest = penalty;
            std::swap(best, candidate);
        }
    }
    return best;
}

} // namespace

QrMode automaticQrMode(const QString& content) {
    const auto all = [&content](auto predicate) {
        return std::all_of(content.cbegin(), content.cend(), predicate);
    };
    if (!content.isEmpty() && all([](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
        return QrMode::Numeric;
    if (!content.isEmpty() && all(isQrAlphanumeric))
        return QrMode::Alphanumeric;
    if (!content.isEmpty() && all([](QChar ch) { return ch.unicode() < 256; }))
        return QrMode::Latin1Bytes;
    return QrMode::Utf8Bytes;
}

QrSymbol encodeQr(const QString& content) {
    QrSymbol symbol;
    symbol.mode = automaticQrMode(content);
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            segmentsFor(content, symbol.mode), qrcodegen::QrCode::Ecc::LOW, 1, 40, 0, false);
        const ModuleGrid grid = bestMaskedModules(code);
        const int n = grid.size;
        symbol.version = code.getVersion();
        symbol.side = n + 2 * kQrQuietZone;
        symbol.modules.assign(std::size_t(symbol.side) * std::size_t(symbol.side), 0);
        for (int y = 0; y < n; ++y)
            std::copy_n(grid.cells.begin() + std::ptrdiff_t(y) * n, n,
                        symbol.modules.begin() + std::ptrdiff_t(y + kQrQuietZone) * symbol.side +
                            kQrQuietZone);
    } catch (const qrcodegen::data_too_long& e) {
        symbol = QrSymbol{};
        symbol.error = QStringLiteral("二维码内容太长，最大的二维码也放不下 (%1)")
                           .arg(QString::fromUtf8(e.what()));
    }
    return symbol;
}

QImage qrModuleImage(const QrSymbol& symbol) {
    QImage image(symbol.side, symbol.side, QImage::Format_RGB32);
    for (int y = 0; y < symbol.side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < symbol.side; ++x)
            line[x] = symbol.modules[std::size_t(y) * std::size_t(symbol.side) + std::size_t(x)]
                          ? 0xFF000000
                          : 0xFFFFFFFF;
    }
    return image;
}

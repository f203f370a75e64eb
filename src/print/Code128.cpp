/*
 * Turns a string of digits into the modules of a Code 128 symbol and paints them as an image.
 * encodeCode128 appends start, data, check and stop patterns to one string and returns with a
 * message at the first content it cannot encode. GetCode128Image runs it first, checks font and
 * image size before allocating, then hands bars and digits to PagePainter as one draw operation.
 */
#include "print/Code128.h"

#include "base/MyFunctions.h"
#include "print/DrawOps.h"
#include "print/PageFonts.h"
#include "print/PagePainter.h"
#include "print/TextShape.h"

#include <array>

namespace {

// Symbol values 0 to 105, bar and space widths from ISO/IEC 15417 table 1.
constexpr std::array<const char*, 106> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
constexpr int kStartC = 105;
constexpr int kCodeB = 100;
constexpr char kStop[] = "bbsssbbbsbsbb";

// Widths alternate, beginning with a bar: value 0, "212222", becomes bbsbbssbbss, 11 modules. The
// value indexes the table unchecked, so it must lie in 0 to 105.
void appendPattern(QByteArray& modules, int value) {
    bool bar = true;
    for (const char* w = kPatterns[static_cast<std::size_t>(value)]; *w != '\0'; ++w) {
        modules.append(*w - '0', bar ? 'b' : 's');
        bar = !bar;
    }
}

bool isAsciiDigits(const QString& text) {
    for (const QChar ch : text)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

// Converts a pair (or the odd last character) to its value; false with `error` set otherwise.
bool digitValue(const QString& text, int maxValue, int& value, QString& error) {
    std::int32_t converted = 0;
    // Tried first so that text which is no integer at all gets its own message. For a pair,
    // encodeCode128 comes here only when a character is not a digit, so the outcome is then one of
    // the two errors.
    if (!Text::tryStrToInt(text, converted)) {
        error = QStringLiteral("''%1'' is not a valid integer value").arg(text);
        return false;
    }
    // A sign, a blank or a hexadecimal prefix converts but would encode other digits than the
    // ones printed under the bars.
    if (!isAsciiDigits(text) || converted < 0 || converted > maxValue) {
        error = QStringLiteral("''%1'' 不是 0 到 9 的条码数字").arg(text);
        return false;
    }
    value = converted;
    return true;
}

} // namespace

Code128Symbol encodeCode128(const QString& content) {
    Code128Symbol symbol;
    const qsizetype length = content.size();
    const qsizetype pairs = length / 2;
    // Start, check and stop take 11 + 11 + 13 = 35 modules, each pair 11, and an odd last digit 22
    // with its switch.
    symbol.modules.reserve(35 + 11 * pairs + 22);
    appendPattern(symbol.modules, kStartC);
    // Each value is weighted by its 1-based place after the start symbol, which itself counts
    // once. For 12345: 12 × 1 + 34 × 2 + 100 × 3 + 21 × 4 = 464, plus 105 is 569, and 569 mod 103
    // gives the check value 54.
    qint64 sum = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        const QChar high = content.at(2 * i), low = content.at(2 * i + 1);
        int value = 0;
        if (high >= u'0' && high <= u'9' && low >= u'0' && low <= u'9')
            value = 10 * (high.unicode() - u'0') + (low.unicode() - u'0'); // the common case
        else if (!digitValue(content.mid(2 * i, 2), 99, value, symbol.error))
            return symbol;
        appendPattern(symbol.modules, value);
        sum += static_cast<qint64>(value) * (i + 1);
    }
    if (length % 2 == 1) {
        int digit = 0;
        if (!digitValue(content.right(1), 9, digit, symbol.error))
            return symbol;
        const int setBValue = digit + 16; // the character's value in code set B
        appendPattern(symbol.modules, kCodeB);
        appendPattern(symbol.modules, setBValue);
        sum += static_cast<qint64>(kCodeB) * (pairs + 1) +
               static_cast<qint64>(setBValue) * (pairs + 2);
    }
    // Comes after the digit check, so a lone character that is no digit gets digitValue's message
    // and only a lone digit gets this one. digitSpacing divides by length - 1 and relies on this
    // refusal.
    if (length == 1) {
        symbol.error = QStringLiteral("条码内容 ''%1'' 只有一位数字，至少要两位").arg(content);
        return symbol;
    }
    symbol.checkValue = static_cast<int>((kStartC + sum) % 103);
    appendPattern(symbol.modules, symbol.checkValue);
    symbol.modules.append(kStop);
    return symbol;
}

namespace Code128Layout {

// Needs areaWidth above 0. For columns 0 to areaWidth - 1 the result stays below moduleCount: 10
// modules over 4 columns give modules 1, 3, 6 and 8.
qint64 moduleAt(qint64 column, qint64 moduleCount, qint64 areaWidth) {
    // Sample the module under the column's centre.
    return ((2 * column + 1) * moduleCount) / (2 * areaWidth);
}

// Width 220 and 5 digits give (220 - 20) / 4 = 50; a remainder is dropped.
qint64 digitSpacing(qint64 width, qint64 length) {
    return (width - 2 * kQuietZone) / (length - 1);
}

} // namespace Code128Layout

Code128Image GetCode128Image(const QString& content, int width, int height, int fontPoints) {
    constexpr qint64 kMaxPixels = qint64(64) << 20;
    Code128Image result;
    const Code128Symbol symbol = encodeCode128(content);
    if (!symbol.ok()) {
        result.error = symbol.error;
        return result;
    }
    const std::optional<int> pixelSize = PageFonts::pixelSizeForPoints(fontPoints);
    if (!pixelSize) {
        result.error = PageFonts::sizeOutOfRangeMessage(fontPoints);
        return result;
    }
    // No error is set here: the result is ok() with a null image, so a caller has to look at the
    // image as well.
    if (width <= 0 || height <= 0)
        return result;
    // Widened before multiplying, since the product of two ints can overflow. 8192 × 8192 is
    // exactly the limit and passes.
    if (qint64(width) * height > kMaxPixels) {
        result.error = QStringLiteral("条码图像 %1 × %2 像素太大").arg(width).arg(height);
        return result;
    }
    result.image = QImage(width, height, QImage::Format_RGB32);
    if (result.image.isNull()) {
        result.error = QStringLiteral("无法生成 %1 × %2 像素的条码图像").arg(width).arg(height);
        return result;
    }
    const BarcodeOp op{0,
                       0,
                       width,
                       height,
                       barsOf(symbol.modules),
                       content.toLatin1(),
                       makeDigitShapes(PageFonts::dialogFont(*pixelSize))};
    PagePainter::paint(DrawOp{op}, result.image, 0, height);
    return result;
}

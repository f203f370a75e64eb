// An ESC/POS stream from the network (the sandbox's virtual printer decodes what it receives).
// The decoder must give the same pages and the same error however the bytes are chunked, and
// keep within its limits. Input: one byte picks the chunk size and the limits, the rest is the
// stream.

#include "FuzzSupport.h"

#include "print/EscPosDecoder.h"

#include <algorithm>

namespace {

// Small limits reach the limit checks with short inputs.
constexpr EscPosDecoder::Limits kTightLimits{64, 200, 2};

EscPosDecoder::Result decodeInChunks(const QByteArray& stream, EscPosDecoder& decoder,
                                     qsizetype chunk) {
    bool sound = true;
    for (qsizetype at = 0; sound && at < stream.size(); at += chunk)
        sound = decoder.feed(stream.constData() + at, std::min(chunk, stream.size() - at));
    if (sound)
        (void)decoder.finish();
    return {decoder.takePages(), decoder.error()};
}

void checkSame(const EscPosDecoder::Result& a, const EscPosDecoder::Result& b, const char* what) {
    fuzzCheck(a.error == b.error, what);
    fuzzCheck(a.pages == b.pages, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t control = input.takeByte();
    const qsizetype chunk = 1 + (control & 0x7F);
    const EscPosDecoder::Limits limits = control & 0x80 ? kTightLimits : EscPosDecoder::Limits{};
    const QByteArray stream = input.rest();

    const EscPosDecoder::Result whole = EscPosDecoder::decode(stream, limits);
    fuzzCheck(whole.pages.size() <= limits.maxHeldPages, "more pages than the limit");
    for (const QImage& page : whole.pages)
        fuzzCheck(page.width() <= limits.maxWidth && page.height() <= limits.maxPageHeight &&
                      page.format() == QImage::Format_Mono,
                  "a page beyond the limits");

    EscPosDecoder decoder(limits);
    checkSame(decodeInChunks(stream, decoder, chunk), whole, "chunked decoding differs");
    decoder.reset();
    checkSame(decodeInChunks(stream, decoder, stream.size() + 1), whole,
              "decoding after reset() differs");
    return 0;
}

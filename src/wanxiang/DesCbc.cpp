#include "wanxiang/DesCbc.h"

#include "base/MyFunctions.h"

#include <QtEndian>

#include <bit>

namespace {

// FIPS 46-3: the S-boxes S1 to S8, each 4 rows of 16 entries.
constexpr std::uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// FIPS 46-3: the permutation P of the round function.
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// FIPS 46-3: permuted choices 1 and 2 and the left rotations of the key schedule.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

using SpTable = std::array<std::array<std::uint32_t, 64>, 8>;

// The combined lookup: entry x of table i is S-box i+1 applied to the 6 input bits x (the
// first bit most significant), placed at its four output bits and permuted by P.
constexpr SpTable makeSpTables() {
    SpTable table{};
    for (int box = 0; box < 8; ++box) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int column = (x >> 1) & 15;
            const std::uint32_t s = std::uint32_t(kSBox[box][row * 16 + column]) << (28 - 4 * box);
            std::uint32_t permuted = 0;
            for (int j = 0; j < 32; ++j)
                if ((s >> (32 - kP[j])) & 1U)
                    permuted |= 1U << (31 - j);
            table[box][x] = permuted;
        }
    }
    return table;
}

constexpr SpTable kSp = makeSpTables();

// Exchanges the bits of `b` selected by `mask` with those of `a` `shift` places higher.
inline void swapBits(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// The initial permutation IP as five word-wide bit swaps on the block's two halves.
inline void initialPermutation(std::uint32_t& left, std::uint32_t& right) {
    swapBits(left, right, 4, 0x0f0f0f0fU);
    swapBits(left, right, 16, 0x0000ffffU);
    swapBits(right, left, 2, 0x33333333U);
    swapBits(right, left, 8, 0x00ff00ffU);
    swapBits(left, right, 1, 0x55555555U);
}

// The final permutation IP^-1: the same swaps in reverse order.
inline void finalPermutation(std::uint32_t& left, std::uint32_t& right) {
    swapBits(left, right, 1, 0x55555555U);
    swapBits(right, left, 8, 0x00ff00ffU);
    swapBits(right, left, 2, 0x33333333U);
    swapBits(left, right, 16, 0x0000ffffU);
    swapBits(left, right, 4, 0x0f0f0f0fU);
}

// The round function f. The expansion E is two rotations of R: rotated right by 3, its bytes
// hold the 6-bit groups of S-boxes 1, 3, 5, 7 in their low bits; rotated left by 1, those of
// S-boxes 2, 4, 6, 8.
inline std::uint32_t roundFunction(std::uint32_t r, const DesRoundKey& key) {
    const std::uint32_t a = std::rotr(r, 3) ^ key.even;
    const std::uint32_t b = std::rotl(r, 1) ^ key.odd;
    return kSp[0][(a >> 24) & 63] | kSp[2][(a >> 16) & 63] | kSp[4][(a >> 8) & 63] |
           kSp[6][a & 63] | kSp[1][(b >> 24) & 63] | kSp[3][(b >> 16) & 63] |
           kSp[5][(b >> 8) & 63] | kSp[7][b & 63];
}

// The sixteen rounds, two per step so that the halves never move; afterwards `left` holds L16
// and `right` R16. Deciphering takes the round keys in reverse order.
template <bool Decipher>
inline void sixteenRounds(std::uint32_t& left, std::uint32_t& right, const DesRoundKey* keys) {
    for (int i = 0; i < 16; i += 2) {
        left ^= roundFunction(right, keys[Decipher ? 15 - i : i]);
        right ^= roundFunction(left, keys[Decipher ? 14 - i : i + 1]);
    }
}

// One block of DES or triple DES. Between the passes of triple DES the final and the initial
// permutation cancel out, so only the halves are exchanged.
template <bool Decipher>
inline void cryptBlock(const DesKeySet& keys, std::uint32_t& left, std::uint32_t& right) {
    initialPermutation(left, right);
    if (keys.triple()) {
        const DesRoundKey* first = keys.round.data() + (Decipher ? 32 : 0);
        const DesRoundKey* last = keys.round.data() + (Decipher ? 0 : 32);
        sixteenRounds<Decipher>(left, right, first);
        sixteenRounds<!Decipher>(right, left, keys.round.data() + 16);
        sixteenRounds<Decipher>(left, right, last);
    } else {
        sixteenRounds<Decipher>(left, right, keys.round.data());
    }
    // The preoutput is R16 L16.
    finalPermutation(right, left);
    std::swap(left, right);
}

std::uint32_t load(const std::uint8_t* bytes) {
    return qFromBigEndian<std::uint32_t>(bytes);
}

void store(std::uint8_t* bytes, std::uint32_t word) {
    qToBigEndian(word, bytes);
}

// The round keys of one 8-byte DES key, the first byte most significant.
void scheduleOneKey(const std::uint8_t* keyBytes, DesRoundKey* out) {
    std::uint64_t key = 0;
    for (int i = 0; i < 8; ++i)
        key = key << 8 | keyBytes[i];
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (int i = 0; i < 28; ++i) {
        c = c << 1 | std::uint32_t((key >> (64 - kPC1[i])) & 1U);
        d = d << 1 | std::uint32_t((key >> (64 - kPC1[i + 28])) & 1U);
    }
    const auto rotate28 = [](std::uint32_t half, int n) {
        return ((half << n) | (half >> (28 - n))) & 0x0fffffffU;
    };
    for (int round = 0; round < 16; ++round) {
        c = rotate28(c, kRotations[round]);
        d = rotate28(d, kRotations[round]);
        const std::uint64_t cd = std::uint64_t(c) << 28 | d;
        std::uint32_t groups[8] = {};
        for (int bit = 0; bit < 48; ++bit)
            groups[bit / 6] = groups[bit / 6] << 1 | std::uint32_t((cd >> (56 - kPC2[bit])) & 1U);
        out[round].even = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
        out[round].odd = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
    }
}

} // namespace

DesKeySet DesKeySchedule(const QString& key) {
    DesKeySet keys;
    const bool triple = key.size() == 24;
    keys.count = triple ? 48 : 16;
    std::uint8_t bytes[24] = {};
    const qsizetype used = std::min<qsizetype>(key.size(), triple ? 24 : 8);
    for (qsizetype i = 0; i < used; ++i)
        bytes[i] = static_cast<std::uint8_t>(key.at(i).unicode() & 0xff);
    for (int k = 0; k < keys.count / 16; ++k)
        scheduleOneKey(bytes + 8 * k, keys.round.data() + 16 * k);
    return keys;
}

namespace Des {

DesBlock vectorFromText(const QString& text) {
    DesBlock iv{};
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 8); ++i)
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text.at(i).unicode() & 0xff);
    return iv;
}

QString trimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray pad(const QByteArray& data) {
    const qsizetype count = 8 - data.size() % 8;
    return data + QByteArray(count, static_cast<char>(count));
}

void encryptBlocks(const DesKeySet& keys, std::uint8_t* data, qsizetype size, DesBlock& chain,
                   bool cbc) {
    std::uint32_t chainLeft = cbc ? load(chain.data()) : 0;
    std::uint32_t chainRight = cbc ? load(chain.data() + 4) : 0;
    for (std::uint8_t* block = data; block + 8 <= data + size; block += 8) {
        std::uint32_t left = load(block) ^ chainLeft;
        std::uint32_t right = load(block + 4) ^ chainRight;
        cryptBlock<false>(keys, left, right);
        store(block, left);
        store(block + 4, right);
        if (cbc) {
            chainLeft = left;
            chainRight = right;
        }
    }
    if (cbc) {
        store(chain.data(), chainLeft);
        store(chain.data() + 4, chainRight);
    }
}

void decryptBlocks(const DesKeySet& keys, std::uint8_t* data, qsizetype size, DesBlock& chain,
                   bool cbc) {
    std::uint32_t chainLeft = cbc ? load(chain.data()) : 0;
    std::uint32_t chainRight = cbc ? load(chain.data() + 4) : 0;
    for (std::uint8_t* block = data; block + 8 <= data + size; block += 8) {
        const std::uint32_t cipherLeft = load(block);
        const std::uint32_t cipherRight = load(block + 4);
        std::uint32_t left = cipherLeft;
        std::uint32_t right = cipherRight;
        cryptBlock<true>(keys, left, right);
        store(block, left ^ chainLeft);
        store(block + 4, right ^ chainRight);
        if (cbc) {
            chainLeft = cipherLeft;
            chainRight = cipherRight;
        }
    }
    if (cbc) {
        store(chain.data(), chainLeft);
        store(chain.data() + 4, chainRight);
    }
}

} // namespace Des

QString DesCbcEncrypt(const QString& key, const QByteArray& data, const DesBlock& iv, bool cbc) {
    const DesKeySet keys = DesKeySchedule(key);
    QByteArray bytes = Des::pad(data);
    DesBlock chain = iv;
    Des::encryptBlocks(keys, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), chain,
                       cbc);
    return Base64EncodeBytes(bytes);
}

QString DesCbcDecrypt(const QString& key, const QByteArray& data, const DesBlock& iv, bool cbc) {
    const DesKeySet keys = DesKeySchedule(key);
    // A faulty peer may send a length that is not a multiple of 8: the incomplete block is
    // dropped.
    QByteArray bytes = data.left(data.size() - data.size() % 8);
    DesBlock chain = iv;
    Des::decryptBlocks(keys, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), chain,
                       cbc);
    return Des::trimControls(QString::fromUtf8(bytes));
}

QString EncryStr(const QByteArray& data, const QString& key, const QString& vector) {
    return DesCbcEncrypt(key, data, Des::vectorFromText(vector), true);
}

QString DecryStr(const QByteArray& data, const QString& key, const QString& vector) {
    return DesCbcDecrypt(key, data, Des::vectorFromText(vector), true);
}

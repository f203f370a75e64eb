/*
 * Holds the DES code to three measures: published vectors, OpenSSL's output, and fixed cases for
 * padding, key length, vector text and trimming. The small helpers turn hex into bytes, keys and
 * blocks and call the block functions without padding, so a test can look at the raw result. The
 * OpenSSL fixture loads its providers once for the whole suite, and its tests decode the Base64
 * text of the code under test before comparing bytes. The last tests need no oracle: they encrypt
 * through the text wrappers and then inspect or decrypt what comes out.
 */
#include "wanxiang/DesCbc.h"
#include "base/MyFunctions.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Key bytes as a key text: one character per byte.
QString keyText(const QByteArray& bytes) {
    // Latin-1 maps each byte to the code unit of the same value, so a random key byte such as 0xC3
    // survives; decoding as UTF-8 would merge or replace it.
    return QString::fromLatin1(bytes);
}

// Needs at least 8 bytes: the copy takes exactly that many and does not look at the size.
DesBlock block(const QByteArray& bytes) {
    DesBlock result{};
    std::copy_n(bytes.constData(), 8, reinterpret_cast<char*>(result.data()));
    return result;
}

// The bytes enciphered in place without padding (a whole number of blocks).
QByteArray encipher(const QString& key, QByteArray data, const DesBlock& iv, bool cbc) {
    DesBlock chain = iv;
    Des::encryptBlocks(DesKeySchedule(key), reinterpret_cast<std::uint8_t*>(data.data()),
                       data.size(), chain, cbc);
    return data;
}

QByteArray decipher(const QString& key, QByteArray data, const DesBlock& iv, bool cbc) {
    DesBlock chain = iv;
    Des::decryptBlocks(DesKeySchedule(key), reinterpret_cast<std::uint8_t*>(data.data()),
                       data.size(), chain, cbc);
    return data;
}

struct KnownAnswer {
    const char* source;
    const char* key; // 8 or 24 bytes
    const char* iv;  // empty: each block alone
    const char* plain;
    const char* cipher;
};

// FIPS 81 (appendix B, "Now is the time for all "), the worked example of FIPS 46 tutorials,
// SP 800-17 / SP 800-20 (variable plaintext and variable key), SP 800-67 (three-key TDEA).
const KnownAnswer kKnownAnswers[] = {
    {"FIPS 81 ECB", "0123456789abcdef", "",
     "4e6f772069732074"
     "68652074696d6520"
     "666f7220616c6c20",
     "3fa40e8a984d4815"
     "6a271787ab8883f9"
     "893d51ec4b563b53"},
    {"FIPS 81 CBC", "0123456789abcdef", "1234567890abcdef",
     "4e6f772069732074"
     "68652074696d6520"
     "666f7220616c6c20",
     "e5c7cdde872bf27c"
     "43e934008c389c0f"
     "683788499a7c05f6"},
    {"worked example", "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
    {"SP 800-17 variable plaintext", "0101010101010101", "", "8000000000000000",
     "95f8a5e5dd31d900"},
    {"SP 800-17 variable plaintext", "0101010101010101", "", "0000000000000001",
     "166b40b44aba4bd6"},
    {"SP 800-17 variable key", "8001010101010101", "", "0000000000000000", "95a8d72813daa94d"},
    // The standard's plaintext reads "The qufck brown fox jump", as printed there.
    {"SP 800-67 TDEA",
     "0123456789abcdef"
     "23456789abcdef01"
     "456789abcdef0123",
     "",
     "5468652071756663"
     "6b2062726f776e20"
     "666f78206a756d70",
     "a826fd8ce53b855f"
     "cce21c8112256fe6"
     "68d5c05dd9b6b900"},
};

TEST(DesCbc, MatchesTheStandardsKnownAnswers) {
    for (const KnownAnswer& vector : kKnownAnswers) {
        const QString key = keyText(hex(vector.key));
        const bool cbc = *vector.iv != '\0';
        const DesBlock iv = cbc ? block(hex(vector.iv)) : DesBlock{};
        // toHex() writes lower-case digits, so the table's hex has to be lower case too, or equal
        // bytes would compare as different.
        EXPECT_EQ(encipher(key, hex(vector.plain), iv, cbc).toHex(), QByteArray(vector.cipher))
            << vector.source;
        EXPECT_EQ(decipher(key, hex(vector.cipher), iv, cbc).toHex(), QByteArray(vector.plain))
            << vector.source;
    }
}

// OpenSSL's DES-CBC and DES-EDE3-CBC (the legacy provider) as the oracle.
class OpenSslOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Once a provider is loaded explicitly, OpenSSL no longer brings in the default one by
        // itself, so it has to be loaded here as well for the triple DES cipher.
        s_default = OSSL_PROVIDER_load(nullptr, "default");
    }
    static void TearDownTestSuite() {
        OSSL_PROVIDER_unload(s_legacy);
        OSSL_PROVIDER_unload(s_default);
    }

    // PKCS #5 padded CBC encryption of `plain` with an 8- or 24-byte key.
    static QByteArray encrypt(const QByteArray& key, const QByteArray& iv,
                              const QByteArray& plain) {
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
            EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        const EVP_CIPHER* cipher = key.size() == 24 ? EVP_des_ede3_cbc() : EVP_des_cbc();
        // Padding adds 1 to 8 bytes, so 16 spare ones are enough: 18 bytes of input give 24 of
        // output in a buffer of 34.
        QByteArray out(plain.size() + 16, '\0');
        int written = 0;
        int last = 0;
        const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
        const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        // Update writes whole blocks and Final puts the padded one behind them, hence `o +
        // written`: for 18 bytes, 16 and then 8. The text returned on failure has 14 bytes and
        // cannot equal a padded ciphertext, whose size is a multiple of 8, so a comparison with
        // one fails.
        if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, k, v) != 1 ||
            EVP_EncryptUpdate(context.get(), o, &written,
                              reinterpret_cast<const unsigned char*>(plain.constData()),
                              static_cast<int>(plain.size())) != 1 ||
            EVP_EncryptFinal_ex(context.get(), o + written, &last) != 1)
            return "openssl failed";
        out.resize(written + last);
        return out;
    }

    static QByteArray randomBytes(qsizetype size) {
        QByteArray bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    inline static OSSL_PROVIDER* s_legacy = nullptr;
    inline static OSSL_PROVIDER* s_default = nullptr;
};

TEST_F(OpenSslOracle, AgreesForRandomKeysVectorsAndLengths) {
    ASSERT_NE(s_legacy, nullptr) << "OpenSSL's legacy provider is needed for single DES";
    for (int round = 0; round < 400; ++round) {
        const bool triple = round % 2 == 1;
        const QByteArray key = randomBytes(triple ? 24 : 8);
        const QByteArray iv = randomBytes(8);
        // The bound itself is excluded: lengths run from 0 to 69, so empty input and exact
        // multiples of 8, which gain a full block of padding, can both come up.
        const QByteArray plain = randomBytes(QRandomGenerator::global()->bounded(70));
        const QByteArray expected = encrypt(key, iv, plain);
        const QString ours = DesCbcEncrypt(keyText(key), plain, block(iv), true);
        ASSERT_EQ(Base64DecodeBytes(ours).toHex(), expected.toHex())
            << "key " << key.toHex().constData() << " iv " << iv.toHex().constData() << " plain "
            << plain.toHex().constData();
        // Deciphering the oracle's ciphertext gives back the bytes, padding included.
        const QByteArray padded = Des::pad(plain);
        EXPECT_EQ(decipher(keyText(key), expected, block(iv), true), padded);
    }
}

TEST_F(OpenSslOracle, ATextOfExactly24CharactersIsTripleDesAndOtherLengthsSingleDes) {
    const QByteArray iv = hex("0001020304050607");
    const QByteArray plain = "counter 7: 3 hours";
    const QString key24 = QStringLiteral("abcdefgh12345678ABCDEFGH");
    EXPECT_EQ(Base64DecodeBytes(DesCbcEncrypt(key24, plain, block(iv), true)),
              encrypt(key24.toLatin1(), iv, plain));
    EXPECT_TRUE(DesKeySchedule(key24).triple());
    // The lengths below are all at least 8 and share the first eight characters, so one reference
    // serves them all. Length 25 adds a Z to the 24 characters and shows that a longer text does
    // not count as triple DES.
    const QByteArray singleWithFirst8 = encrypt("abcdefgh", iv, plain);
    for (const qsizetype length : {23, 25, 16, 9, 8}) {
        const QString key = QString(key24 + QStringLiteral("Z")).left(length);
        EXPECT_FALSE(DesKeySchedule(key).triple()) << length;
        EXPECT_EQ(Base64DecodeBytes(DesCbcEncrypt(key, plain, block(iv), true)), singleWithFirst8)
            << length;
    }
    // A shorter key text is filled up with zero bytes.
    EXPECT_EQ(Base64DecodeBytes(DesCbcEncrypt(QStringLiteral("abc"), plain, block(iv), true)),
              encrypt(QByteArray("abc\0\0\0\0\0", 8), iv, plain));
}

TEST(DesCbc, PadsEveryLengthWithOneToEightBytes) {
    const QString key = QStringLiteral("k3y-pass");
    // Base64 writes 4 characters for each started group of 3 bytes: 8 bytes make 3 groups and 12
    // characters, 16 make 6 and 24, 24 make 8 and 32.
    const struct {
        qsizetype plain;
        qsizetype cipher;
        qsizetype base64;
    } cases[] = {{0, 8, 12}, {1, 8, 12}, {7, 8, 12}, {8, 16, 24}, {9, 16, 24}, {16, 24, 32}};
    for (const auto& c : cases) {
        const QByteArray plain(c.plain, 'a');
        const QString text = EncryStr(plain, key, key);
        EXPECT_EQ(text.size(), c.base64) << c.plain;
        const QByteArray cipher = Base64DecodeBytes(text);
        EXPECT_EQ(cipher.size(), c.cipher) << c.plain;
        const QByteArray padded = decipher(key, cipher, Des::vectorFromText(key), true);
        // Input that already fills its blocks gets a whole block more: lengths 0 and 8 give 8
        // padding bytes, 7 gives 1, 9 gives 7. Each padding byte holds the count itself.
        const int count = 8 - int(c.plain % 8);
        EXPECT_EQ(padded, plain + QByteArray(count, char(count))) << c.plain;
    }
}

TEST(DesCbc, TheVectorTextGivesItsFirstEightCodeUnitsAndTheKeyTextIsPassedWhole) {
    EXPECT_EQ(Des::vectorFromText(QStringLiteral("12345678XYZ")),
              Des::vectorFromText(QStringLiteral("12345678")));
    EXPECT_EQ(Des::vectorFromText(QStringLiteral("ab")), (DesBlock{'a', 'b', 0, 0, 0, 0, 0, 0}));
    // U+4E2D: its low 8 bits.
    EXPECT_EQ(Des::vectorFromText(QStringLiteral("中")), (DesBlock{0x2D, 0, 0, 0, 0, 0, 0, 0}));
    // The wrappers leave the key text alone: 24 characters stay triple DES even though the
    // vector uses only 8 of them.
    const QString key24 = QStringLiteral("abcdefgh12345678ABCDEFGH");
    // The vector text is the same on both sides, so a difference can only come from the key. The
    // 12-character key after it is single DES, where the characters past the eighth change
    // nothing.
    EXPECT_NE(EncryStr("x", key24, key24), EncryStr("x", key24.left(8), key24));
    EXPECT_EQ(EncryStr("x", key24.left(8) + QStringLiteral("tail"), key24),
              EncryStr("x", key24.left(8), key24));
}

TEST(DesCbc, DecryptionRemovesPaddingAndBlanksAtBothEndsOnly) {
    const QString key = QStringLiteral("k3y-pass");
    // The eight-character case gains a full padding block that has to vanish again. The third ends
    // in the control character 0x01, which goes along with the blanks, while the double space
    // inside stays.
    const struct {
        QString plain;
        QString expected;
    } cases[] = {
        {QStringLiteral("你好, billing"), QStringLiteral("你好, billing")},
        {QStringLiteral("12345678"), QStringLiteral("12345678")},
        {QStringLiteral(" \t\r\n inside  text \n\x01"), QStringLiteral("inside  text")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        const QByteArray cipher = Base64DecodeBytes(EncryStr(c.plain.toUtf8(), key, key));
        EXPECT_EQ(DecryStr(cipher, key, key), c.expected) << c.plain.toStdString();
    }
}

TEST(DesCbc, AnIncompleteLastBlockIsDropped) {
    const QString key = QStringLiteral("k3y-pass");
    // Sixteen bytes plus a full padding block make 24. The first block holds "sixteen" and a
    // blank, which decryption then trims off.
    const QByteArray cipher = Base64DecodeBytes(EncryStr("sixteen bytes!!!", key, key));
    ASSERT_EQ(cipher.size(), 24);
    // Only the first block stands whole in 15 bytes; the second is neither read nor written.
    EXPECT_EQ(DecryStr(cipher.left(15), key, key), QStringLiteral("sixteen"));
    EXPECT_EQ(DecryStr(cipher.left(7), key, key), QString());
    // 13 bytes hold one whole block and a rest of 5. The rest is saved before the call because
    // deciphering overwrites the array in place.
    QByteArray data = cipher.left(13);
    const QByteArray tail = data.mid(8);
    DesBlock chain = Des::vectorFromText(key);
    Des::decryptBlocks(DesKeySchedule(key), reinterpret_cast<std::uint8_t*>(data.data()),
                       data.size(), chain, true);
    EXPECT_EQ(data.mid(8), tail);
}

} // namespace

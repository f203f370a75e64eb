// Throughput of the billing link's DES-CBC and triple-DES-CBC against OpenSSL's (legacy
// provider) in the same run, on whole blocks already padded, so both do the same work: each
// iteration starts a message from the IV; the key schedule is made once before the loop, or
// (keyed = 1) in every iteration, as the link does for each message it sends.

#include "wanxiang/DesCbc.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const QByteArray kKey24 = "abcdefgh12345678ABCDEFGH";
const QByteArray kIv = "iv-bytes";

bool triple(const benchmark::State& state) {
    return state.range(1) == 3;
}

bool keyedPerMessage(const benchmark::State& state) {
    return state.range(2) == 1;
}

QString keyText(const benchmark::State& state) {
    return QString::fromLatin1(kKey24.left(triple(state) ? 24 : 8));
}

void BM_Ours(benchmark::State& state) {
    DesKeySet keys = DesKeySchedule(keyText(state));
    QByteArray data(state.range(0), 'x');
    for (auto _ : state) {
        if (keyedPerMessage(state))
            keys = DesKeySchedule(keyText(state));
        DesBlock chain{};
        std::copy_n(kIv.constData(), 8, reinterpret_cast<char*>(chain.data()));
        Des::encryptBlocks(keys, reinterpret_cast<std::uint8_t*>(data.data()), data.size(), chain,
                           true);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSsl(benchmark::State& state) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr || fallback == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider is not available");
        return;
    }
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* cipher = triple(state) ? EVP_des_ede3_cbc() : EVP_des_cbc();
    QByteArray data(state.range(0), 'x');
    QByteArray out(data.size() + 8, '\0');
    const auto* key = reinterpret_cast<const unsigned char*>(kKey24.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(kIv.constData());
    EVP_EncryptInit_ex(context, cipher, nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        int written = 0;
        if (keyedPerMessage(state)) {
            EVP_EncryptInit_ex(context, cipher, nullptr, key, iv);
            EVP_CIPHER_CTX_set_padding(context, 0);
        } else {
            EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, iv); // the IV only
        }
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A billing message (64 bytes) and a bulk run (64 KiB); DES (1) and triple DES (3); the key
// schedule once (0) or per message (1).
void sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"bytes", "des", "keyed"});
    for (const int keyed : {0, 1})
        for (const int des : {1, 3})
            for (const int bytes : {64, 64 * 1024})
                bench->Args({bytes, des, keyed});
}

BENCHMARK(BM_Ours)->Apply(sizes);
BENCHMARK(BM_OpenSsl)->Apply(sizes);

} // namespace

// AES-128-CBC throughput of our routines, beside the software AES of the system's crypto library
// when the benchmark is built with it (run with OPENSSL_ia32cap="~0x200000200000000" to mask AES-NI).
#include "uSAES.h"

#include <benchmark/benchmark.h>
#include <vector>
#ifdef TENVORA_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

constexpr size_t kBufferSize = 1 << 20;

void BM_AesCbcEncrypt(benchmark::State& state)
{
    TAESExpandedKey128 key;
    AesExpandKey(TAESKey128 {1, 2, 3, 4}, key);
    const TAESBuffer iv {9};
    std::vector<uint8_t> buffer(kBufferSize, 0x5a);
    for (auto _ : state) {
        AesEncryptBufferCbc(buffer.data(), int64_t(buffer.size()), key, buffer.data(), iv);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}
BENCHMARK(BM_AesCbcEncrypt);

void BM_AesCbcDecrypt(benchmark::State& state)
{
    TAESExpandedKey128 key;
    AesExpandKey(TAESKey128 {1, 2, 3, 4}, key);
    AesInvertKey(key);
    const TAESBuffer iv {9};
    std::vector<uint8_t> in(kBufferSize, 0x5a), out(kBufferSize);
    for (auto _ : state) {
        AesDecryptBufferCbc(in.data(), int64_t(in.size()), int64_t(in.size()), out.data(), iv, key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}
BENCHMARK(BM_AesCbcDecrypt);

#ifdef TENVORA_BENCH_OPENSSL
void BM_ReferenceCbcEncrypt(benchmark::State& state)
{
    const uint8_t key[16] = {1, 2, 3, 4}, iv[16] = {9};
    std::vector<uint8_t> in(kBufferSize, 0x5a), out(kBufferSize + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
        benchmark::DoNotOptimize(n);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}
BENCHMARK(BM_ReferenceCbcEncrypt);
#endif

} // namespace

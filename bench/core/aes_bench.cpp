// AES-128-CBC throughput of our routines (with the processor's AES instructions, and with the
// tables), beside the system crypto library's EVP interface on the same processor. Run with
// --benchmark_enable_random_interleaving and repetitions; the figure to read is ours : EVP.
#include "uSAES.h"

#include <benchmark/benchmark.h>
#include <vector>
#ifdef TENVORA_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

constexpr size_t kBufferSize = 1 << 20;
const TAESKey128 kBenchKey {1, 2, 3, 4};
const TAESBuffer kBenchIv {9};

void AesCbcEncrypt(benchmark::State& state, bool hardware)
{
    const bool previous = AesSetHardwareUse(hardware);
    TAESExpandedKey128 key;
    AesExpandKey(kBenchKey, key);
    std::vector<uint8_t> in(kBufferSize, 0x5a), out(kBufferSize);
    for (auto _ : state) {
        AesEncryptBufferCbc(in.data(), int64_t(in.size()), key, out.data(), kBenchIv);
        benchmark::ClobberMemory();
    }
    AesSetHardwareUse(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void AesCbcDecrypt(benchmark::State& state, bool hardware)
{
    const bool previous = AesSetHardwareUse(hardware);
    TAESExpandedKey128 key;
    AesExpandKey(kBenchKey, key);
    AesInvertKey(key);
    std::vector<uint8_t> in(kBufferSize, 0x5a), out(kBufferSize);
    for (auto _ : state) {
        AesDecryptBufferCbc(in.data(), int64_t(in.size()), int64_t(in.size()), out.data(), kBenchIv, key);
        benchmark::ClobberMemory();
    }
    AesSetHardwareUse(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_AesCbcEncrypt(benchmark::State& state)
{
    AesCbcEncrypt(state, true);
}
BENCHMARK(BM_AesCbcEncrypt);
void BM_AesCbcDecrypt(benchmark::State& state)
{
    AesCbcDecrypt(state, true);
}
BENCHMARK(BM_AesCbcDecrypt);
// The table routines, which processors without AES instructions use.
void BM_AesCbcEncryptTables(benchmark::State& state)
{
    AesCbcEncrypt(state, false);
}
BENCHMARK(BM_AesCbcEncryptTables);
void BM_AesCbcDecryptTables(benchmark::State& state)
{
    AesCbcDecrypt(state, false);
}
BENCHMARK(BM_AesCbcDecryptTables);

#ifdef TENVORA_BENCH_OPENSSL
// EVP AES-128-CBC without padding over the same buffer; it picks the processor's AES
// instructions by itself (OPENSSL_ia32cap="~0x200000200000000" masks them).
void ReferenceCbc(benchmark::State& state, bool encrypt)
{
    std::vector<uint8_t> in(kBufferSize, 0x5a), out(kBufferSize + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_CipherInit_ex(
            ctx, EVP_aes_128_cbc(), nullptr, kBenchKey.data(), kBenchIv.data(), encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int n = 0;
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

void BM_ReferenceCbcEncrypt(benchmark::State& state)
{
    ReferenceCbc(state, true);
}
BENCHMARK(BM_ReferenceCbcEncrypt);
void BM_ReferenceCbcDecrypt(benchmark::State& state)
{
    ReferenceCbc(state, false);
}
BENCHMARK(BM_ReferenceCbcDecrypt);
#endif

} // namespace

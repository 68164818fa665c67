// AES-128 with the processor's AES instructions where it has them, else with 32-bit table
// lookups on little-endian column words (both give the same bytes); the ECB stream and CBC
// buffer modes, and the action-log text cipher.
#include "uSAES.h"

#include <QByteArray>
#include <QtEndian>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Compiles the intrinsics path in. Without this define only the table path is built, and the
// public functions below go straight to it.
#define TENVORA_AES_NI 1
#endif

namespace {

// Multiplies by x in AES's field GF(2^8): a bit shifted out of the top is folded back in with
// 0x1b, so 0x80 gives 0x1b and 0x40 gives 0x80.
constexpr uint8_t xtime(uint8_t x)
{
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add product in the same field, where adding is XOR: `a` is doubled for every bit of
// `b` and added where the bit is set. gmul(3, 3) is 3 ^ 6 = 5. It only runs while the tables are
// built.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

struct SBoxes {
    uint8_t fwd[256];
    uint8_t inv[256];
};

constexpr SBoxes makeSBoxes()
{
    // The zeroed start matters in a constant expression, and the loop below reaches every index
    // except 0.
    SBoxes boxes {};
    // Walk the multiplicative group with generator 3 to get each inverse, then the affine map.
    uint8_t p = 1, q = 1;
    // p runs through the powers of 3 and q through those of its inverse, so p * q stays 1. The
    // first step gives p = 3, q = 0xf6, and fwd[3] becomes 0x7b. The test comes last because p
    // starts at 1; index 1 is therefore filled by the final, 255th step.
    do {
        p = uint8_t(p ^ xtime(p)); // p *= 3
        q ^= uint8_t(q << 1); // q /= 3
        q ^= uint8_t(q << 2);
        q ^= uint8_t(q << 4);
        if (q & 0x80)
            q ^= 0x09;
        const uint8_t x = uint8_t(q ^ std::rotl(q, 1) ^ std::rotl(q, 2) ^ std::rotl(q, 3) ^ std::rotl(q, 4));
        boxes.fwd[p] = uint8_t(x ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and never appears in the walk, so its entry is the affine map's constant
    // alone.
    boxes.fwd[0] = 0x63;
    // The forward box is a permutation, so turning it round fills every entry of the inverse.
    for (int i = 0; i < 256; ++i)
        boxes.inv[boxes.fwd[i]] = uint8_t(i);
    return boxes;
}

constexpr SBoxes kBoxes = makeSBoxes();

// One table per row of the state for each direction. An entry joins the S-box lookup with that
// byte's share of the column mix, so a round takes four lookups and XORs per column.
struct Tables {
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// b0 goes in the low byte, the same order load32 gives; the tables, the key schedule and the block
// functions all depend on this agreement.
constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

constexpr Tables makeTables()
{
    Tables t {};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kBoxes.fwd[i];
        // The column that a row 0 byte contributes to MixColumns, with factors 2, 1, 1, 3 from the
        // low byte up. For i = 0, s is 0x63 and e is 0xa56363c6.
        const uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
        const uint8_t v = kBoxes.inv[i];
        // The inverse column mix, with factors 14, 9, 13, 11, applied to the inverse S-box value.
        const uint32_t d = word(gmul(v, 14), gmul(v, 9), gmul(v, 13), gmul(v, 11));
        // A byte from row r contributes the same column moved down r rows, which in a
        // little-endian word is a left rotation by 8 * r bits.
        for (int r = 0; r < 4; ++r) {
            t.te[r][i] = std::rotl(e, 8 * r);
            t.td[r][i] = std::rotl(d, 8 * r);
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

inline uint32_t load32(const uint8_t* p)
{
    return qFromLittleEndian<uint32_t>(p);
}

inline void store32(uint8_t* p, uint32_t v)
{
    qToLittleEndian(v, p);
}

inline uint32_t subWord(uint32_t w)
{
    return word(
        kBoxes.fwd[w & 0xff], kBoxes.fwd[(w >> 8) & 0xff], kBoxes.fwd[(w >> 16) & 0xff], kBoxes.fwd[w >> 24]);
}

inline uint8_t b(uint32_t w, int n)
{
    return uint8_t(w >> (8 * n));
}

} // namespace

// Words 0 to 3 are the key itself; each later word is the one four back XORed with its
// predecessor, which is transformed first at every fourth word. The 44 words make 11 round keys of
// 4, the form the encrypting functions take.
void AesExpandKey(const TAESKey128& key, TAESExpandedKey128& expandedKey)
{
    for (int i = 0; i < 4; ++i)
        expandedKey[i] = load32(key.data() + 4 * i);
    uint8_t rcon = 1;
    for (int i = 4; i < 44; ++i) {
        uint32_t temp = expandedKey[i - 1];
        if (i % 4 == 0) {
            // In little-endian words the standard's byte rotation is a right rotation, and the
            // round constant falls into the low byte.
            temp = subWord(std::rotr(temp, 8)) ^ rcon;
            // The constants double in the field: 1, 2, 4 up to 0x80, then 0x1b for word 36 and
            // 0x36 for word 40.
            rcon = xtime(rcon);
        }
        expandedKey[i] = expandedKey[i - 4] ^ temp;
    }
}

// Turns an encryption schedule in place into the one the decrypting functions need. Run it exactly
// once after AesExpandKey, as a second run would transform the words again. The round keys keep
// their order; decryption walks them from the end.
void AesInvertKey(TAESExpandedKey128& expandedKey)
{
    const auto& td = kTables.td;
    const auto* s = kBoxes.fwd;
    // Words 0 to 3 and 40 to 43 stay as they are, because they are XORed in outside the nine
    // rounds that mix columns.
    for (int i = 4; i < 40; ++i) {
        const uint32_t w = expandedKey[i];
        // The td tables include the inverse S-box, so looking up the forward box first cancels it
        // and leaves just the inverse column mix.
        expandedKey[i] = td[0][s[b(w, 0)]] ^ td[1][s[b(w, 1)]] ^ td[2][s[b(w, 2)]] ^ td[3][s[b(w, 3)]];
    }
}

namespace {

// Nine table rounds and a last one without the column mix. The state is held in s0 to s3 and the
// input is fully loaded before the first store, so `in` and `out` may be the same block.
void tableEncryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
    const auto& te = kTables.te;
    const uint32_t* rk = key.data();
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // Taking byte n from the column n places further on performs ShiftRows. All four results
        // go to temporaries first, since each one reads all four old columns.
        const uint32_t t0 = te[0][b(s0, 0)] ^ te[1][b(s1, 1)] ^ te[2][b(s2, 2)] ^ te[3][b(s3, 3)] ^ rk[0];
        const uint32_t t1 = te[0][b(s1, 0)] ^ te[1][b(s2, 1)] ^ te[2][b(s3, 2)] ^ te[3][b(s0, 3)] ^ rk[1];
        const uint32_t t2 = te[0][b(s2, 0)] ^ te[1][b(s3, 1)] ^ te[2][b(s0, 2)] ^ te[3][b(s1, 3)] ^ rk[2];
        const uint32_t t3 = te[0][b(s3, 0)] ^ te[1][b(s0, 1)] ^ te[2][b(s1, 2)] ^ te[3][b(s2, 3)] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    const auto* s = kBoxes.fwd;
    // The last round has no MixColumns, so it uses the plain S-box instead of the te tables.
    store32(out, word(s[b(s0, 0)], s[b(s1, 1)], s[b(s2, 2)], s[b(s3, 3)]) ^ rk[0]);
    store32(out + 4, word(s[b(s1, 0)], s[b(s2, 1)], s[b(s3, 2)], s[b(s0, 3)]) ^ rk[1]);
    store32(out + 8, word(s[b(s2, 0)], s[b(s3, 1)], s[b(s0, 2)], s[b(s1, 3)]) ^ rk[2]);
    store32(out + 12, word(s[b(s3, 0)], s[b(s0, 1)], s[b(s1, 2)], s[b(s2, 3)]) ^ rk[3]);
}

// The mirror of tableEncryptBlock: round keys from the last to the first, and bytes picked from
// columns in the opposite direction. `key` must have been through AesInvertKey, because the td
// rounds mix the columns before the round key is added.
void tableDecryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
    const auto& td = kTables.td;
    const uint32_t* rk = key.data() + 40;
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    for (int round = 9; round > 0; --round) {
        rk -= 4;
        const uint32_t t0 = td[0][b(s0, 0)] ^ td[1][b(s3, 1)] ^ td[2][b(s2, 2)] ^ td[3][b(s1, 3)] ^ rk[0];
        const uint32_t t1 = td[0][b(s1, 0)] ^ td[1][b(s0, 1)] ^ td[2][b(s3, 2)] ^ td[3][b(s2, 3)] ^ rk[1];
        const uint32_t t2 = td[0][b(s2, 0)] ^ td[1][b(s1, 1)] ^ td[2][b(s0, 2)] ^ td[3][b(s3, 3)] ^ rk[2];
        const uint32_t t3 = td[0][b(s3, 0)] ^ td[1][b(s2, 1)] ^ td[2][b(s1, 2)] ^ td[3][b(s0, 3)] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk -= 4;
    const auto* v = kBoxes.inv;
    store32(out, word(v[b(s0, 0)], v[b(s3, 1)], v[b(s2, 2)], v[b(s1, 3)]) ^ rk[0]);
    store32(out + 4, word(v[b(s1, 0)], v[b(s0, 1)], v[b(s3, 2)], v[b(s2, 3)]) ^ rk[1]);
    store32(out + 8, word(v[b(s2, 0)], v[b(s1, 1)], v[b(s0, 2)], v[b(s3, 3)]) ^ rk[2]);
    store32(out + 12, word(v[b(s3, 0)], v[b(s2, 1)], v[b(s1, 2)], v[b(s0, 3)]) ^ rk[3]);
}

// A short last block is padded with zeros and written whole, so `dest` needs `count` rounded up to
// 16: 20 bytes in give 32 out. A count of 0 writes nothing.
void tableEncryptCbc(const uint8_t* source, int64_t count, const TAESExpandedKey128& key, uint8_t* dest,
    const TAESBuffer& initV)
{
    uint8_t chain[16];
    std::memcpy(chain, initV.data(), 16);
    for (int64_t pos = 0; pos < count; pos += 16) {
        const int64_t n = std::min<int64_t>(16, count - pos);
        uint8_t work[16] = {};
        std::memcpy(work, source + pos, size_t(n));
        for (int i = 0; i < 16; ++i)
            work[i] ^= chain[i];
        // The cipher text goes straight into `chain`, where the next block needs it.
        tableEncryptBlock(work, key, chain);
        std::memcpy(dest + pos, chain, 16);
    }
}

// Bytes of the block at `pos` that a CBC deciphering writes: all 16, but only what is left of
// the data length in the last block.
size_t cbcBytesToWrite(int64_t pos, int64_t encLength, int64_t dataLength)
{
    const bool last = pos + 16 >= encLength;
    // With encLength 32 and dataLength 20, the block at 0 writes 16 bytes and the one at 16 writes
    // 20 - 32 + 16 = 4. The clamp keeps the size within one block when the two lengths do not fit
    // together.
    const int64_t n = last ? dataLength - encLength + 16 : 16;
    return size_t(std::clamp<int64_t>(n, 0, 16));
}

// Reads whole 16-byte blocks, so `encLength` has to be a multiple of 16; `dataLength` only
// shortens what the last block writes.
void tableDecryptCbc(const uint8_t* source, int64_t encLength, int64_t dataLength, uint8_t* dest,
    const TAESBuffer& initV, const TAESExpandedKey128& key)
{
    uint8_t chain[16], cipher[16], plain[16];
    std::memcpy(chain, initV.data(), 16);
    for (int64_t pos = 0; pos < encLength; pos += 16) {
        // The cipher block is copied out first: it is the next chain value, and writing the plain
        // text destroys it when `source` and `dest` are one buffer.
        std::memcpy(cipher, source + pos, 16);
        tableDecryptBlock(cipher, key, plain);
        for (int i = 0; i < 16; ++i)
            plain[i] ^= chain[i];
        std::memcpy(dest + pos, plain, cbcBytesToWrite(pos, encLength, dataLength));
        std::memcpy(chain, cipher, 16);
    }
}

#ifdef TENVORA_AES_NI

// Lets these functions use AES instructions without the whole build requiring them. They may
// therefore run only after useHardware() has returned true.
#define TENVORA_AES_TARGET __attribute__((target("aes,sse2")))

// The 11 round keys in registers. The schedule's words are little-endian, so on this
// processor family its bytes are the round keys' bytes in order.
struct NiRoundKeys {
    __m128i k[11];
};

TENVORA_AES_TARGET inline NiRoundKeys niLoadKeys(const TAESExpandedKey128& key)
{
    NiRoundKeys keys;
    // Unaligned loads, so the schedule's array needs no 16-byte alignment.
    for (int r = 0; r < 11; ++r)
        keys.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data() + 4 * r));
    return keys;
}

TENVORA_AES_TARGET inline __m128i niEncrypt(__m128i block, const NiRoundKeys& keys)
{
    block = _mm_xor_si128(block, keys.k[0]);
    for (int r = 1; r < 10; ++r)
        block = _mm_aesenc_si128(block, keys.k[r]);
    return _mm_aesenclast_si128(block, keys.k[10]);
}

// With a decryption schedule (the equivalent inverse cipher), as AESDEC expects it.
TENVORA_AES_TARGET inline __m128i niDecrypt(__m128i block, const NiRoundKeys& keys)
{
    block = _mm_xor_si128(block, keys.k[10]);
    for (int r = 9; r > 0; --r)
        block = _mm_aesdec_si128(block, keys.k[r]);
    return _mm_aesdeclast_si128(block, keys.k[0]);
}

TENVORA_AES_TARGET inline __m128i niLoad(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TENVORA_AES_TARGET inline void niStore(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Loads all 11 round keys again on each call; the buffer functions below load them once for the
// whole run.
TENVORA_AES_TARGET void niEncryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
    niStore(out, niEncrypt(niLoad(in), niLoadKeys(key)));
}

TENVORA_AES_TARGET void niDecryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
    niStore(out, niDecrypt(niLoad(in), niLoadKeys(key)));
}

TENVORA_AES_TARGET void niEncryptCbc(const uint8_t* source, int64_t count, const TAESExpandedKey128& key,
    uint8_t* dest, const TAESBuffer& initV)
{
    const NiRoundKeys keys = niLoadKeys(key);
    __m128i chain = niLoad(initV.data());
    int64_t pos = 0;
    // Each block needs the cipher text of the one before, so encryption cannot run blocks side by
    // side as decryption does.
    for (; pos + 16 <= count; pos += 16) {
        chain = niEncrypt(_mm_xor_si128(niLoad(source + pos), chain), keys);
        niStore(dest + pos, chain);
    }
    if (pos < count) {
        // Goes through a zeroed block so that nothing past the end of `source` is read; the result
        // matches tableEncryptCbc's padding.
        uint8_t work[16] = {};
        std::memcpy(work, source + pos, size_t(count - pos));
        niStore(dest + pos, niEncrypt(_mm_xor_si128(niLoad(work), chain), keys));
    }
}

// Deciphering of CBC blocks is independent: eight are in flight at once, which hides the
// latency of the round instructions. Every group is read before it is written, so `source`
// and `dest` may be the same buffer.
TENVORA_AES_TARGET void niDecryptCbc(const uint8_t* source, int64_t encLength, int64_t dataLength,
    uint8_t* dest, const TAESBuffer& initV, const TAESExpandedKey128& key)
{
    constexpr int kLanes = 8;
    const NiRoundKeys keys = niLoadKeys(key);
    __m128i chain = niLoad(initV.data());
    // For encLength 160 this is 144: the first eight blocks go as one group, the block at 128
    // alone, and the one at 144 through the partial write. The caller has ensured at least 16
    // bytes, as the last block is read unconditionally.
    const int64_t lastPos = (encLength - 1) / 16 * 16; // the block that may be written in part
    int64_t pos = 0;
    for (; pos + 16 * kLanes <= lastPos; pos += 16 * kLanes) {
        __m128i cipher[kLanes], plain[kLanes];
        for (int i = 0; i < kLanes; ++i)
            cipher[i] = niLoad(source + pos + 16 * i);
        for (int i = 0; i < kLanes; ++i)
            plain[i] = _mm_xor_si128(cipher[i], keys.k[10]);
        for (int r = 9; r > 0; --r)
            for (int i = 0; i < kLanes; ++i)
                plain[i] = _mm_aesdec_si128(plain[i], keys.k[r]);
        for (int i = 0; i < kLanes; ++i)
            plain[i] = _mm_aesdeclast_si128(plain[i], keys.k[0]);
        niStore(dest + pos, _mm_xor_si128(plain[0], chain));
        for (int i = 1; i < kLanes; ++i)
            niStore(dest + pos + 16 * i, _mm_xor_si128(plain[i], cipher[i - 1]));
        // Kept from the register, since `source` at that place may just have been overwritten.
        chain = cipher[kLanes - 1];
    }
    for (; pos < lastPos; pos += 16) {
        const __m128i cipher = niLoad(source + pos);
        niStore(dest + pos, _mm_xor_si128(niDecrypt(cipher, keys), chain));
        chain = cipher;
    }
    // A full 16-byte store could run past `dataLength` in `dest`, so the last block goes through a
    // local copy.
    uint8_t plain[16];
    niStore(plain, _mm_xor_si128(niDecrypt(niLoad(source + lastPos), keys), chain));
    std::memcpy(dest + lastPos, plain, cbcBytesToWrite(lastPos, encLength, dataLength));
}

// ECB blocks are independent: eight are in flight at once.
template <bool Encrypt>
TENVORA_AES_TARGET void niEcb(uint8_t* data, int64_t count, const TAESExpandedKey128& key)
{
    constexpr int kLanes = 8;
    const NiRoundKeys keys = niLoadKeys(key);
    int64_t pos = 0;
    for (; pos + 16 * kLanes <= count; pos += 16 * kLanes) {
        __m128i b[kLanes];
        for (int i = 0; i < kLanes; ++i)
            b[i] = _mm_xor_si128(niLoad(data + pos + 16 * i), keys.k[Encrypt ? 0 : 10]);
        // Decryption takes the middle keys backwards: r from 1 to 9 selects keys 9 down to 1.
        for (int r = 1; r < 10; ++r)
            for (int i = 0; i < kLanes; ++i)
                b[i] = Encrypt ? _mm_aesenc_si128(b[i], keys.k[r]) : _mm_aesdec_si128(b[i], keys.k[10 - r]);
        for (int i = 0; i < kLanes; ++i)
            niStore(data + pos + 16 * i,
                Encrypt ? _mm_aesenclast_si128(b[i], keys.k[10]) : _mm_aesdeclast_si128(b[i], keys.k[0]));
    }
    // The fewer than eight blocks that remain, one at a time.
    for (; pos < count; pos += 16)
        niStore(data + pos, Encrypt ? niEncrypt(niLoad(data + pos), keys) : niDecrypt(niLoad(data + pos), keys));
}

bool processorHasAes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}

#else

// Without the intrinsics the switch can never turn on, so the table path is the only one.
bool processorHasAes()
{
    return false;
}

#endif

// One switch for the whole process, set from the processor's abilities on first use. It is atomic
// because ciphers may read it on one thread while AesSetHardwareUse changes it on another.
std::atomic<bool>& hardwareInUse()
{
    static std::atomic<bool> inUse {AesHardwareAvailable()};
    return inUse;
}

bool useHardware()
{
    // Relaxed is enough: the flag guards no other data, and both paths take the same schedules and
    // give the same bytes.
    return hardwareInUse().load(std::memory_order_relaxed);
}

} // namespace

bool AesHardwareAvailable()
{
    static const bool available = processorHasAes();
    return available;
}

// Returns the previous setting so that a caller can restore it. Asking for hardware the processor
// lacks leaves the table path in use.
bool AesSetHardwareUse(bool use)
{
    return hardwareInUse().exchange(use && AesHardwareAvailable());
}

void AesEncryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niEncryptBlock(in, key, out);
#endif
    tableEncryptBlock(in, key, out);
}

// On either path `key` is a schedule that has been through AesInvertKey.
void AesDecryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16])
{
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niDecryptBlock(in, key, out);
#endif
    tableDecryptBlock(in, key, out);
}

namespace {

// The stretch a stream routine works on, after positioning the source.
int64_t streamStretch(TSStream& source, int64_t count)
{
    // A count of 0 means the whole stream from its start, whatever the position. Any other count
    // starts at the current position and is cut to what is left: 32 asked at position 90 of 100
    // gives 10.
    if (count == 0) {
        source.Seek(0);
        return source.Size();
    }
    return std::max<int64_t>(0, std::min(count, source.Size() - source.Position()));
}

// Callers see a failed write as EStreamError, whatever file-system error lies behind it.
void writeBlock(TSStream& dest, const uint8_t* block)
{
    try {
        dest.WriteBuffer(block, 16);
    } catch (const platform::FileSystemError&) {
        throw EStreamError(QStringLiteral("Stream write error"));
    }
}

} // namespace

void AesEncryptStreamEcb(TSStream& source, int64_t count, const TAESKey128& key, TSStream& dest)
{
    TAESExpandedKey128 schedule;
    AesExpandKey(key, schedule);
    AesEncryptStreamEcb(source, count, schedule, dest);
}

// Writes whole blocks, the last one filled with zeros. The true length is not recorded, so 20
// bytes become 32 and decrypt to 32.
void AesEncryptStreamEcb(TSStream& source, int64_t count, const TAESExpandedKey128& key, TSStream& dest)
{
    int64_t left = streamStretch(source, count);
    uint8_t block[16];
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, 16);
        // The buffer still holds the previous cipher block, which would otherwise end up in the
        // padding of a short last block.
        std::memset(block, 0, sizeof block);
        source.ReadBuffer(block, n);
        AesEncryptBlock(block, key, block);
        writeBlock(dest, block);
        left -= n;
    }
}

void AesDecryptStreamEcb(TSStream& source, int64_t count, const TAESExpandedKey128& key, TSStream& dest)
{
    int64_t left = streamStretch(source, count);
    // Checked on the stretch actually available and before anything is written, so a source that
    // ends early is refused too: 32 asked with 20 left throws.
    if (left % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    uint8_t block[16];
    for (; left > 0; left -= 16) {
        source.ReadBuffer(block, 16);
        AesDecryptBlock(block, key, block);
        writeBlock(dest, block);
    }
}

void AesEncryptBufferEcb(uint8_t* data, int64_t count, const TAESExpandedKey128& key)
{
    // Unlike the stream version this does not pad, as the data is changed in place and has no room
    // to grow. The check comes before any byte is changed.
    if (count % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for encryption"));
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niEcb<true>(data, count, key);
#endif
    for (int64_t pos = 0; pos < count; pos += 16)
        tableEncryptBlock(data + pos, key, data + pos);
}

void AesDecryptBufferEcb(uint8_t* data, int64_t count, const TAESExpandedKey128& key)
{
    if (count % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niEcb<false>(data, count, key);
#endif
    for (int64_t pos = 0; pos < count; pos += 16)
        tableDecryptBlock(data + pos, key, data + pos);
}

void AesEncryptBufferCbc(const uint8_t* source, int64_t count, const TAESExpandedKey128& key, uint8_t* dest,
    const TAESBuffer& initV)
{
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niEncryptCbc(source, count, key, dest, initV);
#endif
    tableEncryptCbc(source, count, key, dest, initV);
}

void AesDecryptBufferCbc(const uint8_t* source, int64_t encLength, int64_t dataLength, uint8_t* dest,
    const TAESBuffer& initV, const TAESExpandedKey128& key)
{
    // Less than one block writes nothing and leaves `dest` untouched; the hardware path relies on
    // this check.
    if (encLength < 16)
        return;
#ifdef TENVORA_AES_NI
    if (useHardware())
        return niDecryptCbc(source, encLength, dataLength, dest, initV, key);
#endif
    tableDecryptCbc(source, encLength, dataLength, dest, initV, key);
}

namespace {

// Builds the 16 key bytes from text, leaving those the text does not reach at zero and ignoring
// text beyond them. Plain text gives the low 8 bits of each UTF-16 unit; a digit key gives one
// byte per three decimal digits.
TAESKey128 textKey(const QString& keyText, bool digitKey)
{
    TAESKey128 key {};
    for (qsizetype i = 0; i < 16; ++i) {
        if (!digitKey) {
            if (i >= keyText.size())
                break;
            key[size_t(i)] = uint8_t(keyText.at(i).unicode() & 0xff);
        } else {
            // A last group of one or two digits still counts: "00112" gives the bytes 1 and 12.
            if (keyText.size() < 3 * i + 1)
                break;
            bool ok = false;
            const int value = keyText.mid(3 * i, 3).toInt(&ok, 10);
            // Values above 255 keep their low byte, so "300" gives 44; a group that is no number
            // gives 0.
            key[size_t(i)] = ok ? uint8_t(value & 0xff) : 0;
        }
    }
    return key;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray plain = bytes.toBase64();
    QByteArray lines;
    // Two bytes of line end for every 76 characters is size / 38.
    lines.reserve(plain.size() + plain.size() / 38 + 2);
    for (qsizetype pos = 0; pos < plain.size(); pos += 76) {
        const qsizetype n = std::min<qsizetype>(76, plain.size() - pos);
        lines.append(plain.constData() + pos, n);
        // A break follows every full line, even the last: 57 bytes encode to 76 characters and end
        // in a break, while 60 bytes give 80, a full line and 4 characters without one.
        if (n == 76)
            lines.append("\r\n");
    }
    return lines;
}

const QString& defaultActionLogKeyText()
{
    static const QString text = QStringLiteral("Tv#ActLog@2024!k");
    return text;
}

// Starts as a copy of the default, which stays unchanged for ResetActionLogKeyText to return to.
QString& actionLogKeyText()
{
    static QString text = defaultActionLogKeyText();
    return text;
}

} // namespace

// Encrypts the UTF-8 form of the text, zero-padded to whole blocks, then optionally turns it into
// base64 lines. An empty key text skips the encryption but not the base64 step.
void EncryptStr(const QString& text, const QString& keyText, bool digitKey, QString& result, bool base64)
{
    QByteArray bytes = text.toUtf8();
    if (!keyText.isEmpty()) {
        TSStream source(std::make_unique<TSMemoryFile>(bytes));
        TSStream dest(std::make_unique<TSMemoryFile>());
        // The count of 0 makes the stream routine take the whole source from its start.
        AesEncryptStreamEcb(source, 0, textKey(keyText, digitKey), dest);
        bytes = dest.ReadAllBytes();
    }
    if (base64)
        bytes = base64Lines(bytes);
    result = QString::fromUtf8(bytes);
}

// Returns a copy, so a text already fetched does not change with a later SetActionLogKeyText.
QString ActionLogKeyText()
{
    return actionLogKeyText();
}

void SetActionLogKeyText(const QString& keyText)
{
    actionLogKeyText() = keyText;
}

void ResetActionLogKeyText()
{
    actionLogKeyText() = defaultActionLogKeyText();
}

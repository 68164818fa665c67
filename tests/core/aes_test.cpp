// AES-128 block routines, ECB stream and CBC buffer modes against the FIPS-197 and SP 800-38A
// examples, and the action-log text cipher.
#include "uSAES.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a constant yields a
// shorter array instead of an error.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The copy takes its length from the text, not from the key, so hex must spell exactly 16 bytes,
// which is 32 digits.
TAESKey128 Key(const char* hex)
{
    TAESKey128 key;
    const QByteArray bytes = Hex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The key and the four plaintext blocks (64 bytes) are shared by the ECB and CBC tests. The
// stretch test relies on the last block starting at byte 48.
const char* const kSpKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const kSpPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Chooses the table routines or the processor's AES instructions for a scope.
class AesPathScope {
public:
    // AesSetHardwareUse hands back the setting it replaces. Keeping that value lets scopes nest
    // and lets the destructor restore it even when a failed ASSERT leaves the test early.
    explicit AesPathScope(bool hardware)
        : FPrevious(AesSetHardwareUse(hardware))
    {
    }
    ~AesPathScope() { AesSetHardwareUse(FPrevious); }
    // A copy would restore the setting a second time, possibly after another scope had changed it.
    AesPathScope(const AesPathScope&) = delete;
    AesPathScope& operator=(const AesPathScope&) = delete;

private:
    bool FPrevious;
};

// The table routines always; the AES instructions too where the processor has them.
std::vector<bool> AesPaths()
{
    // The tables come first and are the only entry on a processor without the instructions, so
    // loops over this list still test something there.
    return AesHardwareAvailable() ? std::vector<bool> {false, true} : std::vector<bool> {false};
}

// All three are hex text. The cipher is compared with the output of toHex, so it must be written
// in lower case.
struct BlockCase {
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(AesTest, BlockRoutinesMatchPublishedExamples)
{
    const BlockCase cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
            "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
            "3925841d02dc09fbdc118597196a0b32"},
    };
    for (bool hardware : AesPaths())
        for (const BlockCase& c : cases) {
            SCOPED_TRACE(hardware ? "AES instructions" : "tables");
            const AesPathScope path(hardware);
            TAESExpandedKey128 enc;
            AesExpandKey(Key(c.key), enc);
            // AesInvertKey works in place, so the deciphering schedule starts as a copy and enc
            // stays usable for enciphering.
            TAESExpandedKey128 dec = enc;
            AesInvertKey(dec);
            uint8_t out[16], back[16];
            const QByteArray plain = Hex(c.plain);
            AesEncryptBlock(reinterpret_cast<const uint8_t*>(plain.constData()), enc, out);
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 16).toHex(), QByteArray(c.cipher));
            // This deciphers the block just computed. Since that block was checked against the
            // published one, a mismatch here points at the inverted schedule or the deciphering
            // routine.
            AesDecryptBlock(out, dec, back);
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(back), 16), plain);
        }
}

// The key bytes 2b 7e 15 16 read as a little-endian word give 0x16157e2b, so the expected numbers
// look byte-reversed beside the published words. The schedule has 44 words, four for each of 11
// round keys, which makes index 43 the last.
TEST(AesTest, KeyScheduleHoldsLittleEndianWordsOfTheRoundKeys)
{
    TAESExpandedKey128 enc;
    AesExpandKey(Key(kSpKey), enc);
    EXPECT_EQ(enc[0], 0x16157e2bu); // w0 = 2b7e1516
    EXPECT_EQ(enc[4], 0x17fefaa0u); // w4 = a0fafe17
    EXPECT_EQ(enc[43], 0xa60c63b6u); // w43 = b6630ca6
    TAESExpandedKey128 dec = enc;
    AesInvertKey(dec);
    // Inversion leaves the first and last round keys alone and changes those between. Word 0 still
    // equals word 0 of enc, so the schedule also keeps its enciphering order instead of being
    // reversed.
    EXPECT_EQ(dec[0], enc[0]);
    EXPECT_EQ(dec[40], enc[40]);
    EXPECT_NE(dec[4], enc[4]);
}

TEST(AesTest, EcbStreamMatchesSp80038a)
{
    TSStream source(std::make_unique<TSMemoryFile>(Hex(kSpPlain)));
    TSStream dest(std::make_unique<TSMemoryFile>());
    // A count of 0 means the whole source here: all 64 bytes must come out enciphered.
    AesEncryptStreamEcb(source, 0, Key(kSpKey), dest);
    EXPECT_EQ(dest.ReadAllBytes().toHex(),
        QByteArray("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                   "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"));
    TAESExpandedKey128 dec;
    AesExpandKey(Key(kSpKey), dec);
    AesInvertKey(dec);
    TSStream back(std::make_unique<TSMemoryFile>());
    AesDecryptStreamEcb(dest, 0, dec, back);
    EXPECT_EQ(back.ReadAllBytes(), Hex(kSpPlain));
}

// In place, both paths, with lengths around the groups of eight blocks the instructions work on;
// every block must be what the single-block routine gives, and a length that is no multiple
// of 16 is refused before a byte changes.
TEST(AesTest, EcbBufferMatchesSp80038aAndTheBlockRoutine)
{
    // Both schedules are expanded once, before a path is chosen, so the same words have to serve
    // the tables and the instructions.
    TAESExpandedKey128 enc, dec;
    AesExpandKey(Key(kSpKey), enc);
    dec = enc;
    AesInvertKey(dec);
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (bool hardware : AesPaths()) {
        SCOPED_TRACE(hardware ? "AES instructions" : "tables");
        const AesPathScope path(hardware);
        QByteArray sp = Hex(kSpPlain);
        AesEncryptBufferEcb(reinterpret_cast<uint8_t*>(sp.data()), sp.size(), enc);
        EXPECT_EQ(sp.toHex(),
            QByteArray("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"));
        // 0 checks that an empty buffer is accepted. 7, 8 and 9 lie around one group of eight, 16
        // is two full groups, and 23 is two groups with seven blocks left over.
        for (int blocks : {0, 1, 7, 8, 9, 16, 23}) {
            std::vector<uint8_t> plain(size_t(blocks) * 16);
            for (uint8_t& b : plain)
                b = uint8_t(rng());
            // The buffer is enciphered in place, so the plaintext has to survive separately for
            // the block-by-block comparison and the round trip.
            std::vector<uint8_t> data = plain;
            AesEncryptBufferEcb(data.data(), int64_t(data.size()), enc);
            for (int i = 0; i < blocks; ++i) {
                uint8_t one[16];
                AesEncryptBlock(plain.data() + 16 * i, enc, one);
                ASSERT_TRUE(std::equal(one, one + 16, data.begin() + 16 * i)) << blocks << " block " << i;
            }
            AesDecryptBufferEcb(data.data(), int64_t(data.size()), dec);
            EXPECT_EQ(data, plain) << blocks;
        }
        // 40 bytes are two whole blocks and a half. A routine that noticed the odd tail only on
        // reaching it would already have changed the first 32 bytes, which the all_of check would
        // show.
        std::vector<uint8_t> odd(40, 0x5a);
        EXPECT_THROW(AesEncryptBufferEcb(odd.data(), 40, enc), EAESError);
        EXPECT_THROW(AesDecryptBufferEcb(odd.data(), 40, dec), EAESError);
        EXPECT_TRUE(std::all_of(odd.begin(), odd.end(), [](uint8_t b) { return b == 0x5a; }));
    }
}

TEST(AesTest, CbcBufferMatchesSp80038a)
{
    for (bool hardware : AesPaths()) {
        SCOPED_TRACE(hardware ? "AES instructions" : "tables");
        const AesPathScope path(hardware);
        TAESExpandedKey128 enc;
        AesExpandKey(Key(kSpKey), enc);
        TAESBuffer iv;
        const QByteArray ivBytes = Hex("000102030405060708090a0b0c0d0e0f");
        std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
        const QByteArray plain = Hex(kSpPlain);
        QByteArray cipher(64, 0);
        // The same iv variable is used again for deciphering below without being reset, so this
        // call must leave it as it was.
        AesEncryptBufferCbc(reinterpret_cast<const uint8_t*>(plain.constData()), 64, enc,
            reinterpret_cast<uint8_t*>(cipher.data()), iv);
        EXPECT_EQ(cipher.toHex(),
            QByteArray("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"));
        TAESExpandedKey128 dec = enc;
        AesInvertKey(dec);
        QByteArray back(64, 0);
        // The two lengths are the enciphered bytes to read and the data bytes to write. They are
        // equal here because the text fills its blocks; the twenty-byte record test uses 32 and
        // 20.
        AesDecryptBufferCbc(reinterpret_cast<const uint8_t*>(cipher.constData()), 64, 64,
            reinterpret_cast<uint8_t*>(back.data()), iv, dec);
        EXPECT_EQ(back, plain);
    }
}

// Random keys, vectors and lengths (partial last blocks, data lengths short of the enciphered
// length, groups of eight blocks and the blocks after them, in-place work): the processor's
// routines must give exactly the table routines' bytes.
TEST(AesTest, TableAndInstructionPathsGiveTheSameBytes)
{
    // Without the instructions there is no second path to compare with, so the test is reported as
    // skipped and not as passed.
    if (!AesHardwareAvailable())
        GTEST_SKIP() << "this processor has no AES instructions";
    std::mt19937 rng(21);
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes)
            b = uint8_t(rng());
        return bytes;
    };
    // What one path produced. block holds 32 bytes: the enciphered block, then the same block
    // deciphered again. plain comes from deciphering into a separate buffer, inPlace from
    // deciphering over the ciphertext.
    struct Result {
        std::vector<uint8_t> block, cipher, plain, inPlace;
    };
    for (int round = 0; round < 300; ++round) {
        TAESKey128 key;
        TAESBuffer iv;
        // One draw of 32 bytes supplies both: the first 16 become the key, the rest the vector.
        const auto keyBytes = randomBytes(32);
        std::copy(keyBytes.begin(), keyBytes.begin() + 16, key.begin());
        std::copy(keyBytes.begin() + 16, keyBytes.end(), iv.begin());
        const int64_t count = 1 + int64_t(rng() % 700);
        // Rounds up to whole blocks: a count of 20 gives 35 / 16 = 2 blocks, so 32 bytes.
        const int64_t encLength = (count + 15) / 16 * 16;
        // Takes off 0 to 15 bytes, so the data ends somewhere inside the last block: 17 to 32 for
        // an enciphered length of 32. It is drawn apart from count and may be smaller or larger.
        const int64_t dataLength = encLength - int64_t(rng() % 16);
        const std::vector<uint8_t> data = randomBytes(size_t(count));
        const std::vector<uint8_t> block = randomBytes(16);
        Result results[2];
        for (bool hardware : {false, true}) {
            const AesPathScope path(hardware);
            // The bool serves as the index: results[0] is the table path, results[1] the
            // instructions.
            Result& r = results[hardware];
            // The schedules are built again under each path, so differences in key expansion or
            // inversion would show up in the compared bytes too.
            TAESExpandedKey128 enc, dec;
            AesExpandKey(key, enc);
            dec = enc;
            AesInvertKey(dec);
            r.block.assign(32, 0);
            AesEncryptBlock(block.data(), enc, r.block.data());
            AesDecryptBlock(r.block.data(), dec, r.block.data() + 16);
            r.cipher.assign(size_t(encLength), 0);
            AesEncryptBufferCbc(data.data(), count, enc, r.cipher.data(), iv);
            // The buffer starts as 0xee and is as long as the ciphertext, so writes between
            // dataLength and encLength can be detected afterwards.
            r.plain.assign(size_t(encLength), 0xee);
            AesDecryptBufferCbc(r.cipher.data(), encLength, dataLength, r.plain.data(), iv, dec);
            r.inPlace = r.cipher;
            // Source and destination are the same buffer. CBC needs the preceding ciphertext block
            // to recover a block, so the routine must keep it before the plaintext overwrites it.
            AesDecryptBufferCbc(r.inPlace.data(), encLength, encLength, r.inPlace.data(), iv, dec);
        }
        ASSERT_EQ(results[0].block, results[1].block) << round;
        ASSERT_EQ(results[0].cipher, results[1].cipher) << "count " << count;
        ASSERT_EQ(results[0].plain, results[1].plain) << "data length " << dataLength;
        ASSERT_EQ(results[0].inPlace, results[1].inPlace) << "in place, count " << count;
        // The last block is enciphered as if filled up with zeros. For a count of 20, bytes 20 to
        // 31 are expected to decipher to zero.
        const std::vector<uint8_t> padded = [&] {
            std::vector<uint8_t> p = data;
            p.resize(size_t(encLength), 0);
            return p;
        }();
        // Checking only the instruction path is enough, as the assertions above have already shown
        // the table path equal to it.
        EXPECT_TRUE(std::equal(padded.begin(), padded.begin() + dataLength, results[1].plain.begin()));
        EXPECT_TRUE(std::all_of(results[1].plain.begin() + dataLength, results[1].plain.end(),
            [](uint8_t b) { return b == 0xee; }));
        EXPECT_EQ(results[1].inPlace, padded);
    }
}

// With the same key and vector, equal records must give equal ciphertext, so the routine may carry
// nothing over from one call to the next. A 20-byte record takes two blocks, 32 bytes.
TEST(AesTest, CbcRecordOfTwentyBytesRoundTripsAndEqualRecordsEncipherEqually)
{
    TAESExpandedKey128 enc;
    AesExpandKey(Key(kSpKey), enc);
    TAESExpandedKey128 dec = enc;
    AesInvertKey(dec);
    const TAESBuffer iv {1, 2, 3};
    const QByteArray record = Hex("00112233445566778899aabbccddeeff01020304");
    // back has room for the 20 data bytes and one marker byte only. Deciphering must not write out
    // the whole second block, which would run past its end.
    QByteArray first(32, 0), second(32, 0), back(21, char(0x5a));
    const auto* in = reinterpret_cast<const uint8_t*>(record.constData());
    AesEncryptBufferCbc(in, 20, enc, reinterpret_cast<uint8_t*>(first.data()), iv);
    AesEncryptBufferCbc(in, 20, enc, reinterpret_cast<uint8_t*>(second.data()), iv);
    EXPECT_EQ(first, second);
    AesDecryptBufferCbc(reinterpret_cast<const uint8_t*>(first.constData()), 32, 20,
        reinterpret_cast<uint8_t*>(back.data()), iv, dec);
    EXPECT_EQ(back.left(20), record);
    EXPECT_EQ(back.at(20), char(0x5a)) << "nothing past the data length is written";
}

// The stream stores no original length: 17 bytes become 32, and deciphering returns all 32 with 15
// zeros at the end. A caller needing the exact length must keep it elsewhere.
TEST(AesTest, EcbPadsTheLastBlockWithZerosAndKeepsItOnDeciphering)
{
    const QByteArray plain = QByteArray("seventeen bytes!!");
    ASSERT_EQ(plain.size(), 17);
    TSStream source(std::make_unique<TSMemoryFile>(plain));
    TSStream cipher(std::make_unique<TSMemoryFile>());
    AesEncryptStreamEcb(source, 0, Key(kSpKey), cipher);
    ASSERT_EQ(cipher.Size(), 32);
    TAESExpandedKey128 dec;
    AesExpandKey(Key(kSpKey), dec);
    AesInvertKey(dec);
    TSStream back(std::make_unique<TSMemoryFile>());
    AesDecryptStreamEcb(cipher, 0, dec, back);
    EXPECT_EQ(back.ReadAllBytes(), plain + QByteArray(15, 0));
}

TEST(AesTest, StreamStretchFollowsCountAndPosition)
{
    TSStream source(std::make_unique<TSMemoryFile>(Hex(kSpPlain)));
    // Position 48 is the start of the fourth block. ECB enciphers blocks independently, so the
    // result must equal the last 16 bytes of the whole-stream example.
    source.Seek(48);
    TSStream dest(std::make_unique<TSMemoryFile>());
    AesEncryptStreamEcb(source, 100, Key(kSpKey), dest); // only 16 bytes remain
    EXPECT_EQ(dest.ReadAllBytes().toHex(), QByteArray("7b0c785e27e8ad3f8223207104725dd4"));
}

TEST(AesTest, DecipheringAStretchThatIsNoMultipleOf16FailsBeforeWriting)
{
    TSStream source(std::make_unique<TSMemoryFile>(QByteArray(20, 'x')));
    TSStream dest(std::make_unique<TSMemoryFile>());
    TAESExpandedKey128 dec {};
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        AesDecryptStreamEcb(source, 0, dec, dest);
        FAIL() << "no error";
    } catch (const EAESError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid buffer size for decryption"));
    }
    EXPECT_EQ(dest.Size(), 0);
}

TEST(AesTest, EncryptStrWithoutKeyGivesBase64OfUtf8InLinesOf76)
{
    QString result;
    EncryptStr(QStringLiteral("投标"), QString(), false, result, true);
    // Two characters make six UTF-8 bytes and eight Base64 characters, too few for a line break.
    EXPECT_EQ(result, QString::fromLatin1(QStringLiteral("投标").toUtf8().toBase64()));

    // 57 bytes / 3 * 4 = 76 characters, a line filled exactly. It still gets its CR LF, hence a
    // size of 78.
    const QString text(57, QLatin1Char('a')); // exactly 76 Base64 characters
    EncryptStr(text, QString(), false, result, true);
    EXPECT_EQ(result.size(), 78);
    EXPECT_TRUE(result.endsWith(QStringLiteral("\r\n")));
    // 115 bytes make lines of 76, 76 and 4 characters. The two full lines end in a break, the
    // short one does not.
    EncryptStr(text + text + QStringLiteral("a"), QString(), false, result, true);
    EXPECT_EQ(result.count(QStringLiteral("\r\n")), 2);
    EXPECT_FALSE(result.endsWith(QStringLiteral("\r\n")));
}

// The key EncryptStr derives is checked by enciphering the same bytes with that key directly.
QString EcbBase64(const QByteArray& plain, const TAESKey128& key)
{
    TSStream source(std::make_unique<TSMemoryFile>(plain));
    TSStream dest(std::make_unique<TSMemoryFile>());
    AesEncryptStreamEcb(source, 0, key, dest);
    return QString::fromLatin1(dest.ReadAllBytes().toBase64());
}

TEST(AesTest, EncryptStrBuildsItsKeyFromTheKeyText)
{
    // As text, a short key is filled with zeros, a long one is cut after 16 characters, and a
    // character keeps only its low byte: 0x6295 gives 0x95. As digits, the text is read in groups
    // of three: "001255" gives 1 and 255, while "300x1z7" gives 300 mod 256 = 44, then 0 for the
    // unreadable "x1z", then 7.
    struct Case {
        QString keyText;
        bool digits;
        TAESKey128 key;
    } cases[] = {
        {QStringLiteral("ab"), false, {'a', 'b'}},
        {QStringLiteral("0123456789abcdefXYZ"), false,
            {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}},
        {QString(QChar(0x6295)), false, {0x95}},
        {QStringLiteral("001255"), true, {1, 255}},
        {QStringLiteral("300x1z7"), true, {44, 0, 7}},
    };
    for (const Case& c : cases) {
        QString result;
        EncryptStr(QStringLiteral("Tender log entry"), c.keyText, c.digits, result, true);
        // The text is exactly 16 bytes, so its Base64 has 24 characters and no line break. A text
        // long enough to fill a line would not match, because EcbBase64 puts in no breaks.
        EXPECT_EQ(result, EcbBase64("Tender log entry", c.key)) << c.keyText.toStdString();
    }
}

TEST(AesTest, ActionLogKeyTextIsASettingWithADefault)
{
    // The default is read from the program and not written out here, so changing it does not break
    // this test.
    const QString builtIn = ActionLogKeyText();
    EXPECT_FALSE(builtIn.isEmpty());
    SetActionLogKeyText(QStringLiteral("other"));
    EXPECT_EQ(ActionLogKeyText(), QStringLiteral("other"));
    // The setting belongs to no object and outlives the test, so leaving "other" in place would
    // change what later code in the same process sees.
    ResetActionLogKeyText();
    EXPECT_EQ(ActionLogKeyText(), builtIn);
}

} // namespace

// AES-128 (FIPS-197) on single blocks, ECB over streams and CBC over buffers, and the small
// text cipher of the action log. Used by the record files to encipher record data.
// The block routines use the processor's AES instructions when it has them (checked once at
// run time) and 32-bit tables otherwise; both give the same bytes.
#pragma once

#include "uException.h"
#include "uSFileStream.h"

#include <QString>
#include <array>
#include <cstdint>

using TAESKey128 = std::array<uint8_t, 16>;
// One 16-byte block; also the type of an initial vector.
using TAESBuffer = std::array<uint8_t, 16>;
// The 11 round keys of AES-128 as little-endian words of the key bytes (word i = bytes 4i..4i+3).
using TAESExpandedKey128 = std::array<uint32_t, 44>;

class EAESError : public Exception {
public:
    using Exception::Exception;
};

// Whether this processor has the AES instructions.
bool AesHardwareAvailable();
// Turns the use of the AES instructions on (the default where available) or off, so that the
// table routines can be compared with them. Answers the previous setting. Not meant to be
// changed while another thread enciphers.
bool AesSetHardwareUse(bool use);

// FIPS-197 key expansion of `key` into `expandedKey` (an encryption schedule).
void AesExpandKey(const TAESKey128& key, TAESExpandedKey128& expandedKey);
// Turns an encryption schedule into the decryption schedule of the equivalent inverse cipher:
// round keys 1 to 9 pass through InvMixColumns, round keys 0 and 10 stay.
void AesInvertKey(TAESExpandedKey128& expandedKey);
// Enciphers one block with an encryption schedule; `in` and `out` may be the same block.
void AesEncryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16]);
// Deciphers one block with a decryption schedule; `in` and `out` may be the same block.
void AesDecryptBlock(const uint8_t in[16], const TAESExpandedKey128& key, uint8_t out[16]);

// ECB over a stretch of `source`: with `count` > 0 the smaller of `count` and the bytes left
// from the source's position; with 0 the whole source from position 0. A final partial block
// is completed with zeros, so `dest` receives the stretch rounded up to 16 bytes. Short reads
// raise EStreamError "Stream read error"; failed writes "Stream write error".
void AesEncryptStreamEcb(TSStream& source, int64_t count, const TAESKey128& key, TSStream& dest);
void AesEncryptStreamEcb(TSStream& source, int64_t count, const TAESExpandedKey128& key, TSStream& dest);
// ECB deciphering of a stretch chosen as above. A stretch that is not a multiple of 16 raises
// EAESError "Invalid buffer size for decryption" before anything is written; padding stays.
void AesDecryptStreamEcb(TSStream& source, int64_t count, const TAESExpandedKey128& key, TSStream& dest);

// ECB over a buffer in place: each of the `count` / 16 blocks of `data` enciphered or
// deciphered on its own (several at once with the processor's AES instructions). A `count`
// that is not a multiple of 16 raises EAESError "Invalid buffer size for encryption" or
// "... decryption" before anything is changed.
void AesEncryptBufferEcb(uint8_t* data, int64_t count, const TAESExpandedKey128& key);
void AesDecryptBufferEcb(uint8_t* data, int64_t count, const TAESExpandedKey128& key);

// CBC over `count` bytes of `source` into `dest`, which must hold `count` rounded up to 16.
// The bytes completing a final partial block are zero. `source` and `dest` may be the same.
void AesEncryptBufferCbc(const uint8_t* source, int64_t count, const TAESExpandedKey128& key, uint8_t* dest,
    const TAESBuffer& initV);
// CBC deciphering of `encLength` bytes (a multiple of 16) into exactly `dataLength` bytes of
// `dest` (dataLength in encLength - 15 .. encLength). Nothing happens when encLength < 16.
void AesDecryptBufferCbc(const uint8_t* source, int64_t encLength, int64_t dataLength, uint8_t* dest,
    const TAESBuffer& initV, const TAESExpandedKey128& key);

// The text cipher: the UTF-8 bytes of `text`, enciphered in ECB with a key made from `keyText`
// (none when empty), optionally as Base64 with a CR LF after every 76 characters. The result
// bytes are read back as UTF-8 text into `result`.
// Key bytes: without `digitKey` the low 8 bits of the key text's first 16 UTF-16 units; with it
// the decimal numbers written by consecutive groups of three characters (0 when not a number),
// low 8 bits, up to 16 groups. Missing bytes are zero.
void EncryptStr(const QString& text, const QString& keyText, bool digitKey, QString& result, bool base64);

// The key text the action log enciphers its entries with. A setting of the program with a
// built-in default; never logged or shown.
QString ActionLogKeyText();
// Replaces the action-log key text (an empty text means no encipherment).
void SetActionLogKeyText(const QString& keyText);
// Restores the built-in action-log key text.
void ResetActionLogKeyText();

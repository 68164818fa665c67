// The object database's exception: a message and a signed 32-bit error code.
#pragma once

#include "uException.h"

#include <QString>
#include <cstdint>

// The line every "damaged file" message ends with.
inline const QString kCorruptSuffix = QStringLiteral("\r文件不可识别或已损坏！");

// Error codes carried by SSException.
enum : int32_t {
    sseKeyViolation = -100,     // "Key violation: %s!"
    sseDataSetEditing = -105,   // "DataSet Is Editing!"
    sseInvalidIntegrity = -106, // "May have Invalid data integrity.\rSaving Disabled for avoiding DirtyData!"
    sseStreamWrite = -107,      // any failure inside a record stream's Add, Delete, Write or Flush
};

class SSException : public Exception {
public:
    SSException(const QString& message, int32_t errorCode) : Exception(message), FErrorCode(errorCode) {}
    int32_t ErrorCode() const { return FErrorCode; }

private:
    int32_t FErrorCode;
};

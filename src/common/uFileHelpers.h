// Small file routines the shell, the preview and the data pane share: whether another holder
// has a file open, and MD5 digests of bytes, streams and files.
#pragma once

#include <QByteArrayView>
#include <QString>

class QIODevice;

// Whether the file is held: it does not exist, or another holder has its advisory lock (as an
// open project file has). Never blocks.
bool IsFileInUse(const QString& AFileName);

// The MD5 digest as 32 upper-case hexadecimal digits.
QString MD5OfBytes(QByteArrayView ABytes);
// The digest of the stream's bytes from its current position to its end, read in chunks.
// Throws platform::FileSystemError when the stream cannot be read.
QString MD5OfStream(QIODevice& AStream);
// The digest of the file, read in chunks through the file-system seam. With ATempFolder, a
// file in use is hashed from a copy in that folder (made when missing), which is removed
// afterwards in every case. Throws platform::FileSystemError when the file cannot be read.
QString MD5OfFile(const QString& AFileName, const QString& ATempFolder = {});

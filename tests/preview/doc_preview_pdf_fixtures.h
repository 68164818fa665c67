// Damaged and unusual PDF files for the preview's PDF tests, made by qpdf from a good one.
//
// The source file is compiled as C++17 on its own, like the PDF export's qpdf half: some
// compilers cannot read qpdf's headers in C++20 against this platform's standard library.
#pragma once

#include <QByteArray>

#include <cstddef>

// The PDF padded with an uncompressed stream of `APad` bytes.
QByteArray Padded(const QByteArray& AData, size_t APad);
// The PDF encrypted with a user password.
QByteArray Encrypted(const QByteArray& AData);
// The PDF with every page taken out.
QByteArray WithoutPages(const QByteArray& AData);
// The PDF with page `APage` (1-based) shrunk to a speck that cannot be drawn into a picture.
QByteArray WithSpeckPage(const QByteArray& AData, int APage);

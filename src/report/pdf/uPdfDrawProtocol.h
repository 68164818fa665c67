// How the PDF component and its drawing program (PdfDrawProgramFileName) talk. The program draws
// the pages of one PDF in a process of its own and ends itself the moment a drawing passes its
// limit on processor time or memory: the PDF library cannot be told to stop, a process can be.
#pragma once

#include <cstdint>

namespace pdf_draw {

// The descriptors it is started with.
inline constexpr int SocketFd = 3; // a stream socket to the component
inline constexpr int DataFd = 4; // the PDF: a memory file, read from its start to its end
// Its arguments: the limit on processor time per drawing in milliseconds (the opening of the PDF
// counts as one), and on its private memory in MiB.

// Once the PDF is opened, the program answers with a THello.
struct THello {
    int32_t Opened; // 1 when the PDF library opened the PDF
};

// Then, for each TRequest, a TReply followed by Height × BytesPerLine bytes of the picture.
struct TRequest {
    int32_t Page; // 0-based
    int32_t Width, Height; // pixels, 1 to MaxSide each
    int32_t Turn; // 1: the page turned a quarter clockwise inside that size
};

struct TReply {
    int32_t Drawn; // 0: nothing follows
    int32_t Width, Height, BytesPerLine;
    int32_t Format; // a QImage::Format
};

inline constexpr int32_t MaxSide = 32767;

// How the program ends itself; a socket closed by the component ends it with 0.
inline constexpr int ExitOverTime = 3;
inline constexpr int ExitOverMemory = 4;
inline constexpr int ExitBadStart = 5;

} // namespace pdf_draw

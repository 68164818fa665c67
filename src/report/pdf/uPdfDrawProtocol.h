// How the PDF component and its drawing program (PdfDrawProgramFileName) talk. The program draws
// the pages of one PDF in a process of its own and ends itself the moment a drawing passes its
// limit on processor time or memory: the PDF library cannot be told to stop, a process can be.
// A program is started before it is needed and waits for its PDF, so that the first page of a
// file does not wait for the program's libraries to load; one done with a PDF may be given the
// next.
#pragma once

#include <cstdint>

namespace pdf_draw {

// The descriptor it is started with: a stream socket to the component. Its argument is
// ProgramArgument.
inline constexpr int SocketFd = 3;
inline constexpr const char* ProgramArgument = "--draw";

// The first message: the limits of every drawing, sent with the PDF as a memory file (a
// descriptor passed along, SCM_RIGHTS), read from its start to its end.
struct TOpen {
    int32_t TimeMs; // processor time of one drawing (the opening of the PDF counts as one)
    int32_t MemoryMiB; // private memory of the program
    uint64_t OperatorCap; // operators a page may run, its forms, patterns and glyphs expanded
    uint64_t ContentCap; // bytes the content of a page (its forms and procedures too) may decode to
};

// Once the PDF is opened, the program answers with a THello.
struct THello {
    int32_t Opened; // 1 when the PDF library opened the PDF
};

// Then, for each TRequest, a TReply. A picture drawn lies in the program's picture file, a
// memory file the program shares: Height × BytesPerLine bytes from its start. The program sends
// the file (SCM_RIGHTS) with the first reply that uses it, and a new one with the reply that
// needs a larger one.
struct TRequest {
    int32_t Page; // 0-based; ClosePage closes the PDF, and the program waits for another TOpen
    int32_t Width, Height; // pixels, 1 to MaxSide each
    int32_t Turn; // 1: the page turned a quarter clockwise inside that size
};
inline constexpr int32_t ClosePage = -1;

// Why a page was not drawn although the program lives on.
enum TRefusal : int32_t {
    NotRefused = 0,
    OverOperators = 1, // the page runs more operators than OperatorCap
    OverContent = 2, // its content decodes to more than ContentCap
};

struct TReply {
    int32_t Drawn; // 1: the picture lies in the picture file
    int32_t Width, Height, BytesPerLine;
    int32_t Format; // a QImage::Format
    int32_t Refused; // a TRefusal when not drawn
    int32_t NewFile; // 1: a picture file comes with this reply, in place of the one before
};

inline constexpr int32_t MaxSide = 32767;

// How the program ends itself; a socket closed by the component ends it with 0.
inline constexpr int ExitOverTime = 3;
inline constexpr int ExitOverMemory = 4;
inline constexpr int ExitBadStart = 5;

} // namespace pdf_draw

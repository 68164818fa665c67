// How the PDF component and its drawing program (PdfDrawProgramFileName) talk. The program draws
// the pages of one PDF in a process of its own and ends itself the moment a drawing passes its
// limit on processor time or memory: the PDF library cannot be told to stop, a process can be.
// A program is started before it is needed and waits for its PDF, so that the first page of a
// file does not wait for the program's libraries to load; one done with a PDF may be given the
// next. The PDF is not copied to it: the program reads the parts it needs, as the PDF library
// and qpdf ask for them, from the component's own bytes over a socket of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace pdf_draw {

// The descriptor it is started with: a stream socket to the component. Its argument is
// ProgramArgument, or AheadArgument for a program started ahead of need, which warms up at the
// lowest priority so as not to take the processor from the programs that draw.
inline constexpr int SocketFd = 3;
inline constexpr const char* ProgramArgument = "--draw";
inline constexpr const char* AheadArgument = "--draw-ahead";

// Once it is ready for a PDF (its libraries warmed up), the program sends a TReady with its
// picture file (SCM_RIGHTS, see TReply). Ready is 1.
struct TReady {
    int32_t Ready;
};

// The first message to a program ready: the limits of every drawing and the size of the PDF,
// sent with the data socket of the PDF (a descriptor passed along, SCM_RIGHTS).
struct TOpen {
    int32_t TimeMs; // processor time of one drawing (the opening of the PDF counts as one)
    int32_t MemoryMiB; // private memory of the program
    uint64_t OperatorCap; // operators a page may run, its forms, patterns and glyphs expanded
    uint64_t ContentCap; // bytes the content of a page (its forms and procedures too) may decode to
    uint64_t Size; // bytes of the PDF
};

// The data socket: the component first sends the pushed chunks of the PDF unasked (PushedChunks,
// in that order), then, for each TRange the program sends, exactly the bytes asked for. A
// range past the end of the PDF ends the socket. The program closes it with the PDF.
struct TRange {
    uint64_t Offset;
    uint64_t Length;
};
// The program keeps what it read in chunks of this size.
inline constexpr uint64_t ChunkBytes = uint64_t(64) << 10;
// The chunks pushed at the opening, those the PDF library and qpdf read first, in this order: the
// file's first (its header) and its last two (the cross-reference table and trailer, or where
// they are), each once, so that a PDF of up to three chunks is pushed whole. A chunk is sent up
// to the file's end.
inline std::vector<uint64_t> PushedChunks(uint64_t ASize)
{
    const uint64_t chunks = (ASize + ChunkBytes - 1) / ChunkBytes;
    std::vector<uint64_t> pushed;
    for (uint64_t chunk = chunks > 3 ? chunks - 2 : 1; chunk < chunks; ++chunk)
        pushed.push_back(chunk);
    if (chunks > 0)
        pushed.insert(pushed.begin(), 0);
    return pushed;
}

// Once the PDF is opened, the program answers with a THello.
struct THello {
    int32_t Opened; // 1 when the PDF library opened the PDF
};

// Then, for each TRequest, a TReply. A picture drawn lies in the program's picture file, a
// memory file the program shares and cannot shrink, kept from one PDF to the next: Height ×
// BytesPerLine bytes from its start. The program sends a new one (SCM_RIGHTS) with the reply
// that needs a larger one.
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

// Sends or receives all `ASize` bytes over the stream socket `ASocket`, going on after a signal;
// false when the socket closed or failed first.
bool SendAll(int ASocket, const void* AData, size_t ASize);
bool ReceiveAll(int ASocket, void* AInto, size_t ASize);
// Sends the message `AData` with the descriptor `AFd` (none when it is -1) in one call; true when
// all of it went.
bool SendWithFile(int ASocket, const void* AData, size_t ASize, int AFd);
// Receives up to `ASize` bytes into `AInto` and, in `AFd`, a descriptor sent with them (-1 when
// none came); answers as recvmsg does.
ssize_t ReceiveWithFile(int ASocket, void* AInto, size_t ASize, int& AFd);

} // namespace pdf_draw

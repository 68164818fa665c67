// The component's side of its drawing programs: one program per PDF, given the PDF on the first
// drawing and started again after one that passed a limit or was cancelled, with a wall-clock
// deadline of its own behind the program's limits (a program that hangs is ended too). Drawings
// are queued and drawn one at a time, awaited or handed over from the event loop.
#pragma once

#include "uPdfComponent.h"
#include "uPdfDrawProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <deque>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// A drawing program as the component knows it.
struct TPdfDrawProgram {
    pid_t Pid = 0;
    int Socket = -1;
    bool Ready = false; // its pdf_draw::TReady came
    const char* Pictures = nullptr; // its picture file, mapped
    size_t PicturesSize = 0;
};

class TPdfDrawProcess {
public:
    // Keeps a (shared) copy of the PDF's bytes; the programs read the parts they need.
    explicit TPdfDrawProcess(const QByteArray& AData);
    ~TPdfDrawProcess();
    TPdfDrawProcess(const TPdfDrawProcess&) = delete;
    TPdfDrawProcess& operator=(const TPdfDrawProcess&) = delete;

    // Page `AIndex` (0-based) drawn by the program as IPdfReader::Render describes it: drawn next,
    // after the drawing under way.
    QImage Render(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault);
    // As IPdfReader::RenderLater: queued behind the drawings asked for before.
    quint64 RenderLater(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, IPdfReader::TDrawn ADone);
    void Cancel(quint64 ATicket);
    // Ends the program, if it runs; the next drawing gives the PDF to another.
    void Stop();
    // Whether a drawing is under way.
    bool Drawing() const { return !FJobs.empty() && FSent; }

private:
    struct TJob {
        quint64 Ticket = 0;
        int Page = 0;
        QSize Size;
        bool Turn = false;
        TPdfDrawLimits Limits;
        IPdfReader::TDrawn Done;
    };
    // What of the program's answer to the drawing under way is awaited.
    enum class TReading { Ready, Hello, Reply };

    // Starts the drawing at the head of the queue when none is under way.
    void Next();
    // Gives the PDF to a program under `ALimits`; false, with the reason in `AFault`, when none
    // could be had.
    bool Start(const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault);
    // Reads what the program sent without waiting; ends the drawing under way when its answer is
    // whole, or the program ended.
    void ReadSome();
    // The picture a reply says lies in the program's picture file; null when it does not fit.
    QImage Picture(const pdf_draw::TReply& AReply, const TJob& AJob) const;
    // Ends the drawing under way: its program killed when late.
    void Late();
    // The drawing at the head of the queue ends with `AImage` or `AFault`.
    void Finish(const QImage& AImage, TPdfDrawFault AFault);
    // The program's end, once it closed the socket or was late (it is then killed): the fault
    // its exit says.
    TPdfDrawFault Ended(bool AKill);
    // Receives the answers from the event loop while drawings are queued.
    void Watch();
    // The timer of the deadlines, and the context of what is done from the event loop.
    std::unique_ptr<QTimer> NewTimer();

    QByteArray FData; // served to the programs as they read it
    TPdfDrawProgram FProgram; // none while its Pid is 0
    TPdfDrawLimits FLimits; // those it was last given
    TPdfDrawFault FOpenFault = TPdfDrawFault::None; // why it could not open the PDF under them

    std::deque<TJob> FJobs; // the head is under way once sent
    bool FSent = false;
    bool FStartAhead = false; // a program is started ahead once the drawing under way ends
    quint64 FTickets = 0;
    qint64 FDeadline = 0; // of the drawing under way, NowMs
    TReading FReading = TReading::Hello;
    QByteArray FReceived; // the part of a message that came
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::unique_ptr<QTimer> FTimer;
};

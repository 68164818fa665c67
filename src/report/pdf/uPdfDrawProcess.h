// The component's side of its drawing program: one running program per PDF, started on the first
// drawing and started again after one that passed a limit, with a wall-clock deadline of its own
// behind the program's limits (a program that hangs is ended too).
#pragma once

#include "uPdfComponent.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <sys/types.h>

class TPdfDrawProcess {
public:
    // Keeps a (shared) copy of the PDF's bytes.
    explicit TPdfDrawProcess(const QByteArray& AData);
    ~TPdfDrawProcess();
    TPdfDrawProcess(const TPdfDrawProcess&) = delete;
    TPdfDrawProcess& operator=(const TPdfDrawProcess&) = delete;

    // Page `AIndex` (0-based) drawn by the program as IPdfReader::Render describes it.
    QImage Render(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault);
    // Ends the program, if it runs; the next drawing starts it again.
    void Stop();

private:
    enum class TReceived { All, Closed, Late };

    bool Start(const TPdfDrawLimits& ALimits, TPdfDrawFault& AFault);
    // The program's end, once it closed the socket or was late (it is then killed): the fault
    // its exit says.
    TPdfDrawFault Ended(bool AKill);
    // `ASize` bytes from the program, awaited until `ADeadline` (NowMs).
    TReceived Receive(void* AData, size_t ASize, qint64 ADeadline);

    QByteArray FData;
    pid_t FPid = 0;
    int FSocket = -1;
    TPdfDrawLimits FLimits; // those it was last started with
    TPdfDrawFault FOpenFault = TPdfDrawFault::None; // why it could not open the PDF under them
};

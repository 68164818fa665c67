// The program started on a real X server as a user starts it: its window maps, and the
// processor time it took until then is printed, the figure its start is judged by.
// TENVORA_REALX_PROGRAM names another build's program to compare its start with.
#include "tenvora_program_fixture.h"

#include "uXUser.h"

#include <cstdio>

class RealXStart : public TenvoraProgram {};

TEST_F(RealXStart, TheWindowMapsAndItsStartCpuIsPrinted)
{
    const QString display = testsupport::RealXDisplay();
    if (display.isEmpty())
        GTEST_SKIP() << "runs on a real X display only (the realx ctest entries)";
    if (qEnvironmentVariableIsSet("TENVORA_REALX_PROGRAM"))
        FProgramPath = qEnvironmentVariable("TENVORA_REALX_PROGRAM");
    FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FEnv.insert(QStringLiteral("DISPLAY"), display);
    testsupport::TXWindowWatch watch;
    FProgram.setProcessEnvironment(FEnv);
    FProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    FProgram.start(FProgramPath, QStringList());
    ASSERT_TRUE(FProgram.waitForStarted(10000));
    ASSERT_TRUE(watch.WaitForMap(FProgram.processId(), 120000)) << "the main window maps";
    std::printf("start-to-window CPU: %.3f s\n", testsupport::ProcessCpuSeconds(FProgram.processId()));
}

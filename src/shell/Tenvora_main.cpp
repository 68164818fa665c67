// Entry point of the document tool Tenvora.
#include "uActionLog.h"
#include "uAppVersion.h"
#include "uAppLook.h"
#include "uDialogUtils.h"
#include "uFonts.h"
#include "uFraSjBhSelect.h"
#include "uFrmJsbMain.h"
#include "uFrmReportDesigner.h"
#include "uHTTPGet.h"
#include "uIdleHub.h"
#include "uPricingLayerStart.h"
#include "uProcess.h"
#include "uRegistry.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A session's end or a service manager's stop closes like the window: the usage log has its
    // time-out, the documents' locks are released.
    platform::QuitOnTerminateSignals();
    platform::gui::InstallFontSubstitutions();
    InstallAppLook(app);
    // What the code below the windows reports (a file that would not open, a failed save) is
    // shown to the user in the standard message box, not only written to the error stream.
    ui::TDialogDiagnostics errorBoxes;
    QApplication::setApplicationName(QStringLiteral("Tenvora"));
    QApplication::setApplicationVersion(platform::AppVersion());
    SetDefaultHttpGetLimits(ReadHttpGetLimits(platform::Registry()));
    // A pricing project's design-number lookup opens this window.
    TfraSjBhSelect::InstallPresenter(platform::Registry());
    // Idle moments drive the option saves, the data sets' queued work and the window's hook.
    platform::IdleHub::instance().attach();
    RegisterTenvoraReportDesigner(); // "打开模板编辑器" opens our designer window
    // The pricing projects the windows reach (a design-number lookup, an exchange file) find
    // their business objects, calculators and exchange helper installed.
    InstallPricingLayer();
    int result = 0;
    {
        // The usage log outlives the window, and its end waits at most its time-out.
        TActionLogSender actionLog(ReadActionLogSettings(platform::Registry()), TCloudClientSite::Default());
        SetActionLogSender(&actionLog);
        {
            TFrmJsbMain mainWindow(QApplication::arguments().mid(1));
            mainWindow.show();
            result = app.exec();
        }
        SetActionLogSender(nullptr);
    }
    // The window's clients aborted their transfers as they went; waiting ones give up now, and
    // every transfer thread ends within moments.
    THTTPGet::QuitThreads(true);
    THTTPGet::WaitAllEnded(2000);
    ReleasePricingLayer();
    return result;
}

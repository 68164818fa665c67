// Opening and closing the confirm host around a 300 × 200 content, the path every question of
// the program takes (offscreen, the dialog answered through the scripted seam).
#include "uDialogSeam.h"
#include "uFrmConfirm.h"

#include <QApplication>
#include <QLabel>
#include <benchmark/benchmark.h>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_ui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_ConfirmHostOpenClose(benchmark::State& state)
{
    App();
    ui::TScriptedDialogs script;
    QLabel content(QStringLiteral("确认导出投标文件？"));
    content.resize(300, 200);
    for (auto _ : state) {
        script.ModalActions.push_back([](QDialog& dialog) { dialog.accept(); });
        benchmark::DoNotOptimize(ui::TFrmConfirm::Execute<QLabel>(
            QStringLiteral("确认"), &content, {}, [](QLabel*, QString&) {}, nullptr, {}, false, true));
    }
}
BENCHMARK(BM_ConfirmHostOpenClose)->Unit(benchmark::kMicrosecond);

} // namespace

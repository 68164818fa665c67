// The document window's create step over a 2,000-item dictionary, up to the first page shown:
// dictionary, defaults, bindings, both panes, the tender template prepared (offscreen).
#include "shell_test_paths.h"
#include "template_generator_helpers.h"
#include "uDialogSeam.h"
#include "uFakeJsbService.h"
#include "uFrmJsbChild.h"
#include "uIdleHub.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QApplication& ChildApp()
{
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: the panes' post routines must not run after static
    // destruction began.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_ChildCreateStepToFirstPage(benchmark::State& state)
{
    ChildApp();
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("prog"));
    QDir().mkpath(program + QStringLiteral("/Jsb/NewFile"));
    QDir().mkpath(program + QStringLiteral("/Jsb/PDF模板/招标"));
    QFile dict(program + QStringLiteral("/Jsb/NewFile/招标.xml"));
    dict.open(QIODevice::WriteOnly);
    dict.write(doctest::GenerateTemplate(int(state.range(0)), 20));
    dict.close();
    QFile::copy(QStringLiteral(TENVORA_SOURCE_DIR "/data/Jsb/PDF模板/招标/招标文件.xml"),
        program + QStringLiteral("/Jsb/PDF模板/招标/招标文件.xml"));
    // A program folder with the generated dictionary as the tender dictionary and the
    // program's own tender template.
    TShellTestPaths paths(dir.path());
    paths.ProgramFolder = program;
    TFakeJsbService sys;
    sys.Paths = &paths;
    ui::TScriptedDialogs dialogs;
    int pages = 0;
    for (auto _ : state) {
        TFrmJsbChild child(nullptr, true, vfkZb, {}, &sys);
        child.resize(1280, 800);
        child.show();
        for (int i = 0; i < 100 && child.DocPageCount() == 0; ++i)
            platform::IdleHub::instance().runIdle();
        pages = child.DocPageCount();
    }
    state.counters["pages"] = pages;
    if (pages == 0)
        state.SkipWithError("no page shown");
}
BENCHMARK(BM_ChildCreateStepToFirstPage)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

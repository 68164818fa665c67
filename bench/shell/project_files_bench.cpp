// Project files at their realistic upper size: open and save of a document with 2,000 items and
// 100 MiB of stored files, the conversion of the same document written by a newer version (in
// place, and through a copy), and the main window from construction to shown on an empty profile
// (offscreen).
#include "../../tests/shell/project_file_test_helpers.h"
#include "uDialogSeam.h"
#include "uDmlValue.h"
#include "uFrmJsbMain.h"
#include "uFrmJsbMain_Files.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kItems = 2000;
constexpr int kFiles = 100;
constexpr int kFileBytes = 1 << 20;

// Writes the document: kItems text items and kFiles stored files of 1 MiB that deflate badly;
// `newer` adds a root field of type `added` this program does not know, as a newer version
// writes it.
void writeDocument(const QString& path, bool newer, TSFieldType added = sftShortString)
{
    TDmlValue vf;
    if (newer)
        DeclareNewerRootField(vf, added);
    vf.OpenAsNew(vfkTb);
    for (int i = 0; i < kItems; ++i)
        vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("ITEM%1").arg(i)),
            QStringLiteral("数据项的值 %1").arg(i));
    QByteArray block(kFileBytes, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (int i = 0; i < kFiles; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QBuffer buffer(&block);
        buffer.open(QIODevice::ReadOnly);
        vf.SaveFileData(QStringLiteral("FILE%1").arg(i), buffer);
    }
    vf.SetCurrAppVersion(newer ? QStringLiteral("25.0.0.1") : kJsbAppVersion);
    vf.sd.DatabaseName = path;
    vf.sd.Save();
}

struct TDocuments {
    QTemporaryDir Dir;
    QString Current = Dir.filePath(QStringLiteral("current.kjsb"));
    QString Newer = Dir.filePath(QStringLiteral("newer.kjsb"));
    TDocuments()
    {
        writeDocument(Current, false);
        writeDocument(Newer, true);
    }
};

TDocuments& documents()
{
    static TDocuments docs;
    return docs;
}

void BM_OpenProjectFile(benchmark::State& state)
{
    const QString path = documents().Current;
    for (auto _ : state) {
        TDmlValue vf;
        if (!OpenJsbValueFile(vf, path) || !vf.Root())
            state.SkipWithError("not opened");
    }
}
BENCHMARK(BM_OpenProjectFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveProjectFile(benchmark::State& state)
{
    const QString path = documents().Current;
    TDmlValue vf;
    OpenJsbValueFile(vf, path);
    int round = 0;
    for (auto _ : state) {
        vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("ITEM7")), QString::number(++round));
        SaveJsbValueFile(vf, true);
    }
}
BENCHMARK(BM_SaveProjectFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// A newer file that adds a text field opens in place with the field dropped
// (state.range(0) == 0); one that adds a stored-file field is copied into the current format
// and the copy saved in full (1).
void BM_ConvertNewerVersionFile(benchmark::State& state)
{
    const bool copied = state.range(0) != 0;
    const QString path
        = copied ? documents().Dir.filePath(QStringLiteral("newer-file.kjsb")) : documents().Newer;
    if (copied && !QFileInfo::exists(path))
        writeDocument(path, true, sftBlob);
    const QString temp = documents().Dir.filePath(QStringLiteral("tmp"));
    for (auto _ : state) {
        ui::TScriptedDialogs dialogs;
        dialogs.MessageAnswers = {ui::mrYes};
        TDmlValue vf;
        QString copy;
        if (!ConvertNewerVersionFile(path, vf, temp, copy))
            state.SkipWithError("not converted");
        state.PauseTiming();
        vf.sd.Close();
        if (copy.isEmpty() == copied)
            state.SkipWithError(copied ? "no copy made" : "copied a file that opens in place");
        if (!copy.isEmpty())
            QFile::remove(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConvertNewerVersionFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MainWindowShown(benchmark::State& state)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    for (auto _ : state) {
        TFrmJsbMain window;
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.isVisible());
    }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// Fuzz target: any bytes imported through every import entry point of the bill and BIM exchange
// files end in a refusal of the system or an import, never a crash, a hang or an unbounded
// allocation. The first byte picks the entry point; the seeds are the test fixtures, written
// into the first corpus folder at start (made when missing). In the sanitizer build:
//   build/test/tests/fuzz/exchange_import_fuzz -max_total_time=600 build/test/corpus/exchange_import_fuzz
#include "uDiagnostics.h"
#include "uExchangeData.h"
#include "uFileDataHelperForZtb.h"
#include "uPricingTestHost.h"
#include "uSAES.h"
#include "uSCommand.h"
#include "uSFDataSet.h"
#include "uZipFile.h"
#include "ztb_import_test_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>

namespace {

using exchange_test::AddImportOverview;
using exchange_test::ImportRegistry;
using exchange_test::TBidGcTemplates;

enum TMode : uint8_t {
    mdTender, // a tender list on the bid-preparation road
    mdComplete, // a bid or ceiling-price list on the complete-file road
    mdEnciphered, // a tender list, enciphered with the exchange key first
    mdZipped, // a tender list, zipped under "工程量清单/" first
    mdBimTender,
    mdBimContractChange,
    mdBimProjectChange, // into the first division of a project that holds a BIM tender
    mdBimProgress,
    mdCarryOver, // a tender list with the previous bid project as the done file
    mdCount
};

// The fixtures each entry point starts from.
struct TSeed {
    TMode Mode;
    const char* Fixture; // below the exchange test data
};
constexpr TSeed kSeeds[] = {
    {mdTender, "import/tender_two_units.zbqd"},
    {mdTender, "import/tender_split_group.zbqd"},
    {mdTender, "general_zbqd_2023.zbqd"},
    {mdComplete, "import/bid_two_units.tbqd"},
    {mdComplete, "import/ceiling_two_units.zgxjqd"},
    {mdComplete, "general_tbqd_2023.tbqd"},
    {mdComplete, "general_zgxjqd_2023.zgxjqd"},
    {mdEnciphered, "import/tender_two_units.zbqd"},
    {mdZipped, "import/tender_two_units.zbqd"},
    {mdBimTender, "bim/tender_bills.xml"},
    {mdBimContractChange, "bim/contract_change.xml"},
    {mdBimProjectChange, "bim/project_change.xml"},
    {mdBimProgress, "bim/progress_payment.xml"},
    {mdCarryOver, "import/tender_two_units.zbqd"},
};

QString FixturePath(const char* name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/exchange/") + QString::fromUtf8(name);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The projects the imports go into: one bid project, one that holds an imported BIM tender and a
// saved bid project as the done file. A successful import is undone, so each input meets the
// same projects; now and then they are made afresh, so that nothing piles up in them. That
// happens between inputs (RenewWhenDue, from the mutation step): libFuzzer times each input
// from its call of LLVMFuzzerTestOneInput, and re-importing the BIM tender there would count
// against whichever input came due, so that a time-out would no longer mean a slow input.
class TFuzzProjects {
public:
    TFuzzProjects()
        : FHost(std::make_shared<TPricingTestHost>(FDir.path()))
        , FRegistry(ImportRegistry())
    {
        FHost->Templates = std::make_shared<TBidGcTemplates>();
        FDone = NewProject(QStringLiteral("done.kys"), fwkTb);
        QString hint;
        FDone->ZtbImp()->Ztb_Import(FixturePath("import/tender_two_units.zbqd"), nullptr, hint);
        // A small project's key store: the first save writes all its buckets.
        FDone->sdFile().FiledHashSize = TSFDataSet::shsMini;
        FDone->SaveFile();
        Renew();
    }

    TFileDataHandler& Bid() { return *FBid; }
    TFileDataHandler& Bim() { return *FBim; }
    TFileDataHandler& Done() { return *FDone; }
    TSFRowItem* BimDivision() const { return FBimDivision; }
    QString Input() const { return FDir.filePath(QStringLiteral("input")); }

    // Undoes a successful import of `fd`; every few inputs the projects fall due to be made
    // afresh.
    void After(TFileDataHandler& fd, bool imported)
    {
        if (imported && fd.sdFile().CmdMgr()->CanUndo())
            fd.sdFile().CmdMgr()->Undo();
        FRenewDue = FRenewDue || ++FRuns % 64 == 0;
    }
    // Makes the projects afresh when they are due; never inside an input's run.
    void RenewWhenDue()
    {
        if (!FRenewDue)
            return;
        FRenewDue = false;
        Renew();
    }

private:
    std::unique_ptr<TFileDataHandler> NewProject(const QString& name, TFileWorkKind kind)
    {
        auto fd = TFileDataHandler::InnCreate(FDir.filePath(name), FHost, false, &FRegistry);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = kind});
        AddImportOverview(*fd);
        fd->sdFile().EnableLog = true;
        return fd;
    }

    void Renew()
    {
        FBid.reset();
        FBim.reset();
        FBid = NewProject(QStringLiteral("bid%1.kys").arg(FRuns), fwkTb);
        FBim = NewProject(QStringLiteral("bim%1.kys").arg(FRuns), fwkZb);
        QString hint;
        FBim->ZtbImp()->Ztb_ImportBim(FixturePath("bim/tender_bills.xml"), hint);
        FBimDivision = FirstOf(FBim->QtGc(), FBim->Class(file_schema::ClassId::Fb));
    }

    static TSFRowItem* FirstOf(TSFRowItem* row, TSClass* cls)
    {
        for (int i = 0; row && i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->ClassDef() == cls)
                return child;
            if (TSFRowItem* below = FirstOf(child, cls))
                return below;
        }
        return nullptr;
    }

    QTemporaryDir FDir;
    std::shared_ptr<TPricingTestHost> FHost;
    TFileDataImpRegistry FRegistry;
    std::unique_ptr<TFileDataHandler> FDone;
    std::unique_ptr<TFileDataHandler> FBid;
    std::unique_ptr<TFileDataHandler> FBim;
    TSFRowItem* FBimDivision = nullptr;
    int FRuns = 0;
    bool FRenewDue = false;
};

TFuzzProjects& Projects()
{
    static TFuzzProjects projects;
    return projects;
}

// `bytes` enciphered as an enciphered exchange file is: each 16-byte block on its own with the
// exchange key, the last one filled with zero bytes.
QByteArray Enciphered(QByteArray bytes)
{
    TAESExpandedKey128 key;
    AesExpandKey(exchange::ReadExchangeSettings().CipherKey, key);
    bytes.append((16 - bytes.size() % 16) % 16, '\0');
    AesEncryptBufferEcb(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), key);
    return bytes;
}

// The imports' warnings (a bill library the host does not have) go nowhere.
struct TQuietDiagnostics final : platform::IDiagnosticsSink {
    void report(const platform::Diagnostic&) override { }
};

// Writes the seeds into `folder` when it holds none yet.
void WriteSeeds(const QString& folder)
{
    QDir dir(folder);
    if (!dir.entryList({QStringLiteral("seed-*")}, QDir::Files).isEmpty())
        return;
    int n = 0;
    for (const TSeed& seed : kSeeds)
        WriteAll(dir.filePath(QStringLiteral("seed-%1").arg(++n)),
            QByteArray(1, char(seed.Mode)) + ReadAll(FixturePath(seed.Fixture)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static int qtArgc = 1;
    static char name[] = "exchange_import_fuzz";
    static char* qtArgv[] = {name, nullptr};
    static QCoreApplication app(qtArgc, qtArgv);
    static TQuietDiagnostics quiet;
    platform::setDiagnosticsSink(&quiet);
    Projects(); // made before the first input, outside its time-out
    // New inputs go to the first corpus folder: the seeds go there too. A path that does not
    // exist yet names that folder (a file to replay exists), which is made for it.
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-')
            continue;
        std::error_code error;
        if (!std::filesystem::exists(arg, error) && !error)
            std::filesystem::create_directories(arg, error);
        if (std::filesystem::is_directory(arg, error)) {
            WriteSeeds(QString::fromLocal8Bit(arg));
            break;
        }
    }
    return 0;
}

// libFuzzer's own mutation, which the mutation step below hands each input to; absent where a
// replay driver runs the target.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// The mutation step, which libFuzzer runs outside the timed call of each input: the projects are
// renewed here when due, then the input is mutated as libFuzzer would have done it.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    Projects().RenewWhenDue();
    return LLVMFuzzerMutate ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto mode = TMode(data[0] % mdCount);
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    TFuzzProjects& projects = Projects();
    const QString input = projects.Input();
    if (mode == mdEnciphered)
        bytes = Enciphered(bytes);
    if (mode == mdZipped) {
        QFile::remove(input);
        TZipFile zip(input);
        zip.Add(QStringLiteral("工程量清单/fuzz.zbqd"), bytes);
        zip.Commit();
    } else if (!WriteAll(input, bytes)) {
        return 0;
    }
    const bool bim = mode >= mdBimContractChange && mode <= mdBimProgress;
    TFileDataHandler& target = bim ? projects.Bim() : projects.Bid();
    IFileDataHelperForZtb& ztb = *target.ZtbImp();
    QString hint;
    double diff = 0;
    bool imported = false;
    try {
        switch (mode) {
        case mdTender:
        case mdEnciphered:
        case mdZipped:
            imported = ztb.Ztb_Import(input, nullptr, hint);
            break;
        case mdComplete:
            imported = ztb.Ztb_ImportVt4(input, diff, hint);
            break;
        case mdBimTender:
            imported = ztb.Ztb_ImportBim(input, hint);
            break;
        case mdBimContractChange:
            imported = ztb.Ztb_ImportBimGcBg(input, hint);
            break;
        case mdBimProjectChange:
            imported = projects.BimDivision() && ztb.Ztb_ImportBimPatch(input, projects.BimDivision(), hint);
            break;
        case mdBimProgress:
            imported = ztb.Ztb_ImportBimJdBl(input, hint);
            break;
        case mdCarryOver:
            imported = ztb.Ztb_Import(input, &projects.Done(), hint);
            break;
        case mdCount:
            break;
        }
    } catch (const std::exception&) {
        // A refusal: the import left the project as it was.
    }
    projects.After(target, imported);
    return 0;
}

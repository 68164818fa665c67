// Updating a priced bid of 10,000 bills from a new tender version in which one bill in twenty has
// a changed name: the import pairs the levels, divisions and bills with the bid's, clones the
// price composition of each pair and recalculates the project.
#include "bid_project_bench_helpers.h"
#include "bill_generator_helpers.h"

#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <sys/resource.h>

namespace ztb_update_bench {

constexpr int kBills = 10000;

// Writes the generated tender; with `changed`, every twentieth bill gets another name.
void WriteTender(const QString& path, bool changed)
{
    using namespace exchange;
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    ztb->Init();
    exchange_test::GenerateBills(*ztb, QStringLiteral("ZBQD"), kBills);
    int bill = 0;
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->ClassDef() == ztb->Class(TZtbClass::ZyQd)) {
                // A named specialty imports the unit project; a GUID lets the division pair.
                ztb->sd.Edit(child);
                child->SetPropAsString(ztb->Field(TZtbField::ZyQd_ZyLb), QStringLiteral("房屋建筑与装饰工程"));
                child->SetPropAsString(
                    ztb->Field(TZtbField::ZyQd_XhGuid), QStringLiteral("{6F1C2D3E-0002-4A5B-8C7D-000000000001}"));
                ztb->sd.Post();
            } else if (child->ClassDef() == ztb->Class(TZtbClass::QdxZm) && changed && bill++ % 20 == 7) {
                ztb->sd.Edit(child);
                child->SetPropAsString(ztb->Field(TZtbField::QdxZm_XmMc), QStringLiteral("人工挖沟槽 第%1项").arg(bill));
                ztb->sd.Post();
                continue;
            }
            walk(child);
        }
    };
    walk(ztb->RootRow());
    QString info;
    ztb->WriteToXml(path, 2, info, false);
}

struct TFiles {
    QTemporaryDir dir;
    QString First = dir.filePath(QStringLiteral("v1.zbqd"));
    QString Second = dir.filePath(QStringLiteral("v2.zbqd"));
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(dir.path());
    TFileDataImpRegistry Registry;
    std::unique_ptr<TFileDataHandler> Done;
    int Projects = 0;

    TFiles()
    {
        WriteTender(First, false);
        WriteTender(Second, true);
        Host->Templates = std::make_shared<TNoGcTemplates>();
        InstallBizDataImps(Registry);
        InstallExchangeImps(Registry);
        // The bid: the first tender imported, one norm under each bill, saved and reopened.
        auto done = NewBidProject();
        QString hint;
        done->ZtbImp()->Ztb_Import(First, nullptr, hint);
        TPricingProjectBuilder b(*done);
        std::vector<TSFRowItem*> bills;
        ForEachLoadedRow(done->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == done->Class(file_schema::ClassId::Qd))
                bills.push_back(row);
        });
        for (size_t i = 0; i < bills.size(); ++i)
            b.Set(b.De(bills[i], QStringLiteral("01-1-1-%1").arg(i % 9 + 1), {.Mc = QStringLiteral("机械挖土")}),
                {{done->Fields().De.Rgf, double(10 + i % 50)}});
        const QString path = done->sdFile().DatabaseName;
        done->SaveFile();
        done.reset();
        TFileDataHandlerParams params;
        params.FileName = path;
        params.SysService = Host;
        params.Registry = &Registry;
        Done = TFileDataHandler::Create(params);
    }

    std::unique_ptr<TFileDataHandler> NewBidProject()
    {
        return NewBidProjectWithOverview(
            dir.filePath(QStringLiteral("bid%1.kys").arg(++Projects)), Host, Registry);
    }
};

TFiles& Files()
{
    static TFiles files;
    return files;
}

void BM_ZtbUpdate_Bid10k_FivePercentChanged(benchmark::State& state)
{
    TFiles& files = Files();
    int priced = 0;
    int bills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fd = files.NewBidProject();
        state.ResumeTiming();
        QString hint;
        if (!fd->ZtbImp()->Ztb_Import(files.Second, files.Done.get(), hint))
            state.SkipWithError("import failed");
        state.PauseTiming();
        priced = bills = 0;
        ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() != fd->Class(file_schema::ClassId::Qd))
                return;
            ++bills;
            // A price composition: a norm row that is not the blank one every bill starts with.
            for (int i = 0; i < row->Count(); ++i)
                if (!row->GetChildren(i)->RowState().Has(rsBlank)) {
                    ++priced;
                    break;
                }
        });
        fd.reset();
        state.ResumeTiming();
    }
    state.counters["bills"] = bills;
    state.counters["priced"] = priced;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ZtbUpdate_Bid10k_FivePercentChanged)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace ztb_update_bench

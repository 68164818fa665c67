// The pricing information of an open project for the BIM platform ("组价信息"): a fresh BIM
// dataset built from the project's single and unit projects, divisions and bills, and written
// as plain XML. Bills of one division that share a BIM code (or, without one, the first nine
// characters of their code and the same features) become one row with their quantities summed.
#pragma once

#include "uBimData.h"

#include <QString>
#include <memory>

class TFileDataHandler;
class TBizProgress;

namespace exchange {

namespace bim_export {
class TDivisionBills;
}

class TBimExporter {
public:
    // Builds from `fileData`; `progress` (may be null) receives the position while building.
    explicit TBimExporter(TFileDataHandler& fileData, TBizProgress* progress = nullptr);
    // Binds a caller's dataset and no project: only WriteOut is meaningful.
    explicit TBimExporter(TdmlBim& db);
    ~TBimExporter();
    TBimExporter(const TBimExporter&) = delete;
    TBimExporter& operator=(const TBimExporter&) = delete;

    // Builds the dataset from the project. False only without a project; failures raise
    // ("分部未设置专业：" + division name, "超长字段值：%s超过%d。") with no edit left open.
    bool ExportData();
    // Writes the dataset to `xmlFileName` (enciphered when `wrap`). The target is replaced only
    // once the whole file is made; a failure raises and leaves the previous file as it was.
    bool WriteOut(const QString& xmlFileName, int indent, bool wrap);

    TdmlBim& Db() const { return *FDb; }
    // The writer's notes of the last WriteOut.
    const QString& OutXmlInfo() const { return FOutXmlInfo; }

private:
    void Build();
    QString OverviewText(const QString& key, TBimField target) const;
    void WriteDxGc(TSFRowItem* gclQd, TSFRowItem* dxGc);
    void WriteDwGc(TSFRowItem* exDxGc, TSFRowItem* dwGc);
    void WriteDivisions(TSFRowItem* exParent, TSFRowItem* node);
    void WriteDivision(TSFRowItem* exParent, TSFRowItem* fb);
    void WriteBill(bim_export::TDivisionBills& bills, TSFRowItem* exZyQd, TSFRowItem* qd);
    void WriteComposition(TSFRowItem* exZhDjZc, TSFRowItem* child, double qdSl);
    void StepBill();
    void SetValue(int value);

    TFileDataHandler* FFileData = nullptr;
    TBizProgress* FProgress = nullptr;
    std::unique_ptr<TdmlBim> FOwnDb;
    TdmlBim* FDb = nullptr;
    QString FOutXmlInfo;
    bool FIsExtractDxGc = false;
    int FValue = 0;
    int FProgressBPos = 0;
    int FQdLoopCount = 0;
    int FQdTotal = 1;
};

// The BIM pricing export of an open project into `fileName`, always plain XML. A project with
// unsaved changes is refused: false and "请在文件保存后导出数据！" in `hintMsg`, nothing written.
// A target name with characters that names or paths may not hold raises "非法文件名！". The
// result is the writer's; `hintMsg` receives its notes. Failures raise and leave a previous
// file at `fileName` byte-identical.
bool ExportBimFile(TFileDataHandler& fileData, const QString& fileName, QString& hintMsg);

} // namespace exchange

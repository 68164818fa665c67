// The BIM-platform import: a BIM exchange file read into its dataset and brought into an open
// pricing project. Four kinds of file, one operation each: tender bills ("招标清单") build the
// single projects, unit projects, divisions and bill items; a project change ("工程变更") adds
// further single projects; a progress payment ("进度款支付") updates the quantities of the bill
// items that carry the platform's codes; a contract change ("合同变更") adds the changed bill
// items to a change division of a unit project.
//
// Every operation runs as one unit of work on the project: the calculation tasks are held off
// while it runs and the project recalculates once at the end, the rows are written in one
// business state, and the whole import is one undo step. A failure raises the system's text and
// leaves the project as it was before the operation.
#pragma once

#include "uBimData.h"

#include <QSet>
#include <QStringList>
#include <memory>

class IFileDataHelperForZtb;
class TFileDataHandler;
class TSFRowItem;

namespace exchange {

class TBimImporter {
public:
    // An importer of the file `AXmlFileName` into the project `ADestFile` (null: reading only).
    TBimImporter(TFileDataHandler* ADestFile, const QString& AXmlFileName);
    ~TBimImporter();
    TBimImporter(const TBimImporter&) = delete;
    TBimImporter& operator=(const TBimImporter&) = delete;

    // Reads the file into an emptied dataset. Reading failures raise "Xml文件读取错误！" + CR +
    // the cause; the reader's notes on over-long texts are not passed on.
    bool ReadFromXml();

    // Tender bills; `DoneFile` is not consulted.
    bool ImportBimZbData(TFileDataHandler* DoneFile = nullptr);
    // Contract change into the unit project of the division `AFb`.
    bool ImportBimPatch(TSFRowItem* AFb);
    // Progress payment.
    bool ImportBimProc();
    // Project change.
    bool ImportBimGcBg();

    // The hints of the last operation (each operation clears them first), and as one comma text.
    const QStringList& HintMessages() const { return FHintMessages; }
    QString HintText() const;
    TdmlBim& Db() const { return *FDb; }

    // The entry of each kind: reads `fileName` and imports it into `fileData`. True when it was
    // imported; `hintMsg` receives the hints as one comma text (empty when none). Failures raise
    // the system's text and leave the project as it was.
    static bool ImportZbFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg);
    static bool ImportGcBgFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg);
    static bool ImportProcFile(const QString& fileName, TFileDataHandler& fileData, QString& hintMsg);
    static bool ImportPatchFile(
        const QString& fileName, TFileDataHandler& fileData, TSFRowItem* fb, QString& hintMsg);

private:
    // The checks every operation starts with: the data root's kind and version and the body.
    TSFRowItem* CheckedBody(TBimTransKind kind);
    // Runs `work` on the body as one unit of work (see the file comment).
    template <class F> bool Run(TBimTransKind kind, F&& work);

    void ImportProjectInfo(TSFRowItem* body);
    void SetGcGkValue(const char* key, const QString& value);
    void ImportGclQd(TSFRowItem* gclQd);
    void ImportDxGc(TSFRowItem* dxGc);
    void ImportDwGc(TSFRowItem* newDxGc, TSFRowItem* dwGc);
    void ImportZyQd(TSFRowItem* parent, TSFRowItem* zyQd, int ztbZy);
    TSFRowItem* ImportQd(TSFRowItem* fb, TSFRowItem* qdxZm);
    void DoImportProc(TSFRowItem* body);
    void DoImportPatch(TSFRowItem* fb);
    void StepProgress();

    // Rows of the BIM dataset.
    QString Text(TSFRowItem* row, TBimField field) const;
    double Float(TSFRowItem* row, TBimField field) const;
    bool IsOf(TSFRowItem* row, TBimClass cls) const;
    TSFRowItem* FirstChildOf(TSFRowItem* row, TBimClass cls) const;
    int CountRows(TSFRowItem* row, TBimClass cls) const;

    // The project's row operations, so that rows get the defaults of the bill-list import.
    std::shared_ptr<IFileDataHelperForZtb> FZtbHelper;
    TFileDataHandler* FFileData = nullptr;
    std::unique_ptr<TdmlBim> FDb;
    QString FXmlFileName;
    QStringList FHintMessages;
    int FProgressBPos = 0;
    int FQdLoopCount = 0;
    int FQdRowCount = 0;
    TBimTransKind FImportWjLx = bmtUnkown;
};

} // namespace exchange

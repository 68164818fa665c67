// The project's entry point into the tender and bid exchange files: the imports and exports
// of IFileDataHelperForZtb and the row operations the importers call back to create or find
// rows of the project.
#pragma once

#include "uExchangeData.h"
#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>
#include <functional>

namespace exchange {

class IProjectMatchChooser;

class TFileDataHelperForZtb final : public TFileDataImpBase, public IFileDataHelperForZtb {
public:
    explicit TFileDataHelperForZtb(TFileDataHandler& fileData);

    // ---- imports
    bool Ztb_Import(const QString& from, TdmlFileData* doneTbWj, QString& hintMsg) override;
    bool Ztb_ImportVt4(const QString& from, double& diffValue, QString& hintMsg) override;
    bool Ztb_ImportBim(const QString& from, QString& hintMsg) override;
    bool Ztb_ImportBimPatch(const QString& from, TSFRowItem* des, QString& hintMsg) override;
    bool Ztb_ImportBimJdBl(const QString& from, QString& hintMsg) override;
    bool Ztb_ImportBimGcBg(const QString& from, QString& hintMsg) override;

    // ---- exports
    bool Ztb_Export(const QString& to, TZtbExportKinds kinds, QString& hintMsg) override;
    bool Ztb_ExportBim(const QString& to, QString& hintMsg) override;

    // ---- row operations
    TSFRowItem* Ztb_NewDxGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy) override;
    TSFRowItem* Ztb_NewDwGc(TSFRowItem* parent, TZtbZy ztbZy, TDeGljKind qdZy) override;
    TSFRowItem* Ztb_NewFb(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewQd(TSFRowItem* parent) override;
    void Ztb_ReadQdData(TSFRowItem* qd) override;
    TSFRowItem* Ztb_NewSlSb(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewXmTz(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewGcNr(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetZjCsRow(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetDjCsRow(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetAqWmCsFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetQtCsFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewZjCsXm(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetZlJeFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetZgjXxFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetJrgFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetZcbFwfFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetDlbjFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewZlJe(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewZcbFwf(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewJrg(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetZyGcZgjFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_GetClZgjFl(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewZyGcZgj(TSFRowItem* parent) override;
    TSFRowItem* Ztb_NewClZgj(TSFRowItem* parent) override;
    QString Ztb_GetZgjClBh(TSFRowItem* from, const QString& zbBh, bool forceNew) override;
    void Ztb_CloneZjXx(TSFRowItem* destQd, TSFRowItem* sourceQd) override;
    TSFRowItem* Ztb_AddFyXmZx(TSFRowItem* fyXm) override;

    // The read and write progress of the reader and writer: the position moves from where the
    // phase started up to 80 (reading) or 100 (writing).
    void DoReadProgress(int percent);
    void DoWriteProgress(int percent);
    int OrigProgress() const { return FOrigProgress; }

    // The exchange settings the imports use (read from the settings store at creation): the
    // size cap of files and archive entries and the cipher key.
    const TExchangeSettings& Settings() const { return FSettings; }
    void SetSettings(const TExchangeSettings& settings) { FSettings = settings; }

    // Who pairs the projects of a tender update that could not be paired by name (null, the
    // default: nobody, they stay unmatched). Not owned; must outlive the imports.
    void SetMatchChooser(IProjectMatchChooser* chooser) { FMatchChooser = chooser; }
    IProjectMatchChooser* MatchChooser() const { return FMatchChooser; }

    // The hint lines as one comma text: a line holding a blank, a comma or a double quote is
    // quoted, inner quotes doubled.
    static QString CommaText(const QStringList& lines);

private:
    enum class TImportMode { Tender, Vt4 };
    // The project's bill-mode measure object; null in norm mode.
    IQdCsXmDataImp* QdCsXm();
    bool DoImportZtb(
        TImportMode mode, const QString& from, TdmlFileData* doneTbWj, double& diffValue, QString& hintMsg);

    int FOrigProgress = 0;
    TExchangeSettings FSettings;
    // The missing bill library has been reported in this import (once per import, not per bill).
    bool FQdLibraryMissReported = false;
    IProjectMatchChooser* FMatchChooser = nullptr;
};

} // namespace exchange

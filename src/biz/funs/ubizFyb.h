// The fee-table business object: the fee templates (FyMbb) a unit, single or group project row
// keeps in its settings aggregate "FyMb", the binding of fee tables (Fyb) of divisions, bills,
// norms and project rows to those templates, templates and rates loaded from the system library
// or from a template file, the settings dialog applied as a whole, and the relinking of a cloned
// project row. Every change runs inside the project's business state bsBizRun, so that the
// project's own edit rules stay quiet; the state is left also when an operation fails.
#pragma once

#include "ubizClasses.h"
#include "ubizRateList.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TbizFyb;

// The argument record of ApplySettingOfParams: what the fee settings dialog chose.
struct TFybSetParams {
    TSFRowItem* Parent = nullptr; // the project or division row the settings apply to
    TbizFyb* Biz = nullptr;
    QStringList TemplateInfo; // "Wh=...", "Kind=...", "GcLb=..." of the chosen template
    const TRateList* Rates = nullptr; // the rates to apply; null: the templates' own
    int SelectJfMs = 0; // the charging mode chosen
    TSFRowItem* CurTmpSetting = nullptr;
    TSFRowItem* Settings = nullptr; // the settings aggregate; null: that of the project row
    TSFRowItem* Config = nullptr;
    TSFRowItem* SelectFlCfg = nullptr; // the library's fee-template category row (FybMbFl)
    int ZhDjKind = 0; // unit-price kind
    bool TruncZj = false; // round project totals
    bool LoadFlOnly = false; // load only rates
    bool FybLocked = false;
    bool AffectSelf = false;
    std::function<void(TSFRowItem* fyMbb)> FlzFwFunc;

    // The value of `name` in TemplateInfo; empty when absent.
    QString Info(const QString& name) const;
};

// The library template codes of a project row: the main (project or total) template and the
// detail (default) template. Empty when there is none.
struct TMbCfgKeys {
    QString Mast;
    QString Detail;
    bool operator==(const TMbCfgKeys&) const = default;
};

class TbizFyb : public TBizBase {
public:
    // Results of LoadTemplateFromFile.
    static constexpr int LoadOk = 0;
    static constexpr int LoadFileMissing = 2;
    static constexpr int LoadNotTemplateFile = 1006;

    explicit TbizFyb(TFileDataHandler* fileData);

    static TBizClass ClassDesc();
    bool Exec(TSFRowItem* row, void* params) override;
    // Binds the row to its template (see CanApply for the rows taken): a division gets its parent
    // division's template, else the default template of its project; a bill in bill mode, or a
    // norm charged by bill item, gets its division's template; a fee item of a project's "-"
    // template rebinds that project's fee table. True for the rows handled.
    bool DoApply(TSFRowItem* row, void* extParams) override;
    static bool CanExec(TSFRowItem* row, TFileDataHandler* fileData);
    static bool CanApply(TSFRowItem* row, TFileDataHandler* fileData);

    // ---- templates of a project row
    // The row's "FyMb" settings aggregate, made when missing; null for null or a row without one.
    static TSFRowItem* GetSettings(TSFRowItem* gcRow);
    TSFRowItem* GetGcFybMb(TSFRowItem* gcRow); // scope "-"
    TSFRowItem* GetDefFybMb(TSFRowItem* gcRow); // scope "default"
    TSFRowItem* GetDefFybMbOf(TSFRowItem* settings);
    TSFRowItem* GetFirstFbFybMb(TSFRowItem* gcRow); // the first whose scope is not "-"
    // The charging mode: the row's own JfMs, else its unit's, else the project group's; 2 when
    // none of them has the field.
    static int GetJfMs(TSFRowItem* proNode);
    // Appends a template (one blank fee item with `addBlankRow`); a scope is then applied.
    TSFRowItem* AddEmptyFybMb(TSFRowItem* settings, const QString& title, const QString& syFw, const QString& wh,
        const QString& gcLx, bool addBlankRow);
    // Binds a fee table to a template: its key and, in a unit project, the unit's charging mode.
    void ApplySettingsOfFyb(TSFRowItem* fyb, TSFRowItem* mb);
    // Applies the settings dialog; see the steps in the source.
    bool ApplySettingOfParams(TFybSetParams& params, TSFRowItem* subMb);

    // ---- rates
    // A new rate list with the template's stored rates (empty for null).
    static std::unique_ptr<TRateList> CreateRateList(TFileDataHandler* fileData, TSFRowItem* fybMb);
    void FillRatesOf(TRateList& rates, TSFRowItem* fybMb);
    // Merges `rates` into the template's rate list, re-derives every item over them, adds the
    // used rates the list lacks ("F12=0.00") and rebuilds the rate table. Null rates re-derive
    // over the template's own.
    void LoadRates(TSFRowItem* fybMb, const TRateList* rates);
    // The rate table `flId` of the system library (bill library in bill mode, else the norm
    // library) applied with LoadRates; nothing when there is none.
    void LoadSysRates(TSFRowItem* fybMb, const QString& flId);

    // ---- library templates
    // The library template of `mbKey` ("_" + `postfix` appended when given) loaded whole, or only
    // its scope texts; nothing when the key is empty or names no template.
    void LoadTemplate(TSFRowItem* fybMb, const QString& mbKey, const QString& postfix, bool onlyLoadSmFw);
    // Replaces the template's items by those of the library template.
    void LoadTemplate(TSFRowItem* fybMb, TSFRowItem* templateMb);
    // Copies SmFw to each top-level item from the library item of the same Mc.
    void LoadSmFwFromTemplate(TSFRowItem* fybMb, TSFRowItem* templateMb);
    // The library template codes of a project row under a category row, unit-price kind and
    // charging mode.
    static TMbCfgKeys GetMbCfgKeys(TFileDataHandler* fileData, TSFRowItem* gcRow, TSFRowItem* flCfg, int zhDjKind,
        int jfMs);

    // ---- scopes and links
    // Divisions using the template get their unit's default template (none when the template is
    // that default or outside units); then the template is deleted. True.
    bool DeleteTemplate(TSFRowItem* fyMb);
    // Removes the id from the scope list of every template of the settings.
    void DeleteLinkID(TSFRowItem* settings, const QString& id);
    // With both lists given: true and `idList` emptied when they are equal; then every id of
    // `excludeIdList` is removed from `idList`.
    static bool ExcludeSameID(QString& idList, const QString& excludeIdList);
    // Sets the template's scope and binds the rows the scope names (see the source).
    void SetMbScope(TSFRowItem* fyMb, const QString& value);
    // Relinks a cloned project row to its own templates; with the source row, divisions follow
    // the scoped templates of the source by position and name.
    static void RelinkGcMb(TSFRowItem* cloneRow, TSFRowItem* sourceRow);

    // ---- template files
    // Writes the template row to the file, replacing it as a whole: the text is made in memory
    // and stored atomically, so a failed write answers false and leaves the previous file as it
    // was. A row that is not a fee template raises.
    static bool SaveToFile(TSFRowItem* fyMbRow, const QString& fileName);
    // Replaces the items of the template with those of the file: 0 loaded, 2 no such file, 1006
    // not a template file. The whole file is read and checked first; malformed XML, a file cut
    // short or one beyond the size limit raise and change nothing. The items are replaced in
    // one undo step. With `overTitle` a non-empty title of the file becomes the template's name.
    static int LoadTemplateFromFile(TSFRowItem* fybMb, const QString& fileName, bool overTitle);

    // The largest template file LoadTemplateFromFile reads, in bytes.
    static int64_t MaxTemplateFileSize();
    static void SetMaxTemplateFileSize(int64_t bytes);

    // ---- binding helpers (public for the relinking and the tests)
    // Binds a division's fee table and, in bill mode, those of its child divisions and bills;
    // otherwise, when the division is charged by bill item, those of its direct norms and
    // analysed resources. Raises for a row that is not a division.
    void ApplyMbToFb(TSFRowItem* fb, TSFRowItem* mb);
    // The divisions below `gcRow` whose own fee table names the template, in tree order.
    std::vector<TSFRowItem*> DivisionsOf(TSFRowItem* gcRow, TSFRowItem* mb);
    // Rewrites the scope of every template of the settings but "-" and "default" to the ids
    // of the divisions that use it.
    void RecomputeScopes(TSFRowItem* settings);

    // Holds the project's business state bsBizRun while it lives.
    class TBizRun {
    public:
        explicit TBizRun(TFileDataHandler* fileData);
        ~TBizRun();
        TBizRun(const TBizRun&) = delete;
        TBizRun& operator=(const TBizRun&) = delete;

    private:
        TFileDataHandler* FFileData;
    };

private:
    TSFRowItem* SettingsOwner(TSFRowItem* settings) const;
    TSFRowItem* TemplateWithScopeOf(TSFRowItem* settings, const QString& scope);
    void ApplyCode(TFybSetParams& params, TSFRowItem* mb, const QString& code, bool onlySmFw);
    int ChargingModeOf(TSFRowItem* row);
};

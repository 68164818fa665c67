// The pricing project's rules: precision, quantities per bill, row predicates, business states
// and activations, and the changed-field bookkeeping around posts.
#include "uFileDatahandle.h"

#include "uFloatRound.h"

using file_schema::ClassId;

// ---- precision

double TFileDataHandler::PrecIf(bool applies, int decimals, double value)
{
    // The rounding methods below pass through here with their own condition and number of
    // decimals. When the condition is false the value comes back untouched.
    return applies ? FloatRound(uint16_t(decimals), value) : value;
}

// This method and those down to ValuePrecAsMidValue round only when PrecControl() is on and full
// precision is off; they differ just in decimals. Here 12.3464 becomes 12.35, while
// ValuePrecAsDeSl makes it 12.346.
double TFileDataHandler::ValuePrecAsDeJg(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 2, value);
}

double TFileDataHandler::ValuePrecAsDeSl(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 3, value);
}

double TFileDataHandler::ValuePrecAsGljJg(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 3, value);
}

double TFileDataHandler::ValuePrecAsGljSl(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 4, value);
}

double TFileDataHandler::ValuePrecAsFxGljSl(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 4, value);
}

double TFileDataHandler::ValuePrecAsMidValue(double value)
{
    return PrecIf(!FullPrecision() && PrecControl(), 4, value);
}

// From here to ValuePrecAsQdRCJMidValue the switch is IsCalcMode1() instead of PrecControl(). The
// bool argument has no effect.
double TFileDataHandler::ValuePrecAsFbCalc(double value, bool)
{
    return PrecIf(!FullPrecision() && IsCalcMode1(), 2, value);
}

double TFileDataHandler::ValuePrecAsQdMidValue(double value)
{
    return PrecIf(!FullPrecision() && IsCalcMode1(), 7, value);
}

double TFileDataHandler::ValuePrecAsQdRCJMidValue(double value)
{
    return PrecIf(!FullPrecision() && IsCalcMode1(), 2, value);
}

// The Ztb_ methods depend on neither PrecControl() nor the calculation mode; full precision alone
// turns them off.
double TFileDataHandler::Ztb_FormatFl(double value)
{
    return PrecIf(!FullPrecision(), 2, value);
}

double TFileDataHandler::Ztb_FormatGlOrQtHyZbClSl(double value)
{
    return PrecIf(!FullPrecision(), 2, value);
}

double TFileDataHandler::Ztb_FormatGlQdSl(double value)
{
    return PrecIf(!FullPrecision(), 2, value);
}

// With ignoreFullPrec the price is rounded to two decimals even in a full-precision project.
double TFileDataHandler::Ztb_FormatJg(double value, bool ignoreFullPrec)
{
    return PrecIf(!FullPrecision() || ignoreFullPrec, 2, value);
}

double TFileDataHandler::Ztb_FormatSl(double value)
{
    return PrecIf(!FullPrecision(), 3, value);
}

// ---- quantities per bill

double TFileDataHandler::GetDwSlOfGljAtQd(double qdSl, double gljSl)
{
    // A bill quantity that would round to zero counts as 1, not just an exact zero: 0.0004 rounds
    // to 0.000 and the division is by 1. In full precision nothing is rounded, so only an exact
    // zero is replaced.
    if (qdSl == 0 || Ztb_FormatSl(qdSl) == 0)
        qdSl = 1;
    return Ztb_FormatSl(gljSl / qdSl);
}

// Rebuilds the total from the rounded quantity per unit, so it can differ from the input. With
// qdSl 3 and gljSl 10 the unit quantity is 3.333 and the result 9.999, which agrees with the
// figures shown per unit.
double TFileDataHandler::GetGljSlAtQd(double qdSl, double gljSl)
{
    if (qdSl == 0)
        qdSl = 1;
    return Ztb_FormatSl(Ztb_FormatSl(qdSl) * GetDwSlOfGljAtQd(qdSl, gljSl));
}

// IsGlQdFile and IsQtHy projects use two decimals, both for the result and for the zero test: 10
// over 3 gives 3.33, and a bill quantity of 0.004 counts as 1. Other projects share the
// three-decimal rule of GetDwSlOfGljAtQd.
double TFileDataHandler::GetDwSlOfZbGljAtQd(double qdSl, double gljSl)
{
    if (!IsGlQdFile() && !IsQtHy())
        return GetDwSlOfGljAtQd(qdSl, gljSl);
    if (qdSl == 0 || Ztb_FormatGlOrQtHyZbClSl(qdSl) == 0)
        qdSl = 1;
    return Ztb_FormatGlOrQtHyZbClSl(gljSl / qdSl);
}

double TFileDataHandler::GetZbGljSlAtQd(double qdSl, double gljSl)
{
    if (qdSl == 0)
        qdSl = 1;
    // The unit quantity keeps three decimals in every project; only the product is rounded
    // differently. For qdSl 3 and gljSl 10 the product is 9.999, which becomes 10.00 in the
    // two-decimal projects and stays 9.999 in the others.
    const double dwSl = Ztb_FormatSl(GetDwSlOfGljAtQd(qdSl, gljSl));
    if (IsGlQdFile() || IsQtHy())
        return Ztb_FormatGlOrQtHyZbClSl(Ztb_FormatGlOrQtHyZbClSl(qdSl) * dwSl);
    return Ztb_FormatSl(Ztb_FormatSl(qdSl) * dwSl);
}

double TFileDataHandler::FormatQdSl(double sl)
{
    return PrecIf(IsGlQdFile() && !FullPrecision() && !IsCalcMode1(), 2, sl);
}

// ---- row predicates

bool TFileDataHandler::PriceLocked(TSFRowItem*)
{
    return false;
}

bool TFileDataHandler::HasRemoved(TSFRowItem*)
{
    return false;
}

bool TFileDataHandler::IsHtRow(TSFRowItem*)
{
    return false;
}

bool TFileDataHandler::IsZbCl(TSFRowItem* row)
{
    // Summary rows ask this row by row in a recalculation: their field is not looked up by name.
    TSFRowField* field = !row                        ? nullptr
        : row->SFClassDef() == Class(ClassId::GljHz) ? Fields().GljHz.GljMark
                                                     : row->GetFieldByName(QStringLiteral("GljMark"));
    // Only the lowest bit of GljMark counts: 5 answers true and 4 answers false. A row without the
    // field answers false.
    return field && (row->GetPropAsInt64(field) & 1) != 0;
}

// Tests the outermost section in the unbroken chain above the row. A bill under section "101" that
// itself lies under section "100" answers true.
bool TFileDataHandler::IsD100ZFb(TSFRowItem* row)
{
    if (!row)
        return false;
    TSFClass* fb = Class(ClassId::Fb);
    // A bill is not a section, so the walk has to start at its parent or the loop would stop at
    // once.
    if (row->SFClassDef() == Class(ClassId::Qd))
        row = row->SFParent();
    TSFRowItem* outer = nullptr;
    for (TSFRowItem* node = row; node && node->SFClassDef() == fb; node = node->SFParent())
        outer = node;
    return outer && outer->GetPropAsString(Fields().Fb.FbBh) == QStringLiteral("100");
}

bool TFileDataHandler::IsGlZzRow(TSFRowItem* row)
{
    if (!row || !IsGlQdFile())
        return false;
    TSFRowField* field = row->GetFieldByName(QStringLiteral("GcLx"));
    return field && row->GetPropAsString(field) == QStringLiteral("总则");
}

// Answers fqkNone for anything but a bill of chapter 100 in an IsGlQdFile project. Once past that
// test a bill always gets a kind, with fqkQtFy for codes that match none of the fixed ones.
TGlFyQdKind TFileDataHandler::IsFyQd(TSFRowItem* qd)
{
    if (!qd || qd->SFClassDef() != Class(ClassId::Qd) || !IsGlQdFile() || !IsD100ZFb(qd))
        return fqkNone;
    const file_schema::TFields& fs = Fields();
    QString code = qd->GetPropAsString(fs.Qd.Bh);
    // A code starting with "-" is a short form and must be completed before the comparison. The
    // original code is used if it is present and different; otherwise a section number is put in
    // front.
    if (code.startsWith(u'-')) {
        const QString orig = qd->GetPropAsString(fs.Qd.OrigBh);
        if (!orig.isEmpty() && orig != code) {
            code = orig;
        } else {
            for (TSFRowItem* node = qd->SFParent(); node && node->SFClassDef() == Class(ClassId::Fb);
                 node = node->SFParent()) {
                const QString fbBh = node->GetPropAsString(fs.Fb.FbBh);
                // Section numbers that are short forms themselves are skipped, not joined in. A
                // bill "-a" under section "101-1" becomes "101-1-a" and is classed as fqkYqx.
                if (!fbBh.startsWith(u'-')) {
                    code = fbBh + code;
                    break;
                }
            }
        }
    }
    if (code.isEmpty())
        return fqkQtFy;
    if (code == QStringLiteral("101-1-a"))
        return fqkYqx;
    if (code == QStringLiteral("101-1-b"))
        return fqkSzx;
    if (code == QStringLiteral("102-3"))
        return fqkAqScf;
    return fqkQtFy;
}

bool TFileDataHandler::PrecFxGljAsDe(TSFRowItem* fxGlj)
{
    if (!fxGlj || !IsCalcMode1())
        return false;
    TSFRowItem* parent = fxGlj->SFParent();
    return parent && (parent->SFClassDef() == Class(ClassId::Fb) || parent->SFClassDef() == Class(ClassId::Qd));
}

// Refused in just one combination: a fwkTb project that is a public Ztb and not IsQtHy.
bool TFileDataHandler::SupportUpdateGcFyMb(TSFRowItem*)
{
    return !(WorkKind() == fwkTb && IsPublicZtb() && !IsQtHy());
}

// ---- business notifications, states and activations

bool TFileDataHandler::BizCanExec(int id, TSFRowItem* row)
{
    // Allowed unless a listener objects. The listener receives the flag by reference and clears it
    // to refuse.
    bool allow = true;
    if (OnBizChanging)
        OnBizChanging(*this, id, row, allow);
    return allow;
}

void TFileDataHandler::BizChanged(int id)
{
    if (OnBizChanged)
        OnBizChanged(*this, id);
}

// States nest by counting. The flag enters FBizStates on the first begin only, so inner begins of
// the same state change nothing but the count.
void TFileDataHandler::BeginBizState(TBizState state, TSFRowItem*)
{
    if (FBizStateCount[size_t(state)]++ == 0)
        FBizStates.Include(state);
}

void TFileDataHandler::EndBizState(TBizState state, TSFRowItem*)
{
    int& count = FBizStateCount[size_t(state)];
    // The flag is removed only when the count goes from 1 to 0: after two begins and one end the
    // state still holds.
    if (count-- == 1)
        FBizStates.Exclude(state);
}

void TFileDataHandler::CancelState(TBizState state, TSFRowItem*)
{
    --FBizStateCount[size_t(state)];
}

// An id beyond the list was never activated and reads as false, without growing the list.
bool TFileDataHandler::BizActivated(int id) const
{
    return id >= 0 && size_t(id) < FBizActivateds.size() && FBizActivateds[size_t(id)] > 0;
}

// Activation is counted, so two calls with true need two with false before BizActivated turns
// false. Negative ids are ignored.
void TFileDataHandler::SetBizActivated(int id, bool value)
{
    if (id < 0)
        return;
    if (size_t(id) >= FBizActivateds.size())
        FBizActivateds.resize(size_t(id) + 20, 0);
    FBizActivateds[size_t(id)] += value ? 1 : -1;
}

// Gives a name its id on first use, so even a query through BizActivatedOf registers it. The
// numbers depend on the order in which names are first used and should not be stored outside the
// session.
int TFileDataHandler::BizIdOf(const QString& name)
{
    int index = FBizKeys.indexOf(name);
    if (index < 0) {
        FBizKeys.append(name);
        index = int(FBizKeys.size()) - 1;
    }
    // The offset keeps the named ids clear of 0 to 13: the first name gets 14, the second 15.
    return index + 14;
}

bool TFileDataHandler::BizActivatedOf(const QString& name)
{
    return BizActivated(BizIdOf(name));
}

void TFileDataHandler::SetBizActivatedOf(const QString& name, bool value)
{
    SetBizActivated(BizIdOf(name), value);
}

void TFileDataHandler::SetInputPostRow(TSFRowItem* row)
{
    FInputPostRow = row;
    // The listener is called on every assignment, even when the row is the same or null.
    if (OnInputPostRowChanged)
        OnInputPostRowChanged(*this);
}

void TFileDataHandler::AfterLoadDataBlock(TSFRowItem* parent)
{
    FDataEditorList->DataBlockLoaded(parent);
}

void TFileDataHandler::SaveGljToUserDB(const QString& groupName, TSFRowItem* gljRow)
{
    // Without the service or a saver nothing is stored and the caller is not told.
    if (std::shared_ptr<IUserDataSaver> saver = FSysService ? FSysService->GetUserDataSaver() : nullptr)
        saver->SaveGlj(*this, groupName, gljRow);
}

void TFileDataHandler::SaveDeToUserDB(const QString& groupName, TSFRowItem* deRow)
{
    if (std::shared_ptr<IUserDataSaver> saver = FSysService ? FSysService->GetUserDataSaver() : nullptr)
        saver->SaveDe(*this, groupName, deRow);
}

// ---- the changed-field stack

void TFileDataHandler::BeforeRowPost(TSFRowItem* row)
{
    // Must agree with the early exits of AfterRowPost. A post that records nothing here must take
    // nothing off the stack there, or an outer post would lose its record.
    if (FBizUpdating || sdFile().Calculating())
        return;
    TFieldChangedData data;
    // The changed-field marks are copied before the post, so that AfterRowPost can still report
    // them afterwards.
    data.Count = row->GetFieldChangedRawData(data.Items.data(), uint16_t(TFieldChangedData::MaxItems));
    data.Row = row;
    // Pushed before the event runs, so that IsFieldPostting can answer inside BeforePost. It is a
    // stack because an event may post another row before this post ends.
    FChangedDatas.push_back(data);
    FPostEvents->BeforePost(row);
}

// Closes what BeforeRowPost opened: takes the top record, reports it to OnBizFieldsChanged, then
// runs the AfterPost event.
void TFileDataHandler::AfterRowPost(TSFRowItem* row)
{
    if (FBizUpdating)
        return;
    // Posts during a calculation have no record, so they go to the calculation events and leave
    // the stack alone.
    if (sdFile().Calculating()) {
        FPostCalcEvents->AfterCalcPost(row);
        return;
    }
    if (FChangedDatas.empty())
        return;
    // Copied, not referenced, because pop_back destroys the element.
    const TFieldChangedData data = FChangedDatas.back();
    FChangedDatas.pop_back();
    // While the listener runs, the posts it makes are neither recorded nor reported, which stops a
    // change from triggering itself again.
    FBizUpdating = true;
    try {
        if (OnBizFieldsChanged && data.Row && row->SFClassDef() == data.Row->SFClassDef())
            OnBizFieldsChanged(*this, row, data);
    } catch (...) {
        // Without this reset an exception from the listener would leave the bookkeeping switched
        // off for all later posts.
        FBizUpdating = false;
        throw;
    }
    FBizUpdating = false;
    // Runs after the flag is cleared, so rows posted by this event are recorded like any others.
    FPostEvents->AfterPost(row);
}

bool TFileDataHandler::IsFieldChanged(const TSFRowField* field, const TFieldChangedData& data)
{
    // An edit index has meaning only within its own table class. A field of another class could
    // share the index and give a false match.
    if (!field || !data.Row || field->DefClass() != data.Row->ClassDef())
        return false;
    const int index = field->EditIndex();
    return index >= 0 && index < data.Count && data.Items[size_t(index)] != 0;
}

bool TFileDataHandler::IsEditFlagSet(int pos, const TFieldChangedData& data)
{
    // Takes a raw position instead of a field, so the caller must know which class the record is
    // for. Positions outside 0 to 243 answer false.
    return pos >= 0 && pos <= 243 && data.Row && data.Items[size_t(pos)] != 0;
}

bool TFileDataHandler::IsFieldPostting(const std::vector<TSFRowField*>& fields) const
{
    if (FChangedDatas.empty())
        return false;
    // Only the innermost post is consulted. The record is already off the stack when
    // OnBizFieldsChanged and AfterPost run, so there the answer concerns an enclosing post, or is
    // false if there is none.
    const TFieldChangedData& top = FChangedDatas.back();
    for (const TSFRowField* field : fields)
        if (IsFieldChanged(field, top))
            return true;
    return false;
}

void TFileDataHandler::OnFinishUndoRedo(void* extData)
{
    // The pointer carries a small number, not an address, and must never be dereferenced. Values
    // other than 1 and 2, null included, start no calculation.
    const intptr_t value = reinterpret_cast<intptr_t>(extData);
    if ((value == 1 || value == 2) && FQtGc)
        sdFile().Tasks().DispatchCalc(FQtGc, uint16_t(value), ctcDefault);
}

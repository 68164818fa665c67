// Column definitions: binding to the dataset's classes, layout widths, the collection and
// the shown columns.
#include "uSGridColDefs.h"

#include "uSGrid.h"

#include <algorithm>

namespace grid {

namespace {

QFont DefaultColFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    return font;
}

// Applied by BindToDataSet to the field part of an entry only, so a longer name is looked up by
// its first 20 characters, while a class name keeps its full length.
constexpr int kMaxFieldNameLength = 20;

} // namespace

// ---- TSColDef

TSColDef::TSColDef(TSColDefs* owner, int id)
    : Font(DefaultColFont())
    , GroupFont(DefaultColFont())
    , FOwner(owner)
    , FId(id)
{
}

TSColDef::~TSColDef() = default;

// Hands the change to the collection, which either holds it back during an update or passes it to
// the grid. A definition without a collection changes silently.
void TSColDef::Changed()
{
    if (FOwner)
        FOwner->Changed();
}

void TSColDef::SetCaption(const QString& value)
{
    FCaption = value;
    Changed();
}

void TSColDef::SetBindFields(const QStringList& value)
{
    FBindFields = value;
    if (FOwner && FOwner->Owner() && FOwner->Owner()->DataSet())
        BindToDataSet(FOwner->Owner()->DataSet());
    Changed();
}

// Clamps to what the 16-bit FWidth can hold, then parses the layout again because its zero cells
// share out whatever width is left. The grid is not told; SetWidth adds that step.
void TSColDef::SetWidthQuiet(int value)
{
    FWidth = uint16_t(std::clamp(value, 0, 65535));
    ParseLayout();
}

void TSColDef::SetWidth(int value)
{
    SetWidthQuiet(value);
    // Without a bound dataset the new width is only stored, and no notification goes out.
    if (FOwner && FOwner->Owner() && FOwner->Owner()->DataSet())
        Changed();
}

void TSColDef::SetVisible(bool value)
{
    FVisible = value;
    if (FOwner && FOwner->Owner() && FOwner->Owner()->DataSet())
        Changed();
}

void TSColDef::SetTabStop(bool value)
{
    FTabStop = value;
    if (!FOwner || !FOwner->Owner())
        return;
    TSGrid* grid = FOwner->Owner();
    // Two index steps: this definition's place in the collection, then the grid column showing it.
    // A definition that is not shown gives -1 and only keeps the flag.
    const int col = grid->Columns().IndexOfColDef(FOwner->IndexOf(this));
    if (col >= 0 && col < grid->ColCount())
        grid->SetTabStops(col, value);
}

void TSColDef::SetLayout(const QString& value)
{
    FLayout = value;
    ParseLayout();
}

void TSColDef::SetGroupCaption(const QString& value)
{
    FGroupCaption = value;
    Changed();
}

void TSColDef::SetGrouped(bool value)
{
    FGrouped = value;
    Changed();
}

// Turns the layout text into cell widths, with ';' between lines and ',' between cells. A blank
// layout leaves no lines; an empty, non-numeric or out-of-range cell throws.
void TSColDef::ParseLayout()
{
    FLayoutData.clear();
    if (FLayout.trimmed().isEmpty())
        return;
    for (const QString& line : FLayout.split(u';')) {
        std::vector<uint16_t> cells;
        int fixed = 0, zeros = 0;
        for (const QString& cell : line.split(u',')) {
            bool ok = false;
            const int width = cell.trimmed().toInt(&ok);
            if (!ok || width < 0 || width > 65535)
                throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(cell.trimmed()));
            cells.push_back(uint16_t(width));
            fixed += width;
            zeros += width == 0;
        }
        // Zero cells split what the fixed ones leave. With FWidth 101 and "30,0,0", rest is 71 and
        // share is 35, giving 30, 35 and 36. If the fixed cells already exceed FWidth, rest is 0
        // and the zero cells stay 0.
        if (zeros > 0) {
            const int rest = std::max(0, int(FWidth) - fixed);
            const int share = rest / zeros;
            int lastZero = -1;
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i] == 0) {
                    cells[i] = uint16_t(share);
                    lastZero = int(i);
                }
            // The last zero cell also takes the division's remainder, so the line adds up to
            // FWidth exactly.
            cells[size_t(lastZero)] = uint16_t(share + rest % zeros);
        }
        FLayoutData.push_back(std::move(cells));
    }
}

// Resolves each bind line to its fields. An entry is either "Class.Field" or a bare field name,
// and an unknown class or field throws instead of being skipped.
bool TSColDef::BindToDataSet(ISDataSet* dataSet)
{
    FFieldsInfos.clear();
    TIntf<ISClassList> classes = dataSet->GetClasses();
    for (const QString& line : FBindFields) {
        std::vector<TIntf<ISRowField>> fields;
        for (const QString& rawEntry : line.split(u',', Qt::SkipEmptyParts)) {
            const QString entry = rawEntry.trimmed();
            const int dot = entry.indexOf(u'.');
            const QString className = dot >= 0 ? entry.left(dot) : QString();
            const QString fieldName = (dot >= 0 ? entry.mid(dot + 1) : entry).left(kMaxFieldNameLength);
            auto lookUp = [&](const TIntf<ISClass>& cls, const QString& clsName) {
                const int f = cls->IndexOfFieldName(fieldName);
                if (f < 0)
                    throw Exception(QStringLiteral("UnKnown FieldName: %1.%2").arg(clsName, fieldName));
                fields.push_back(cls->GetFields(f));
            };
            if (!className.isEmpty()) {
                const int c = classes->IndexOfName(className);
                if (c < 0)
                    throw Exception(QStringLiteral("UnKnown ClassName: %1").arg(className));
                lookUp(classes->GetItems(c), className);
            } else {
                // A bare name is looked up in every class of the dataset, so one class lacking the
                // field is enough to throw.
                for (int c = 0; c < classes->GetCount(); ++c)
                    lookUp(classes->GetItems(c), className);
            }
        }
        // Pushed even when the line held no entries, which keeps FFieldsInfos index for index with
        // FBindFields.
        FFieldsInfos.push_back(std::move(fields));
    }
    ParseLayout();
    return true;
}

// Picks, among the fields bound by line `index`, the first that belongs to `cls`. Null means a bad
// index, a null class or a class with no field on that line.
TIntf<ISRowField> TSColDef::GetFieldDefByClass(int index, ISClass* cls) const
{
    if (index < 0 || index >= int(FFieldsInfos.size()) || !cls)
        return nullptr;
    for (const TIntf<ISRowField>& field : FFieldsInfos[size_t(index)])
        if (field && field->GetSClass().Get() == cls)
            return field;
    return nullptr;
}

void TSColDef::Assign(const TSColDef& source)
{
    FCaption = source.FCaption;
    SetWidth(source.FWidth);
    FBindFields = source.FBindFields;
    FVisible = source.FVisible;
    FTabStop = source.FTabStop;
    FLayout = source.FLayout;
    Changed();
}

// ---- TSColDefs

TSColDefs::~TSColDefs()
{
    // Cleared first so that Changed finds no grid to call while the items are destroyed.
    FOwner = nullptr;
    FItems.clear();
}

TSColDef* TSColDefs::Add()
{
    // The new Id is one above the highest in use: Ids 1 and 4 give 5, an empty collection gives 1.
    // Deleting the highest one makes its Id available again.
    int id = 0;
    for (const auto& item : FItems)
        id = std::max(id, item->Id());
    FItems.push_back(std::make_unique<TSColDef>(this, id + 1));
    Changed();
    return FItems.back().get();
}

void TSColDefs::Delete(int index)
{
    // The index is not checked here; it must lie within 0 to Count() - 1.
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TSColDefs::Clear()
{
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

void TSColDefs::Move(int from, int to)
{
    if (from == to)
        return;
    auto item = std::move(FItems.at(size_t(from)));
    FItems.erase(FItems.begin() + from);
    // `to` is the final position, counted after the removal. Of A, B, C, D, Move(0, 2) gives B, C,
    // A, D, and a `to` past the end is clamped to append.
    FItems.insert(FItems.begin() + std::clamp(to, 0, Count()), std::move(item));
    Changed();
}

int TSColDefs::IndexOf(const TSColDef* def) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == def)
            return i;
    return -1;
}

// Compares whole entries, ignoring case and outer blanks, so "Field" does not match an entry
// written "Class.Field".
int TSColDefs::IndexOfBindFields(const QString& bindF) const
{
    for (int i = 0; i < Count(); ++i)
        for (const QString& line : FItems[size_t(i)]->BindFields())
            for (const QString& entry : line.split(u','))
                if (entry.trimmed().compare(bindF.trimmed(), Qt::CaseInsensitive) == 0)
                    return i;
    return -1;
}

int TSColDefs::IndexOfColDefId(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->Id() == id)
            return i;
    return -1;
}

void TSColDefs::Assign(const TSColDefs& source)
{
    // Each copied definition reports its changes to this collection, so the update bracket folds
    // them into one notification. The copies keep their source Ids.
    BeginUpdate();
    FItems.clear();
    for (const auto& item : source.FItems) {
        auto copy = std::make_unique<TSColDef>(this, item->Id());
        copy->Assign(*item);
        FItems.push_back(std::move(copy));
    }
    // Set explicitly because an empty source copies nothing that would mark a change, yet the
    // items were cleared.
    FPending = true;
    EndUpdate();
}

void TSColDefs::EndUpdate()
{
    // Only the outermost EndUpdate of a nested set notifies, and only if something changed
    // meanwhile.
    if (--FUpdateCount == 0 && FPending)
        Changed();
}

void TSColDefs::Changed()
{
    if (FUpdateCount > 0) {
        FPending = true;
        return;
    }
    FPending = false;
    if (FOwner)
        FOwner->ColDefsChanged();
}

// ---- TSColumns

int TSColumns::IndexOfColDef(int colDef) const
{
    for (int i = 0; i < Count(); ++i)
        if (FDefCols[size_t(i)] == colDef)
            return i;
    return -1;
}

QString TSColumns::DisplayName(int index) const
{
    if (!FOwner || !FOwner->DataSet())
        return {};
    const int def = DefCol(index);
    const TSColDefs& defs = FOwner->ColDefs();
    // The shown column may refer to a definition index that no longer exists. Definition 2
    // captioned "Price" reads "(2-Price)", while an out-of-range 7 reads "(7-***Invalid Index)".
    if (def >= 0 && def < defs.Count())
        return QStringLiteral("(%1-%2)").arg(def).arg(defs.Items(def)->Caption());
    return QStringLiteral("(%1-***Invalid Index)").arg(def);
}

} // namespace grid

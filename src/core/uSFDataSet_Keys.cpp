// The key dictionary of the file-backed database (see uSFDataSet_Keys.h).
#include "uSFDataSet_Keys.h"

#include "uSFDataSet_Row.h"
#include "uSimpleHash.h"

QString CanonicalKey(const QString& key)
{
    // A key that fits is its own canonical form: shared, not copied.
    const QStringView canonical = ObjNameKey(key);
    return canonical.size() == key.size() ? key : canonical.toString();
}

bool KeyFitsCanonical(const QString& key)
{
    return ObjNameKey(key).size() == key.size();
}

TNamedObjDict::TEntry* TNamedObjDict::Find(const QString& key)
{
    auto it = FEntries.find(CanonicalKey(key));
    return it == FEntries.end() ? nullptr : &it->second;
}

const TNamedObjDict::TEntry* TNamedObjDict::Find(const QString& key) const
{
    auto it = FEntries.find(CanonicalKey(key));
    return it == FEntries.end() ? nullptr : &it->second;
}

bool TNamedObjDict::HasRefs(const TEntry& entry)
{
    for (const auto& [id, group] : entry.Refs)
        if (!group.empty())
            return true;
    return false;
}

bool TNamedObjDict::HasKey(const QString& key) const
{
    return !key.isEmpty() && Find(key);
}

TSFRowItem* TNamedObjDict::FindRow(const QString& key) const
{
    const TEntry* entry = key.isEmpty() ? nullptr : Find(key);
    return entry ? entry->Row : nullptr;
}

QString TNamedObjDict::KeyOf(const TSFRowItem* row) const
{
    auto it = FRowKeys.find(row);
    return it == FRowKeys.end() ? QString() : it->second;
}

bool TNamedObjDict::SetRowKey(TSFRowItem* row, const QString& key)
{
    const QString canonical = CanonicalKey(key);
    auto held = FRowKeys.find(row);
    if (held != FRowKeys.end() ? held->second == canonical : canonical.isEmpty())
        return false;
    if (held != FRowKeys.end())
        ReleaseRowKey(row);
    if (canonical.isEmpty())
        return false;
    TEntry& entry = FEntries[canonical];
    entry.Row = row;
    FRowKeys.emplace(row, canonical);
    return HasRefs(entry);
}

void TNamedObjDict::ReleaseRowKey(TSFRowItem* row)
{
    auto it = FRowKeys.find(row);
    if (it == FRowKeys.end())
        return;
    auto entry = FEntries.find(it->second);
    FRowKeys.erase(it);
    if (entry == FEntries.end() || entry->second.Row != row)
        return;
    if (HasRefs(entry->second))
        entry->second.Row = nullptr;
    else
        FEntries.erase(entry);
}

bool TNamedObjDict::AddReference(
    const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem** keyRow)
{
    const QString canonical = CanonicalKey(key);
    if (canonical.isEmpty() || !referrer)
        return false;
    TEntry& entry = FEntries[canonical];
    entry.Refs[independorId][referrer->Id64()] = referrer;
    if (keyRow)
        *keyRow = entry.Row;
    return true;
}

bool TNamedObjDict::RemoveReference(
    const QString& key, int32_t independorId, TSFRowItem* referrer, TSFRowItem*& noReferRow)
{
    noReferRow = nullptr;
    auto entry = FEntries.find(CanonicalKey(key));
    if (entry == FEntries.end())
        return false;
    auto group = entry->second.Refs.find(independorId);
    if (group == entry->second.Refs.end() || group->second.erase(referrer->Id64()) == 0)
        return false;
    if (group->second.empty())
        entry->second.Refs.erase(group);
    if (HasRefs(entry->second))
        return true;
    if (!entry->second.Row)
        FEntries.erase(entry);
    else
        noReferRow = entry->second.Row;
    return true;
}

int TNamedObjDict::GetReferCount(const QString& key) const
{
    const TEntry* entry = key.isEmpty() ? nullptr : Find(key);
    int count = 0;
    if (entry)
        for (const auto& [id, group] : entry->Refs)
            count += int(group.size());
    return count;
}

std::vector<TSFRowItem*> TNamedObjDict::GetReferList(const QString& key) const
{
    std::vector<TSFRowItem*> list;
    if (const TEntry* entry = key.isEmpty() ? nullptr : Find(key))
        for (const auto& [id, group] : entry->Refs)
            for (const auto& [id64, row] : group)
                list.push_back(row);
    return list;
}

void TNamedObjDict::ClearReferences()
{
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        it->second.Refs.clear();
        it = it->second.Row ? std::next(it) : FEntries.erase(it);
    }
}

void TNamedObjDict::Clear()
{
    FEntries.clear();
    FRowKeys.clear();
}

const TNamedObjDict::TRefGroups* TNamedObjDict::Groups(const QString& key) const
{
    const TEntry* entry = Find(key);
    return entry && !entry->Refs.empty() ? &entry->Refs : nullptr;
}

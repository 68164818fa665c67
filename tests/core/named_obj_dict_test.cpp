// The key dictionary against a plain model: keys borne and released, referrers added and
// removed in and out of order, enough of them to grow the index and to make probe chains that
// deletions must keep whole, and large referrer groups.
#include "sf_test_helpers.h"

#include <map>
#include <random>

namespace named_obj_dict_test {

struct TModelKey {
    TSFRowItem* Row = nullptr;
    std::map<std::pair<int32_t, int64_t>, TSFRowItem*> Refs;
};

class NamedObjDict : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSFRowItem* root = Db.Open();
        for (int i = 0; i < 300; ++i)
            Rows.push_back(Db.AddItem(root, QStringLiteral("I%1").arg(i), 0, i));
    }

    TNamedObjDict& Dict() { return Db.Ds.NamedObjs(); }

    // Every key of the model is held with its row and its referrers in order; nothing else is.
    void ExpectMatchesModel(const std::map<QString, TModelKey>& model)
    {
        ASSERT_EQ(Dict().Count(), int(model.size()));
        for (const auto& [key, entry] : model) {
            EXPECT_TRUE(Dict().HasKey(key)) << key.toStdString();
            EXPECT_EQ(Dict().FindRow(key), entry.Row) << key.toStdString();
            std::vector<TSFRowItem*> refs;
            for (const auto& [at, row] : entry.Refs)
                refs.push_back(row);
            EXPECT_EQ(Dict().GetReferList(key), refs) << key.toStdString();
            EXPECT_EQ(Dict().GetReferCount(key), int(refs.size()));
            if (entry.Row) {
                EXPECT_EQ(Dict().KeyOf(entry.Row), key);
            }
        }
    }

    TSFTestDb Db;
    std::vector<TSFRowItem*> Rows;
};

TEST_F(NamedObjDict, KeysAndReferrersInAndOutMatchAPlainModel)
{
    std::map<QString, TModelKey> model;
    std::map<TSFRowItem*, QString> borne;
    std::mt19937 random(7);
    auto keyOf = [](int n) { return QStringLiteral("K%1").arg(n); };
    // 3,000 keys over 20,000 steps: the index grows several times, and the erases of keys
    // without row or referrers cut into its probe chains.
    for (int step = 0; step < 20000; ++step) {
        const QString key = keyOf(int(random() % 3000));
        TSFRowItem* row = Rows[random() % Rows.size()];
        const int32_t group = int32_t(random() % 3) - 1;
        switch (random() % 4) {
        case 0: { // a row takes the key when no other row bears it
            TModelKey* entry = model.count(key) ? &model[key] : nullptr;
            if (entry && entry->Row && entry->Row != row)
                break;
            if (auto held = borne.find(row); held != borne.end() && held->second != key) {
                TModelKey& old = model[held->second];
                old.Row = nullptr;
                if (old.Refs.empty())
                    model.erase(held->second);
                borne.erase(held);
            }
            const bool referred = model.count(key) && !model[key].Refs.empty();
            EXPECT_EQ(Dict().SetRowKey(row, key), referred && model[key].Row != row);
            model[key].Row = row;
            borne[row] = key;
            break;
        }
        case 1: { // the row bearing a key lets it go
            auto held = borne.find(row);
            Dict().ReleaseRowKey(row);
            if (held == borne.end())
                break;
            TModelKey& entry = model[held->second];
            entry.Row = nullptr;
            if (entry.Refs.empty())
                model.erase(held->second);
            borne.erase(held);
            break;
        }
        default:
            if (random() % 2) {
                EXPECT_TRUE(Dict().AddReference(key, group, row));
                model[key].Refs[{group, row->Id64()}] = row;
            } else {
                TSFRowItem* noReferRow = nullptr;
                const bool listed = model.count(key) && model[key].Refs.erase({group, row->Id64()}) > 0;
                EXPECT_EQ(Dict().RemoveReference(key, group, row, noReferRow), listed);
                if (listed && model[key].Refs.empty()) {
                    EXPECT_EQ(noReferRow, model[key].Row);
                    if (!model[key].Row)
                        model.erase(key);
                }
            }
        }
        if (step % 5000 == 4999)
            ExpectMatchesModel(model);
    }
    ExpectMatchesModel(model);
    Dict().ClearReferences();
    for (auto it = model.begin(); it != model.end();) {
        it->second.Refs.clear();
        it = it->second.Row ? std::next(it) : model.erase(it);
    }
    ExpectMatchesModel(model);
}

TEST_F(NamedObjDict, LargeGroupsKeepTheirOrderWhileRowsComeAndGo)
{
    // 300 referrers of one group (past the size at which a group turns into a tree), added
    // from the last Id64 down, with two small groups around it.
    const QString key = QStringLiteral("LABOUR");
    for (auto it = Rows.rbegin(); it != Rows.rend(); ++it)
        Dict().AddReference(key, 5, *it);
    Dict().AddReference(key, 9, Rows[0]);
    Dict().AddReference(key, 1, Rows[1]);
    std::vector<TSFRowItem*> expected {Rows[1]};
    expected.insert(expected.end(), Rows.begin(), Rows.end());
    expected.push_back(Rows[0]);
    EXPECT_EQ(Dict().GetReferList(key), expected);
    TSFRowItem* noReferRow = nullptr;
    for (size_t i = 0; i < Rows.size(); i += 2)
        EXPECT_TRUE(Dict().RemoveReference(key, 5, Rows[i], noReferRow));
    EXPECT_FALSE(Dict().RemoveReference(key, 5, Rows[0], noReferRow));
    EXPECT_EQ(Dict().GetReferCount(key), 2 + int(Rows.size()) / 2);
    EXPECT_EQ(Dict().GetReferList(key)[1], Rows[1]);
    EXPECT_EQ(Dict().GetReferList(key)[2], Rows[3]);
    EXPECT_EQ(Dict().GetReferList(key).back(), Rows[0]);
}

TEST_F(NamedObjDict, AClearedDictionaryLeavesNoRowWithAKey)
{
    Dict().SetRowKey(Rows[0], QStringLiteral("A"));
    Dict().SetRowKey(Rows[1], QStringLiteral("B"));
    Dict().Clear();
    EXPECT_EQ(Dict().Count(), 0);
    EXPECT_TRUE(Dict().KeyOf(Rows[0]).isEmpty());
    // The freed entries go to new keys of other rows: the old rows still bear nothing, and
    // letting go of nothing takes nothing from the new bearers.
    Dict().SetRowKey(Rows[2], QStringLiteral("C"));
    Dict().SetRowKey(Rows[3], QStringLiteral("D"));
    EXPECT_TRUE(Dict().KeyOf(Rows[0]).isEmpty());
    EXPECT_TRUE(Dict().KeyOf(Rows[1]).isEmpty());
    Dict().ReleaseRowKey(Rows[0]);
    Dict().ReleaseRowKey(Rows[1]);
    EXPECT_EQ(Dict().FindRow(QStringLiteral("C")), Rows[2]);
    EXPECT_EQ(Dict().FindRow(QStringLiteral("D")), Rows[3]);
    EXPECT_FALSE(Dict().SetRowKey(Rows[0], QStringLiteral("A")));
    EXPECT_EQ(Dict().KeyOf(Rows[0]), QStringLiteral("A"));
    EXPECT_EQ(Dict().Count(), 3);
}

} // namespace named_obj_dict_test

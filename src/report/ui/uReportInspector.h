// The template designer's object inspector: every stored property of the selected object in a
// two-column list, edited as text, from a list (choices, yes/no, fonts) or through a colour or
// picture picker; a value the format refuses is reported and the old value stays.
#pragma once

#include "uReport.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QTableWidget;
class QTableWidgetItem;

class TReportInspector : public QWidget {
    Q_OBJECT
public:
    explicit TReportInspector(QWidget* AParent = nullptr);

    void SetObject(TReportComponent* AObject);
    TReportComponent* Object() const { return FObject; }
    // Reads the values again from the object.
    void Refresh();
    // Commits what an open cell editor holds.
    void CommitPendingInput();
    // Sets a property as the user's input does; false (after the reason) when refused.
    bool SetValue(const QString& AName, const QString& AText);
    // The row of a property; -1 when the object has none of that name.
    int RowOf(const QString& AName) const;
    QTableWidget* Table() const { return FTable; }

    // How a property is edited.
    enum TPropKind { pkText, pkNumber, pkInteger, pkBoolean, pkChoice, pkBytes, pkColor, pkFont };
    struct TPropInfo {
        QString Name;
        TPropKind Kind = pkText;
        QStringList Choices;
    };
    const QList<TPropInfo>& Props() const { return FProps; }

signals:
    // A property of the object changed (the name included).
    void Changed(TReportComponent* AObject);

private:
    class TDelegate;
    void OnItemChanged(QTableWidgetItem* AItem);
    void OnDoubleClick(int ARow, int AColumn);
    void ApplyPending();

    QTableWidget* FTable;
    TDelegate* FDelegate;
    TReportComponent* FObject = nullptr;
    QList<TPropInfo> FProps;
    bool FFilling = false;
    std::optional<std::pair<QString, QString>> FPending; // typed, not yet applied
};

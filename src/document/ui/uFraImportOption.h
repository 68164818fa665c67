// The question asked before a data-exchange XML import: may imported values overwrite the
// document's present ones.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QWidget>

class TFraImportOption : public QWidget {
    Q_OBJECT
public:
    explicit TFraImportOption(QWidget* AOwner = nullptr);

    // Shows the frame in the confirm host titled "导入选项", the check box as ADontOverride
    // gives it. On OK ADontOverride receives the check box (checked: overwrite existing data)
    // and the answer is true; on Cancel it is false and ADontOverride unchanged. The caller
    // imports with DontOverride set to the opposite of the stored choice.
    static bool Execute(QWidget* AOwner, bool& ADontOverride);

    QGroupBox* GroupBox1;
    QCheckBox* ckbOverride;
};

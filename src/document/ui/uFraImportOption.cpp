// The import option frame and its dialog.
#include "uFraImportOption.h"

#include "uFrmConfirm.h"

TFraImportOption::TFraImportOption(QWidget* AOwner)
    : QWidget(AOwner)
    , GroupBox1(new QGroupBox(this))
    , ckbOverride(new QCheckBox(QStringLiteral("覆盖已存在数据"), GroupBox1))
{
    setObjectName(QStringLiteral("FraImportOption"));
    resize(303, 142);
    setMinimumSize(303, 142);
    GroupBox1->setGeometry(18, 19, 261, 101);
    ckbOverride->setObjectName(QStringLiteral("ckbOverride"));
    ckbOverride->setGeometry(50, 40, 180, 20);
}

bool TFraImportOption::Execute(QWidget* AOwner, bool& ADontOverride)
{
    TFraImportOption frame(AOwner);
    frame.ckbOverride->setChecked(ADontOverride);
    // The empty confirm callback keeps the OK button, which the host hides without callbacks.
    const bool confirmed = ui::TFrmConfirm::Execute<TFraImportOption>(
        QStringLiteral("导入选项"), &frame, {}, [](TFraImportOption*, QString&) {}, nullptr, {}, false, true);
    if (confirmed)
        ADontOverride = frame.ckbOverride->isChecked();
    return confirmed;
}

// The export purpose frame and its dialog.
#include "uFraExportXmlOption.h"

#include "uFrmConfirm.h"

// Both buttons share GroupBox1 as parent, which makes them exclude each other. Neither starts
// checked, so the accept callback in Execute refuses OK until the user has picked one.
TFraExportXmlOption::TFraExportXmlOption(QWidget* AOwner)
    : QWidget(AOwner)
    , GroupBox1(new QGroupBox(QStringLiteral("请选择导出用途："), this))
    , rbForReuse(new QRadioButton(QStringLiteral("作为数据复用文件（导出所有域代码）"), GroupBox1))
    , rbForZtb(new QRadioButton(QStringLiteral("作为标准接口文件（仅导出标准域代码）"), GroupBox1))
{
    setObjectName(QStringLiteral("FraExportXmlOption"));
    resize(361, 169);
    setMinimumSize(361, 169);
    GroupBox1->setGeometry(17, 18, 309, 125);
    rbForReuse->setObjectName(QStringLiteral("rbForReuse"));
    rbForReuse->setGeometry(42, 33, 260, 20);
    rbForZtb->setObjectName(QStringLiteral("rbForZtb"));
    rbForZtb->setGeometry(42, 80, 260, 20);
}

bool TFraExportXmlOption::Execute(QWidget* AOwner, bool& AAllCode)
{
    // The frame is a local object that outlives the host's call, so its buttons can still be read
    // after the dialog has closed.
    TFraExportXmlOption frame(AOwner);
    const bool confirmed = ui::TFrmConfirm::Execute<TFraExportXmlOption>(
        QStringLiteral("导出选项"), &frame,
        [](TFraExportXmlOption* f, bool& accept, QString&) {
            accept = f->rbForReuse->isChecked() || f->rbForZtb->isChecked();
        },
        [](TFraExportXmlOption*, QString&) {}, nullptr, {}, false, true);
    // One button is enough to read: OK needs one of the two checked, so rbForReuse unchecked means
    // rbForZtb.
    if (confirmed)
        AAllCode = frame.rbForReuse->isChecked();
    return confirmed;
}

// The preview's picture editor: a scaled look at the picture, "载入..." through the dialog seam
// and the file-system seam, "清除".
#include "uFraPictureEdit.h"

#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFrmConfirm.h"

#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QString PictureEditTitle = QStringLiteral("编辑图片");
const QString PictureLoadTitle = QStringLiteral("载入图片");
const QString PictureUnreadable = QStringLiteral("无法读取图片文件：%1");
// Picture files larger than this are refused before they are read.
constexpr qint64 MaxPictureFileSize = qint64(64) * 1024 * 1024;

// The list comes from the formats Qt's image reader supports at run time, so it follows the
// installed image plugins. The arg call fills both %1 places with the same patterns: png and jpg
// give "图片文件(*.png;*.jpg)|*.png;*.jpg".
QString PictureFileFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
    return QStringLiteral("图片文件(%1)|%1").arg(patterns.join(u';'));
}

} // namespace

TFraPictureEdit::TFraPictureEdit(QWidget* AParent)
    : QWidget(AParent)
{
    resize(420, 340);
    auto* layout = new QVBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setAlignment(Qt::AlignCenter);
    imgPicture->setMinimumSize(400, 280);
    imgPicture->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(imgPicture, 1);
    auto* buttons = new QHBoxLayout;
    btnLoad = new QPushButton(QStringLiteral("载入..."), this);
    btnClear = new QPushButton(QStringLiteral("清除"), this);
    buttons->addWidget(btnLoad);
    buttons->addWidget(btnClear);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btnLoad, &QPushButton::clicked, this, [this] {
        QString file;
        if (ui::Dialog::OpenFile(PictureLoadTitle, PictureFileFilter(), file))
            LoadFromFile(file);
    });
    connect(btnClear, &QPushButton::clicked, this, [this] { Clear(); });
}

// The file is decoded here only to prove that it is a picture. What is kept is the encoded bytes
// as read, which SetPicture stores and Execute hands back.
bool TFraPictureEdit::LoadFromFile(const QString& AFileName)
{
    QByteArray data;
    try {
        // The size is asked first, so that an oversized file is never loaded into memory. It
        // leaves data empty and so ends in the same message as an unreadable file; exactly 64 MB
        // still passes.
        if (platform::fileSystem().fileSize(AFileName) <= MaxPictureFileSize)
            data = platform::fileSystem().readAll(AFileName);
    } catch (const platform::FileSystemError&) {
        data.clear();
    }
    QImage image;
    if (data.isEmpty() || !image.loadFromData(data)) {
        ui::TDialogUtils::Show(PictureUnreadable.arg(AFileName), ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    SetPicture(data);
    return true;
}

void TFraPictureEdit::Clear()
{
    SetPicture({});
}

void TFraPictureEdit::SetPicture(const QByteArray& APicture)
{
    FPicture = APicture;
    ShowPicture();
}

// The label is filled by decoding FPicture afresh, so the scaled image never gets back into the
// stored bytes. Bytes that do not decode are shown like no picture, but stay in FPicture.
void TFraPictureEdit::ShowPicture()
{
    QImage image;
    if (FPicture.isEmpty() || !image.loadFromData(FPicture)) {
        imgPicture->setPixmap({});
        imgPicture->setText(QStringLiteral("(无图片)"));
        return;
    }
    // Large pictures are shown scaled down; small ones at their own size.
    const QSize room = imgPicture->minimumSize();
    // The room is the label's fixed minimum of 400 x 280, not its present size. An 800 x 400
    // picture is scaled by the smaller factor, 0.5, to 400 x 200.
    if (image.width() > room.width() || image.height() > room.height())
        image = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imgPicture->setPixmap(QPixmap::fromImage(image));
}

bool TFraPictureEdit::Execute(QByteArray& APicture)
{
    TFraPictureEdit frame;
    frame.SetPicture(APicture);
    // The check sets no message, so an empty picture is not objected to here; after "清除" and OK
    // the caller receives empty bytes.
    if (!ui::TFrmConfirm::Execute<TFraPictureEdit>(
            PictureEditTitle, &frame, {}, [](TFraPictureEdit*, QString&) {}, nullptr, {}, true, true))
        return false;
    APicture = frame.Picture();
    return true;
}

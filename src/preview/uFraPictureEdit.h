// The picture editor of the preview: shows a view's picture and lets the user load another file
// or clear it, hosted by the confirm dialog.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TFraPictureEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFraPictureEdit(QWidget* AParent = nullptr);

    // Edits the encoded picture in APicture (empty: none); true on OK with the new bytes.
    static bool Execute(QByteArray& APicture);

    // Reads a picture file; an unreadable file or one that is no picture is told and leaves the
    // picture as it was. True when it was taken.
    bool LoadFromFile(const QString& AFileName);
    void Clear();
    const QByteArray& Picture() const { return FPicture; }
    void SetPicture(const QByteArray& APicture);

    QLabel* imgPicture;
    QPushButton* btnLoad;
    QPushButton* btnClear;

private:
    void ShowPicture();
    QByteArray FPicture;
};

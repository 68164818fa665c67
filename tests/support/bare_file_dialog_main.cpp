// A bare Qt program with a save dialog, for the real-X tests to set the program's own save dialog
// beside: a main window with a text box, and over it a QFileDialog with the options the program
// gives its save dialog, run by the window system and input method of the test's display and
// nothing of the program's. Arguments: title, folder, Qt filter, default suffix, filter index
// (from 1), proposed file name. It writes to its standard output, in the steady clock's
// milliseconds (the system's monotonic clock, which every process reads alike): "shown <ms>" once
// the dialog has the keyboard, then "closed <ms> <file>" once the dialog accepted has gone and the
// chosen file is written, or "cancelled <ms>".
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSaveFile>
#include <QStyleFactory>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace {

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: bare_file_dialog title folder filter suffix index name\n");
        return 2;
    }
    QMainWindow window;
    QLineEdit text(&window);
    window.setCentralWidget(&text);
    window.resize(800, 500);
    window.show();
    window.activateWindow();
    int result = 1;
    QTimer::singleShot(0, [&] {
        QFileDialog dialog(&window, args[1], args[2], args[3]);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(args[4]);
        const QStringList filters = args[3].split(QStringLiteral(";;"), Qt::SkipEmptyParts);
        const int index = args[5].toInt();
        if (index >= 1 && index <= filters.size())
            dialog.selectNameFilter(filters[index - 1]);
        dialog.selectFile(args[6]);
        QTimer shown;
        shown.setInterval(10);
        QObject::connect(&shown, &QTimer::timeout, [&] {
            if (dialog.isActiveWindow() && QApplication::focusWidget()
                && dialog.isAncestorOf(QApplication::focusWidget())) {
                shown.stop();
                std::printf("shown %lld\n", SteadyMs());
                std::fflush(stdout);
            }
        });
        shown.start();
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            std::printf("cancelled %lld\n", SteadyMs());
            std::fflush(stdout);
            QApplication::quit();
            return;
        }
        const QString file = dialog.selectedFiles().front();
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write("saved\n") == 6 && out.commit()) {
            std::printf("closed %lld %s\n", SteadyMs(), qPrintable(file));
            result = 0;
        } else {
            std::printf("cancelled %lld not written: %s\n", SteadyMs(), qPrintable(file));
        }
        std::fflush(stdout);
        QApplication::quit();
    });
    app.exec();
    return result;
}

// The hourglass restores the cursor however its scope ends; the desktop fake records requests.
#include "uDesktop.h"
#include "uHourglass.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform::gui;

namespace {

Qt::CursorShape overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BlankCursor;
}

} // namespace

TEST(Hourglass, RestoredAfterNestedGuardsAndAfterAnException)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        THourglass outer;
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        {
            THourglass inner;
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        }
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_THROW(
        {
            THourglass outer;
            THourglass inner;
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Desktop, FakeRecordsRequestsAndAnswersAsTold)
{
    using Kind = RecordingDesktop::Kind;
    IDesktop* real = &desktop();
    {
        RecordingDesktop fake;
        EXPECT_EQ(&desktop(), &fake);
        EXPECT_TRUE(desktop().openFile(QStringLiteral("/tmp/招标文件.pdf")));
        EXPECT_TRUE(desktop().openUrl(QUrl(QStringLiteral("https://example.com/a?b=1"))));
        fake.Answer = false;
        EXPECT_FALSE(desktop().openFolder(QStringLiteral("/tmp/out")));
        EXPECT_FALSE(desktop().showInFileManager(QStringLiteral("/tmp/out/a.zip")));
        const std::vector<RecordingDesktop::Request> expected = {
            {Kind::File, QStringLiteral("/tmp/招标文件.pdf")},
            {Kind::Url, QStringLiteral("https://example.com/a?b=1")},
            {Kind::Folder, QStringLiteral("/tmp/out")},
            {Kind::ShowInFileManager, QStringLiteral("/tmp/out/a.zip")},
        };
        EXPECT_EQ(fake.requests, expected);
    }
    EXPECT_EQ(&desktop(), real);
    EXPECT_FALSE(desktop().openUrl(QUrl())); // nothing to open
}

// The picture's context menu offers a file's video streams beside its sound
// and subtitle tracks; choosing one shows that stream's picture in the
// window, on the frame that was shown.
#include "FormMain.h"
#include "MediaWindowTests.h"
#include "TestPictures.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gst/video/video.h>

#include <memory>

namespace {

QStringList TextsOf(const QMenu* menu, QString* checked)
{
    QStringList texts;
    checked->clear();
    for (const QAction* action : menu->actions()) {
        texts << action->text();
        if (action->isChecked())
            *checked = action->text();
    }
    return texts;
}

// The picture the window shows, as the screen has it: the part of the video
// widget its frame is painted in (centred, at the frame's size).
testsupport::Picture ShownPicture(media::VideoWidget* video)
{
    const auto frame = video->currentFrame();
    GstVideoInfo info;
    if (!frame.buffer || !gst_video_info_from_caps(&info, frame.caps.get()))
        return {};
    const QImage screen = Grab(video).convertToFormat(QImage::Format_RGB888);
    const int left = (screen.width() - info.width) / 2, top = (screen.height() - info.height) / 2;
    if (left < 0 || top < 0)
        return {};
    testsupport::Picture p{info.width, info.height, {}};
    p.bgr.reserve(std::size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        const uchar* row = screen.constScanLine(top + y) + left * 3;
        for (int x = 0; x < p.width; ++x)
            p.bgr.insert(p.bgr.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
    return p;
}

} // namespace

class StreamsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    TVantuPlayer& player() { return form->VantuPlayer1; }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }
    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }
    void cleanup() { form.reset(); }

    void videoMenuShowsTheOtherStreamOnTheSameFrame()
    {
        const QString path = TestMedia(QStringLiteral("twoviews.mkv"));
        const auto boxes = OpenThroughDialog(*form, path);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        QVERIFY(form->panelVideo->actions().contains(form->menuVideo->menuAction()));
        QCOMPARE(form->menuVideo->title(), QStringLiteral("Video"));
        QVERIFY(form->menuVideo->menuAction()->isEnabled());
        QString checked;
        QCOMPARE(TextsOf(form->menuVideo, &checked), (QStringList{"Track 1 (und)", "Second view (und)"}));
        QCOMPARE(checked, QStringLiteral("Track 1 (und)"));

        auto* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        constexpr int kFrame = 42;
        player().SeekTo(kFrame);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{kFrame});
        // Which stream's frame the screen is closest to: 0 or 1.
        const auto which = [&] {
            const testsupport::Picture shown = ShownPicture(video);
            if (shown.width == 0)
                return -1;
            std::map<int, testsupport::Picture> both;
            for (int stream : {0, 1})
                both[stream] = testsupport::ReferenceFrames(path.toStdString(), {kFrame}, shown.width, shown.height,
                                                            stream)
                                   .at(kFrame);
            return testsupport::ClosestFrame(shown, both);
        };
        QTRY_COMPARE(which(), 0);

        QAction* second = form->menuVideo->actions().value(1);
        QVERIFY(second);
        second->trigger();
        QCOMPARE(video->message(), QStringLiteral("Video: Second view (und)"));
        QTRY_COMPARE(which(), 1);
        QCOMPARE(PositionOf(player()), std::int64_t{kFrame});
        QTRY_COMPARE((TextsOf(form->menuVideo, &checked), checked), QStringLiteral("Second view (und)"));
        QCOMPARE(player().CurrentTrack(TrackKind::Video), 1);

        // A file with one video stream has it alone, checked.
        OpenThroughDialog(*form, TestMedia(QStringLiteral("v25.mp4")));
        QTRY_COMPARE(TextsOf(form->menuVideo, &checked).size(), 1);
        QCOMPARE(checked, TextsOf(form->menuVideo, &checked).value(0));
        // And a sound file none.
        OpenThroughDialog(*form, TestMedia(QStringLiteral("tone.ogg")));
        QVERIFY(!form->menuVideo->menuAction()->isEnabled());
    }
};

QTEST_MAIN(StreamsTest)
#include "StreamsTest.moc"

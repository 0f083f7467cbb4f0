// The picture in the real window: a sound file's cover in the panel (its
// colours on the screen where the panel is, gone with the next file, and
// captures of the file as they are without it), and deinterlacing turned
// off and on by its key, for the file shown and those after it.
#include "Com.h"
#include "FilterGraph.h"
#include "FormMain.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"

#include <QPushButton>
#include <QTest>

namespace {

// Whether c is within 40 of (r, g, b) in each colour.
bool Near(QColor c, int r, int g, int b)
{
    return std::abs(c.red() - r) <= 40 && std::abs(c.green() - g) <= 40 && std::abs(c.blue() - b) <= 40;
}

// How strongly the rows of a picture alternate (green, the mean distance of
// a row from the mean of its neighbours): two fields of moving content
// woven into one frame comb.
double Combing(const QImage& image)
{
    double sum = 0;
    for (int y = 1; y + 1 < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += std::abs(2 * qGreen(image.pixel(x, y)) - qGreen(image.pixel(x, y - 1)) -
                            qGreen(image.pixel(x, y + 1))) /
                   2.0;
    return image.height() > 2 ? sum / (double(image.height() - 2) * image.width()) : 0;
}

} // namespace

class PictureWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    void open(const QString& name)
    {
        const auto boxes = AnswerErrorBoxes([&] { form->OpenChosenFile(TestMedia(name)); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
    }

    // The screen where the cover's left and right halves would be: the
    // panel's middle row, a quarter of the picture's side off its centre.
    QPair<QColor, QColor> halves()
    {
        TPanel* panel = form->panelVideo;
        const QImage shown = Grab(panel);
        const int side = std::min(panel->width(), panel->height()) - 2;
        const QPoint centre = panel->rect().center();
        return {shown.pixelColor(centre.x() - side / 4, centre.y()), shown.pixelColor(centre.x() + side / 4, centre.y())};
    }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }

    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup() { form.reset(); }

    void coverShownInThePanel_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("mp3") << QStringLiteral("cover.mp3");
        QTest::newRow("m4a") << QStringLiteral("cover.m4a");
    }

    void coverShownInThePanel()
    {
        QFETCH(QString, file);
        // Without a cover, the panel's own colour, where the cover's
        // halves will be.
        open(QStringLiteral("tone.mp3"));
        QVERIFY(form->panelVideo->cover().isNull());
        const auto plain = halves();
        QVERIFY(!Near(plain.first, 0xC0, 0x20, 0x20) && !Near(plain.second, 0x20, 0x40, 0xC0));

        open(file);
        QCOMPARE(form->panelVideo->cover().size(), QSize(160, 160));
        QPair<QColor, QColor> seen;
        QVERIFY2(WaitFor([&] {
                     seen = halves();
                     return Near(seen.first, 0xC0, 0x20, 0x20) && Near(seen.second, 0x20, 0x40, 0xC0);
                 }, 5000),
                 qPrintable(seen.first.name() + QLatin1Char(' ') + seen.second.name()));
        // Where playback stands is still said over it.
        form->buttonPlay->click();
        QTRY_VERIFY(!form->panelVideo->status().isEmpty());

        // A capture of a sound file is what it was: nothing saved.
        QTest::keyClick(form.get(), Qt::Key_S);
        QTRY_COMPARE(form->panelVideo->message(), QStringLiteral("No frame saved: this file has no picture."));

        // The next file has a picture of its own: the cover goes.
        open(QStringLiteral("v25.mp4"));
        QVERIFY(form->panelVideo->cover().isNull());
        open(QStringLiteral("tone.mp3"));
        QVERIFY(form->panelVideo->cover().isNull());
        const auto after = halves();
        QVERIFY(!Near(after.first, 0xC0, 0x20, 0x20) && !Near(after.second, 0x20, 0x40, 0xC0));
    }

    // D: the picture of a TV recording on screen combs without
    // deinterlacing and not with it; what D chose holds for the next file's
    // graph too.
    void deinterlacingKeyHoldsForTheNextFiles()
    {
        std::weak_ptr<media::FilterGraph> made;
        ScopedClassRegistration watch(CLSID_FilterGraph, [&made] {
            auto graph = std::make_shared<media::FilterGraph>();
            made = graph;
            return ComPtr<IUnknown>(graph);
        });
        auto deinterlacing = [&made] {
            std::int32_t on = -1;
            const auto graph = made.lock();
            return graph && SUCCEEDED(graph->get_Deinterlace(&on)) ? on : -1;
        };
        open(QStringLiteral("interlaced.ts"));
        QCOMPARE(deinterlacing(), 1);
        media::VideoWidget* video = nullptr;
        QTRY_VERIFY((video = VideoOf(form->panelVideo)) != nullptr);
        QImage on;
        QVERIFY(WaitFor([&] {
            on = Grab(video);
            return Combing(on) > 0;
        }, 5000));

        QTest::keyClick(form.get(), Qt::Key_D);
        QCOMPARE(video->message(), QStringLiteral("Deinterlacing off"));
        QCOMPARE(deinterlacing(), 0);
        QImage off;
        // Paused: the picture on screen is drawn again, woven.
        QVERIFY2(WaitFor([&] {
                     off = Grab(video);
                     return Combing(off) > 1.5 * Combing(on);
                 }, 5000),
                 qPrintable(QString("%1 against %2").arg(Combing(off)).arg(Combing(on))));

        open(QStringLiteral("v25.mp4"));
        QCOMPARE(deinterlacing(), 0);
        QTest::keyClick(form.get(), Qt::Key_D);
        QTRY_VERIFY((video = VideoOf(form->panelVideo)) != nullptr);
        QCOMPARE(video->message(), QStringLiteral("Deinterlacing on"));
        QCOMPARE(deinterlacing(), 1);
        open(QStringLiteral("interlaced.ts"));
        QCOMPARE(deinterlacing(), 1);
    }
};

QTEST_MAIN(PictureWindowTest)
#include "PictureWindowTest.moc"

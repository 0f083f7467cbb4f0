// Video whose rate varies or goes unstated: frames are counted at the rate
// its pictures keep, and a step either way moves by one decoded picture,
// to the frame that picture starts in.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {

// Both files hold 100 frames at 30 a second of which frames 40-69 keep only
// every fifth: decoded pictures 40-45 are frames 40, 45 ... 65, and from
// picture 46 on, frame 70 on. Their times are kept in whole milliseconds, a
// third of them just before their frame's start. vfr.webm states no rate,
// vfr.mkv states 30/1 over its gaps.
int PictureOfFrame(int frame)
{
    return frame < 40 ? frame : frame < 70 ? 40 + (frame - 40) / 5 : frame - 24;
}

class VariableRate : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(VariableRate, StepsMoveOnePictureEitherWay)
{
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath(GetParam())), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    const auto references = ReferenceFrames(MediaPath(GetParam()), {0, 1, 41, 42, 43, 44, 45, 46, 47});
    ASSERT_EQ(references.size(), 9u) << "ffmpeg did not decode the reference pictures";

    // The frame reported, and its picture in the grabber and on screen.
    auto expectAt = [&](int frame) {
        std::int64_t position = -1;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, frame);
        const int picture = PictureOfFrame(frame);
        EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), picture) << "grabber";
        EXPECT_TRUE(ProcessEventsUntil([&] { return ClosestFrame(OnScreen(*g.impl), references) == picture; }, 2000))
            << "screen shows " << ClosestFrame(OnScreen(*g.impl), references);
    };
    {
        SCOPED_TRACE("as opened");
        expectAt(0);
    }

    struct Move {
        int by;    // frames from the current one; 0: a seek to frame
        int frame; // where it lands
    };
    const Move moves[] = {
        {0, 50},                                // into the sparse stretch
        {+1, 55}, {-1, 50},                     // there and back
        {+1, 55}, {+1, 60}, {+1, 65}, {+1, 70}, // out of it
        {-1, 65}, {-1, 60}, {-1, 55}, {-1, 50}, // and back to the start
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << (m.by > 0 ? "+1" : m.by < 0 ? "-1" : "seek") << " to frame " << m.frame);
        // As the player steps: read the position, add or subtract, set it.
        std::int64_t current = 0, stop = 0;
        ASSERT_EQ(g.seeking->GetPositions(&current, &stop), S_OK);
        current = m.by ? current + m.by : m.frame;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)),
                  S_OK);
        expectAt(m.frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, VariableRate, ::testing::Values("vfr.webm", "vfr.mkv"), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
});

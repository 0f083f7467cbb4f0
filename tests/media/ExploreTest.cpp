/*
 * Prints what the graph reports for sound files, around the end of a film and while an MP3 plays,
 * for a person to read. Nothing is asserted, so unexpected values show only in the output.
 */
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace mediatest;

TEST(Explore, Sound)
{
    for (const char* name : {"tone.wav", "tone.mp3", "tone.ogg", "tone.flac", "av.mkv"}) {
        Graph g;
        HRESULT hr = g.open(MediaPath(name));
        std::int64_t d = -1;
        HRESULT hd = g.seeking->GetDuration(&d);
        printf("%s open %x frame %d media %d dur %x %lld\n", name, hr, g.seeking->IsFormatSupported(TIME_FORMAT_FRAME),
               g.seeking->IsFormatSupported(TIME_FORMAT_MEDIA_TIME), hd, (long long)d);
    }
}

// Follows the position through the end, a stop, a rewind, a second run and a rate change. The
// frame format is set first, so positions given and printed count frames.
TEST(Explore, Eos)
{
    Graph g;
    g.open(MediaPath("v25.webm"));
    g.seeking->SetTimeFormat(TIME_FORMAT_FRAME);
    std::int64_t pos = 2990, p = 0;
    g.seeking->SetPositions(&pos, 1, nullptr, 0);
    g.control->Run();
    std::int32_t code = 0;
    LONG_PTR a, b;
    // Waits up to 3 s for the next event, whichever it is, so the printed code tells whether it
    // was the end.
    HRESULT hr = g.events->GetEvent(&code, &a, &b, 3000);
    g.seeking->GetCurrentPosition(&p);
    printf("eos %x code %d pos %lld\n", hr, code, (long long)p);
    g.control->Stop();
    g.seeking->GetCurrentPosition(&p);
    printf("after stop pos %lld\n", (long long)p);
    pos = 0;
    hr = g.seeking->SetPositions(&pos, 1, nullptr, 0);
    g.seeking->GetCurrentPosition(&p);
    printf("rewind %x pos %lld\n", hr, (long long)p);
    g.control->Run();
    ProcessEvents(500);
    g.seeking->GetCurrentPosition(&p);
    printf("run 0.5 s pos %lld\n", (long long)p);
    g.control->Stop();
    g.seeking->GetCurrentPosition(&p);
    printf("stop pos %lld\n", (long long)p);
    ProcessEvents(300);
    g.control->Run();
    ProcessEvents(300);
    g.seeking->GetCurrentPosition(&p);
    printf("run again 0.3 s pos %lld\n", (long long)p);
    g.seeking->SetRate(2.0);
    ProcessEvents(500);
    std::int64_t p2;
    // p was read just before the rate changed, so the difference covers the faster half second:
    // about 25 frames for a film at 25 a second.
    g.seeking->GetCurrentPosition(&p2);
    printf("rate 2 for 0.5 s: %lld frames\n", (long long)(p2 - p));
}

TEST(Explore, Mp3Duration)
{
    Graph g;
    g.open(MediaPath("tone.mp3"));
    g.control->Run();
    // Samples the duration about every 100 ms for 3 s, to show whether it changes during play. The
    // event poll has a zero timeout and does not delay the loop.
    for (int i = 0; i < 30; ++i) {
        std::int64_t d = -1, p = -1;
        HRESULT hr = g.seeking->GetDuration(&d);
        g.seeking->GetCurrentPosition(&p);
        std::int32_t code = 0; LONG_PTR a, b;
        HRESULT he = g.events->GetEvent(&code, &a, &b, 0);
        printf("t=%d pos %lld dur %x %lld ev %x %d\n", i * 100, (long long)p, hr, (long long)d, he, code);
        ProcessEvents(100);
    }
}

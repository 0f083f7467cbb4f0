#pragma once
// Sound and subtitles in step with the picture, from the keys: the sound
// delay and the subtitle delay in steps of 50 and 100 ms, the subtitles'
// size in steps of 10 %. Each change is said over the video ("Sound delay:
// +150 ms", "Subtitle delay: -100 ms", "Subtitle size: 120 %"), or why it
// was not made. The delays are the open file's and start at 0 with each
// file; the size holds for every file and is kept in the settings
// (`subtitles/size`) from one run to the next.
#include <QObject>
#include <QString>

#include <cstdint>

class TMainForm;

class TTimingKeys : public QObject {
public:
    // Reads the kept size and has the player draw subtitles at it.
    explicit TTimingKeys(TMainForm& AForm);

    static constexpr std::int32_t kSizeStep = 10;

    // A key's change of the delays (ms) and of the size (steps of
    // kSizeStep); nothing without a file, but for the size.
    void SoundDelayBy(std::int32_t AMs);
    void SubtitleDelayBy(std::int32_t AMs);
    void SubtitleSizeBy(std::int32_t ASteps);

    // "+150 ms", "0 ms", "-100 ms".
    static QString DelayText(std::int32_t AMs);

private:
    TMainForm& FForm;
};

// The kept size: missing, out of range or unreadable, the player's own.
std::int32_t ReadKeptSubtitleSize(std::int32_t ADefault);

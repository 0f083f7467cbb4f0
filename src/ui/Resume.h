#pragma once
// Where you stopped: a file at least 5 minutes long starts again where it
// was when it was last closed (another file opened, a failed open too, the
// window closed, quit), on the same frame, and says so over the video; Home
// takes it to the start. What is kept, and what is not, is the rule and the
// store of ResumeStore.h; playing a file to its end forgets it. The window
// owns one and tells it when a file opens, closes and ends.
#include "ResumeStore.h"

class TMainForm;

class TResume {
public:
    explicit TResume(TMainForm& AForm) : FForm(AForm) {}

    // --start-over: the files of this run start at their beginning. Where
    // they are closed is kept as always.
    void IgnoreKept() { FIgnoreKept = true; }

    // A file has just been opened (and its sliders set): one kept for
    // starts there, as the progress slider seeks, and says so.
    void Opened();
    // The open file is about to close: where it stands is kept, or what
    // was kept for it is forgotten.
    void Closing();
    // The open file has played to its end: it starts from its beginning
    // next time, unless it is closed elsewhere again.
    void PlayedToEnd();

private:
    // A file is open and is long enough to be resumed (ALength: its length).
    bool LongEnough(std::int64_t& ALength) const;

    TMainForm& FForm;
    TResumeStore FStore;
    // The file open, as it was when it was opened; empty without one.
    TFileKey FOpen;
    bool FIgnoreKept = false;
};

#pragma once
// The volume, mute and balance kept from one run to the next, in the
// settings beside Recent files (RecentFiles.h names them). Without kept
// values the sliders start at the player's own (full volume, centred); with
// them, at the kept ones in their place. Either way every file opened plays
// at what the sliders show, and each change the user makes (the volume
// slider, Up and Down, M, the balance slider) is kept at once.
#include <QString>

#include <cstdint>

class TMainForm;

// In the player's units: the volume in hundredths of a decibel (-10000..0),
// the balance from -10000 (left) to 10000 (right).
struct TSoundLevels {
    std::int32_t Volume = 0;
    bool Muted = false;
    std::int32_t Balance = 0;

    bool operator==(const TSoundLevels&) const = default;
};

// What the settings keep, each value on its own: one that is missing, out
// of range or unreadable is ADefaults' value.
TSoundLevels ReadKeptSound(const TSoundLevels& ADefaults);

class TKeptSound {
public:
    explicit TKeptSound(TMainForm& AForm) : FForm(AForm) {}

    // At start: the sliders and mute at the kept values, or at the player's
    // own where none are kept. Nothing is written.
    void Start();
    // What the window's sound controls show now is kept. Only the values
    // that differ from those read or kept last are written: starting
    // writes nothing, and two windows side by side each keep what their
    // user changed.
    void Keep();

    // The log's account of what a file plays at.
    QString Described() const;

private:
    TSoundLevels Shown() const;

    TMainForm& FForm;
    TSoundLevels FKnown;
};
